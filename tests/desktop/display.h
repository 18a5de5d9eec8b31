#pragma once
// Tests that need a real GL context. Where this process has a display the test runs here; where it
// has none, the same test runs again in a copy of this program under xvfb-run, and its outcome is
// this test's. Only where no X server can be started at all is the test skipped.

#include "desktop/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cb::test {

struct ChildRun {
    int code = -1;
    std::string output;
};

// Runs a program (no shell) with its output in a file, and extra environment entries.
inline ChildRun runChild(const std::vector<std::string>& argv, const std::string& outputFile, const std::vector<std::string>& extraEnv = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& x : extraEnv)
            if (std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0) replaced = true;
        if (!replaced) envText.emplace_back(*e);
    }
    envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> env;
    for (auto& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    ChildRun r;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    posix_spawn_file_actions_destroy(&fa);
    std::ifstream in(outputFile);
    std::stringstream s;
    s << in.rdbuf();
    r.output = s.str();
    return r;
}

constexpr int kXvfbWidth = 1280, kXvfbHeight = 720;

inline std::vector<std::string> underXvfb(std::vector<std::string> command) {
    std::vector<std::string> argv{"xvfb-run", "-a", "-s",
                                  "-screen 0 " + std::to_string(kXvfbWidth) + "x" + std::to_string(kXvfbHeight) + "x24"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

// Runs a command under its own Xvfb. Tests run in parallel, and two xvfb-run started at once may
// pick the same display number, so the runs take turns through a lock file.
inline ChildRun runUnderXvfb(const std::vector<std::string>& command, const std::string& outputFile,
                             const std::vector<std::string>& extraEnv = {}) {
    int lock = ::open("/tmp/castle-battle-xvfb.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    ChildRun r = runChild(underXvfb(command), outputFile, extraEnv);
    if (lock >= 0) ::close(lock);  // lets the next one go
    return r;
}

// Empty when an X server can be started with xvfb-run; otherwise why not.
inline std::string xvfbUnavailable() {
    ChildRun probe = runUnderXvfb({"true"}, std::string(CASTLE_BINARY_DIR) + "/xvfb-probe.log");
    if (probe.code == 0) return {};
    return "no X server could be started with xvfb-run (exit " + std::to_string(probe.code) + "): " + probe.output;
}

// True when this process can open windows.
inline bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    std::string why;
    return d && *d && desktop::startVideo(why);
}

} // namespace cb::test

// At the top of a test that needs a display: returns from the test after running it under
// xvfb-run when this process has no display.
#define CB_NEEDS_DISPLAY()                                                                                              \
    do {                                                                                                                \
        if (::cb::test::haveDisplay()) break;                                                                           \
        if (std::getenv("CASTLE_UNDER_XVFB")) GTEST_SKIP() << "xvfb-run gave this copy no display";                    \
        std::string why = ::cb::test::xvfbUnavailable();                                                               \
        if (!why.empty()) GTEST_SKIP() << why;                                                                          \
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();                                    \
        std::string name = std::string(info->test_suite_name()) + "." + info->name();                                   \
        char self[4096] = {};                                                                                           \
        ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);                                                \
        ASSERT_GT(n, 0);                                                                                                \
        auto child = ::cb::test::runUnderXvfb({self, "--gtest_filter=" + name},                                         \
                                              std::string(CASTLE_BINARY_DIR) + "/" + name + ".log",                     \
                                              {"CASTLE_UNDER_XVFB=1", "SDL_AUDIODRIVER=dummy"});                         \
        ASSERT_EQ(child.code, 0) << child.output;                                                                       \
        ASSERT_EQ(child.output.find("[  SKIPPED ]"), std::string::npos) << child.output;                               \
        ASSERT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;                       \
        return;                                                                                                         \
    } while (0)
