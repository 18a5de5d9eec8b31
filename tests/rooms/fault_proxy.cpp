/*
 * Relays UDP datagrams between clients and one server on loopback, dropping, doubling and delaying
 * them on the way. A single worker thread receives, passes each datagram through the faults into a
 * queue ordered by due time, and sends what has become due. Clients are told apart by source
 * address, and each has its own upstream socket, which is how a server's answer finds its way
 * back. The public methods share settings and counters with the worker under one mutex.
 */
#include "fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <queue>
#include <random>
#include <vector>

namespace cb::test {

namespace {
using Clock = std::chrono::steady_clock;

// Non-blocking, because the worker reads each socket until it is empty and must not hang there.
// Port 0 lets the kernel choose.
int udpSocket(uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Asks for 4 MiB each way, so bursts are less likely to be lost in the kernel, where the
    // proxy's counters would not see them. The system may grant less.
    int big = 4 << 20;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    return s;
}

uint16_t portOf(int s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}
} // namespace

struct FaultProxy::Impl {
    struct Datagram {
        Clock::time_point due;
        uint64_t order;
        int socket;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
        // With std::greater this puts the earliest due time on top of the queue. Equal times fall
        // back to arrival order, so the queue itself swaps nothing.
        bool operator>(const Datagram& o) const { return due != o.due ? due > o.due : order > o.order; }
    };
    struct Client {
        sockaddr_in addr;
        int upstream;
    };

    int listen = -1;
    sockaddr_in server{};
    std::map<uint64_t, Client> clients;  // by address and port
    std::priority_queue<Datagram, std::vector<Datagram>, std::greater<>> queue;
    uint64_t order = 0;
    // Guards the clients, queue, settings and counters. The stop flag is atomic instead, so the
    // destructor can set it without the lock.
    mutable std::mutex mutex;
    FaultSettings settings;
    FaultCounts counts;
    // Drawn from only by the worker once it runs. A seed fixes the sequence of draws, but which
    // datagram gets which draw still depends on arrival order.
    std::mt19937_64 rng;
    std::atomic<bool> stop{false};
    std::thread thread;

    double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng); }

    // Applies the faults to one datagram (under the mutex).
    void pass(int socket, const sockaddr_in& to, const uint8_t* data, size_t n) {
        if (settings.cut || uniform() < settings.loss) {
            ++counts.dropped;
            return;
        }
        int copies = uniform() < settings.duplicate ? 2 : 1;
        if (copies == 2) ++counts.duplicated;
        for (int i = 0; i < copies; ++i) {
            // Each copy draws its own delay, so a double may arrive well apart from its twin. With
            // a delay of 150 and jitter of 30, a normal datagram waits 150 to 180 ms and one held
            // back 185 to 225 ms.
            double ms = settings.delayMs + settings.jitterMs * uniform();
            if (uniform() < settings.reorder) {
                // Held back long enough for what follows to overtake it.
                ms += 5 + settings.jitterMs + 10 * uniform();
                ++counts.reordered;
            }
            auto due = Clock::now() + std::chrono::microseconds(static_cast<int64_t>(ms * 1000));
            queue.push({due, order++, socket, to, std::vector<uint8_t>(data, data + n)});
        }
    }

    void run() {
        // Larger than any UDP payload, so no datagram is cut short.
        uint8_t buf[65536];
        while (!stop) {
            std::vector<pollfd> fds;
            std::vector<uint64_t> keys;
            {
                // Copies the sockets under the lock and then polls without it, so set() and
                // counts() need not wait for the poll. keys runs parallel to fds; slot 0 is the
                // listening socket and its key is never looked up.
                std::lock_guard lock(mutex);
                fds.push_back({listen, POLLIN, 0});
                keys.push_back(0);
                for (auto& [k, c] : clients) {
                    fds.push_back({c.upstream, POLLIN, 0});
                    keys.push_back(k);
                }
            }
            // At most 1 ms of sleep, since due datagrams and the stop flag are looked at only
            // between polls.
            int timeout = 1;
            poll(fds.data(), fds.size(), timeout);
            std::lock_guard lock(mutex);
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                for (;;) {
                    sockaddr_in from{};
                    socklen_t len = sizeof from;
                    ssize_t n = recvfrom(fds[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                    if (n <= 0) break;
                    if (i == 0) {
                        uint64_t key = (uint64_t{from.sin_addr.s_addr} << 16) | from.sin_port;
                        auto it = clients.find(key);
                        // The first datagram from an address creates its upstream socket, which
                        // joins the polled set in the next round.
                        if (it == clients.end()) it = clients.emplace(key, Client{from, udpSocket(0)}).first;
                        pass(it->second.upstream, server, buf, static_cast<size_t>(n));
                    } else {
                        auto it = clients.find(keys[i]);
                        // Answers leave through the listening socket, so the client sees them come
                        // from the address it sent to.
                        if (it != clients.end()) pass(listen, it->second.addr, buf, static_cast<size_t>(n));
                    }
                }
            }
            auto now = Clock::now();
            while (!queue.empty() && queue.top().due <= now) {
                // A reference into the queue, so the pop must come after the last use of d.
                const Datagram& d = queue.top();
                sendto(d.socket, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
                ++counts.forwarded;
                queue.pop();
            }
        }
    }
};

// The thread starts last, because run() uses the sockets, the server address and the generator
// from its first round.
FaultProxy::FaultProxy(uint16_t upstreamPort, FaultSettings settings, uint64_t seed) : impl_(new Impl) {
    impl_->settings = settings;
    impl_->rng.seed(seed);
    impl_->listen = udpSocket(0);
    port_ = portOf(impl_->listen);
    impl_->server.sin_family = AF_INET;
    impl_->server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    impl_->server.sin_port = htons(upstreamPort);
    impl_->thread = std::thread([this] { impl_->run(); });
}

// Joins before closing, so the worker never touches a closed socket. Datagrams still queued are
// discarded.
FaultProxy::~FaultProxy() {
    impl_->stop = true;
    impl_->thread.join();
    close(impl_->listen);
    for (auto& [k, c] : impl_->clients) close(c.upstream);
    delete impl_;
}

// Affects datagrams received from now on; those already queued keep the due time they were given.
void FaultProxy::set(FaultSettings s) {
    std::lock_guard lock(impl_->mutex);
    impl_->settings = s;
}

FaultSettings FaultProxy::settings() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->settings;
}

FaultCounts FaultProxy::counts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->counts;
}

} // namespace cb::test
