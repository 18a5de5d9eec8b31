#pragma once
// A redis-server of a bench's own, on a free loopback port, for the room benches that run nodes
// sharing a directory: started, waited for until it answers a PING, and stopped with the bench.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

namespace cb::bench {

inline uint16_t freeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// "+PONG" to a PING over a plain connection: the server is up.
inline bool redisAnswers(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && write(fd, "PING\r\n", 6) == 6;
    char buf[16] = {};
    ok = ok && read(fd, buf, sizeof buf - 1) >= 5 && std::string_view(buf).starts_with("+PONG");
    close(fd);
    return ok;
}

struct RedisProcess {
    pid_t pid = -1;
    uint16_t port = 0;
    std::string dir;
    // `name`: the tool, for its folder under /tmp (its log goes there).
    bool start(const std::string& name, std::string& error) {
        port = freeTcpPort();
        dir = "/tmp/" + name + "-redis-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        const std::string portText = std::to_string(port), log = dir + "/redis.log";
        pid = fork();
        if (pid == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            execlp("redis-server", "redis-server", "--port", portText.c_str(), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                   "no", "--dir", dir.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 250; ++i) {
            if (redisAnswers(port)) return true;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                error = "redis-server did not start (is it installed? scripts/setup installs it); its log is " + log;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        error = "redis-server did not answer on port " + portText;
        return false;
    }
    // Its processor time so far, from /proc (user and system).
    double cpuSeconds() const {
        std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
        if (!f) return 0;
        char buf[1024] = {};
        size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        std::string_view t(buf, n);
        size_t close = t.rfind(')');
        if (close == std::string_view::npos) return 0;
        // After the name: state (field 3) ... utime is field 14, stime 15.
        std::string rest(t.substr(close + 2));
        unsigned long long utime = 0, stime = 0;
        char state = 0;
        long long skip[10] = {};
        if (std::sscanf(rest.c_str(), "%c %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %llu %llu", &state, &skip[0], &skip[1],
                        &skip[2], &skip[3], &skip[4], &skip[5], &skip[6], &skip[7], &skip[8], &skip[9], &utime, &stime) != 13)
            return 0;
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    ~RedisProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) {
            std::remove((dir + "/redis.log").c_str());
            rmdir(dir.c_str());
        }
    }
};

}  // namespace cb::bench
