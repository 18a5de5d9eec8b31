/*
 * Hands links to an external opener program and reports the ones that fail. open() starts the
 * opener through the injected spawner and remembers the child. A failure after that shows up only
 * in a later reap(), which polls without blocking, so it needs calling repeatedly.
 */
#include "desktop/link_opener.h"

#include "platform/core/device.h"

#include <cerrno>
#include <cstring>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace cb::desktop {

LinkOpener::LinkOpener(LogLine log, Spawner spawner, NotOpened notOpened)
    : log_(std::move(log)), spawner_(std::move(spawner)), notOpened_(std::move(notOpened)) {}

LinkOpener::~LinkOpener() { reap(); }

pid_t LinkOpener::spawnDirect(const std::vector<std::string>& argv, std::string& error) {
    // The pointers borrow from argv, which must be non-empty and outlive the spawn call; the list
    // has to end in a null.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        error = std::strerror(rc);
        return -1;
    }
    return pid;
}

bool LinkOpener::open(std::string_view link) {
    if (std::string why = linkRefusal(link); !why.empty()) {
        log_("refused to open a link: " + why);
        return false;
    }
    std::string error;
    pid_t pid = spawner_({kOpener, std::string(link)}, error);
    if (pid < 0) {
        log_(std::string("could not start ") + kOpener + " to open a link: " + error);
        notOpened(std::string(link));
        return false;
    }
    // A pid of 0 from the spawner counts as opened, with no child to wait for.
    if (pid > 0) children_.push_back({pid, std::string(link)});
    return true;
}

void LinkOpener::reap() {
    std::erase_if(children_, [this](const Child& child) {
        int status = 0;
        pid_t r = ::waitpid(child.pid, &status, WNOHANG);
        if (r == 0) return false;  // still running
        // Exit status 3, say, is logged and passed to notOpened; a child ended by a signal, or a
        // failed waitpid, is dropped silently.
        if (r == child.pid && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            log_(std::string(kOpener) + " could not open the link (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
            notOpened(child.link);
        }
        return true;
    });
}

} // namespace cb::desktop
