// Programs started as child processes by the tests: their output goes to a file, read back whole,
// waited for and stopped within a time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace cb::test {

struct Child {
    pid_t pid = -1;
    std::string out;  // file holding its standard output and error
};

inline Child spawnChild(const std::vector<std::string>& args, const std::string& out) {
    Child c;
    c.out = out;
    c.pid = fork();
    if (c.pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return c;
}

inline std::string readAll(const std::string& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `meanwhile`, when given, runs between the looks instead of a pause (clients that must keep talking).
inline bool waitFor(const std::string& file, const std::string& text, double seconds, const std::function<void()>& meanwhile = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (readAll(file).find(text) != std::string::npos) return true;
        if (meanwhile) meanwhile();
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Exit status, or -1 when it did not end in time (then it is killed). The child is gone after.
inline int finish(Child& c, double seconds) {
    if (c.pid <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
            c.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    c.pid = -1;
    return -1;
}

} // namespace cb::test
