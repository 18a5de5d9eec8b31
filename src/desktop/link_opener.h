#pragma once
// Opens links with the desktop's opener (xdg-open). A link is checked first (linkRefusal in
// platform/device.h): only http and https, no characters a shell would act on. It is then handed
// over as one separate argument to a program started directly, never through a shell. The child
// is reaped later without blocking the frame; a failure to start it, or a failing exit (no
// browser), is logged and reported with the link to the owner's `NotOpened` handler.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace cb::desktop {

class LinkOpener {
public:
    // Starts a program with these arguments (argv[0] is the program, looked up on PATH). Returns
    // the child's process id, or -1 with `error` set when it could not be started.
    using Spawner = std::function<pid_t(const std::vector<std::string>& argv, std::string& error)>;
    using LogLine = std::function<void(std::string)>;
    // Called with a link that no program opened.
    using NotOpened = std::function<void(const std::string& link)>;

    static constexpr const char* kOpener = "xdg-open";

    explicit LinkOpener(LogLine log, Spawner spawner = spawnDirect, NotOpened notOpened = {});
    ~LinkOpener();
    LinkOpener(const LinkOpener&) = delete;
    LinkOpener& operator=(const LinkOpener&) = delete;

    // True when the opener was started for the link.
    bool open(std::string_view link);
    // Collects openers that have ended; logs those that failed. Never blocks.
    void reap();

    // posix_spawnp with the given argv and the process's environment.
    static pid_t spawnDirect(const std::vector<std::string>& argv, std::string& error);

private:
    struct Child {
        pid_t pid;
        std::string link;
    };
    void notOpened(const std::string& link) const {
        if (notOpened_) notOpened_(link);
    }
    LogLine log_;
    Spawner spawner_;
    NotOpened notOpened_;
    std::vector<Child> children_;
};

} // namespace cb::desktop
