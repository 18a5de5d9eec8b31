/*
 * Encodes and decodes the probe and answer datagrams, and runs the game's side of the exchange
 * over one non-blocking UDP socket. Each encoder and its decoder pass the same fields through a
 * WireStream in the same order, so a change to one needs the same change in the other. start()
 * opens the socket, draws a nonce and broadcasts; poll() then resends once and reads until an
 * answer with that nonce and protocol version arrives. Both take their time from the caller and
 * must be given the same clock.
 */
#include "platform/rooms/lan_probe.h"

#include "platform/rooms/wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace cb::rooms {

namespace {

constexpr uint8_t kMagic[4] = {'C', 'B', 'L', 'N'};
constexpr uint8_t kProbeKind = 1, kAnswerKind = 2;

// Serves both directions: a writer sends the local copy of the magic, a reader overwrites it, and
// the comparison then tells whether the datagram is one of these messages.
void header(WireStream& s, uint8_t& kind, bool& ok) {
    uint8_t magic[4] = {kMagic[0], kMagic[1], kMagic[2], kMagic[3]};
    s.raw(magic, 4);
    s.u8(kind);
    ok = s.ok() && std::equal(magic, magic + 4, kMagic);
}

} // namespace

std::vector<uint8_t> encodeLanProbe(const LanProbeMsg& m) {
    std::vector<uint8_t> out;
    auto s = WireStream::writer(out);
    uint8_t kind = kProbeKind;
    bool ok = true;
    header(s, kind, ok);
    LanProbeMsg c = m;
    s.u16(c.protocol);
    s.u32(c.nonce);
    // Cut on the copy to the limit that the next line passes to the stream, so an overlong version
    // is shortened instead of failing the message.
    c.gameVersion.resize(std::min(c.gameVersion.size(), kMaxGameVersion));
    s.str(c.gameVersion, kMaxGameVersion);
    out.resize(kLanProbeBytes, 0);  // padded: a probe is never shorter than an answer
    return out;
}

std::vector<uint8_t> encodeLanAnswer(const LanAnswerMsg& m) {
    std::vector<uint8_t> out;
    auto s = WireStream::writer(out);
    uint8_t kind = kAnswerKind;
    bool ok = true;
    header(s, kind, ok);
    LanAnswerMsg c = m;
    s.u16(c.protocol);
    s.u32(c.nonce);
    s.u32(c.ipv4);
    s.u16(c.port);
    c.serverVersion.resize(std::min(c.serverVersion.size(), kMaxServerVersion));
    s.str(c.serverVersion, kMaxServerVersion);
    return out;
}

std::optional<LanProbeMsg> decodeLanProbe(std::span<const uint8_t> bytes) {
    if (bytes.size() != kLanProbeBytes) return std::nullopt;
    auto s = WireStream::reader(bytes);
    uint8_t kind = 0;
    bool ok = false;
    header(s, kind, ok);
    if (!ok || kind != kProbeKind) return std::nullopt;
    LanProbeMsg m;
    s.u16(m.protocol);
    s.u32(m.nonce);
    s.str(m.gameVersion, kMaxGameVersion);
    // Tested before the padding is looked at, since where the padding starts follows from how much
    // was read: with 10 bytes remaining, indexes 38 to 47 must be zero.
    if (!s.ok()) return std::nullopt;
    // The padding is zeros: anything else is not a probe of ours.
    for (size_t i = kLanProbeBytes - s.remaining(); i < kLanProbeBytes; ++i)
        if (bytes[i] != 0) return std::nullopt;
    return m;
}

std::optional<LanAnswerMsg> decodeLanAnswer(std::span<const uint8_t> bytes) {
    // Only an upper bound here, unlike the probe's exact size: an answer is not padded and its
    // length varies with the version text.
    if (bytes.size() > kLanProbeBytes) return std::nullopt;
    auto s = WireStream::reader(bytes);
    uint8_t kind = 0;
    bool ok = false;
    header(s, kind, ok);
    if (!ok || kind != kAnswerKind) return std::nullopt;
    LanAnswerMsg m;
    s.u16(m.protocol);
    s.u32(m.nonce);
    s.u32(m.ipv4);
    s.u16(m.port);
    s.str(m.serverVersion, kMaxServerVersion);
    if (!s.complete() || m.port == 0) return std::nullopt;
    return m;
}

// ---------------------------------------------------------------------------------------------
// The game's probe socket

struct LanProbe::Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

LanProbe::LanProbe() = default;
LanProbe::~LanProbe() { stop(); }

bool LanProbe::running() const { return socket_ != nullptr; }

// May be called with no socket open, as deleting null does nothing. The answer flags and counters
// stay readable until the next start().
void LanProbe::stop() {
    delete socket_;
    socket_ = nullptr;
}

bool LanProbe::start(uint16_t probePort, const std::string& gameVersion, double nowSeconds, std::string& error) {
    stop();
    auto s = new Socket;
    s->fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s->fd < 0) {
        error = std::string("no socket for the local network probe: ") + std::strerror(errno);
        delete s;
        return false;
    }
    int on = 1;
    // Without this option the system refuses to send to a broadcast address.
    setsockopt(s->fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Non-blocking, so that poll() can read until the queue is empty without stalling the frame.
    // The flags already set are kept.
    fcntl(s->fd, F_SETFL, fcntl(s->fd, F_GETFL) | O_NONBLOCK);
    socket_ = s;
    port_ = probePort;
    std::random_device rd;
    // The shift drops the top random bit and the lowest is set, so 0 becomes 1 and 5 becomes 11.
    nonce_ = (static_cast<uint32_t>(rd()) << 1) | 1u;  // never 0
    // Encoded once: the resend carries the same nonce, so an answer to either sending is accepted.
    probe_ = encodeLanProbe({kProtocolVersion, nonce_, gameVersion});
    startedAt_ = nowSeconds;
    sent_ = 0;
    answered_ = false;
    otherProtocol_ = false;
    send();
    return true;
}

void LanProbe::send() {
    if (!socket_) return;
    ++sent_;
    // The limited broadcast goes out of the default route's interface only; each interface's own
    // broadcast address reaches the others (a machine on two networks).
    std::vector<uint32_t> targets{htonl(INADDR_BROADCAST)};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
            if (!(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr) continue;
            // Already in network order, as is the htonl value above, so the two compare directly.
            uint32_t b = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr;
            // Interfaces that share a broadcast address get one probe between them, and the list
            // stops at 16 targets, the limited broadcast included.
            if (std::find(targets.begin(), targets.end(), b) == targets.end() && targets.size() < 16) targets.push_back(b);
        }
        freeifaddrs(list);
    }
    for (uint32_t t : targets) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        to.sin_addr.s_addr = t;
        // A network that is down refuses the send: the other targets and the fallback remain.
        (void)::sendto(socket_->fd, probe_.data(), probe_.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
}

std::optional<LanServer> LanProbe::poll(double nowSeconds) {
    if (!socket_ || answered_) return std::nullopt;
    // send() raises sent_ to 2, so this happens once: started at 10.0, the first poll at or after
    // 10.15 resends.
    if (sent_ == 1 && nowSeconds - startedAt_ >= kResendAfter) send();
    // Larger than kLanProbeBytes on purpose: a datagram cut off at 512 bytes is still over the
    // decoder's limit and is refused.
    uint8_t buf[512];
    for (int n = 0; n < 64; ++n) {  // bounded: a flood waits for the next frame
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t got = ::recvfrom(socket_->fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // An empty queue ends up here, and so does a socket error; either way the next poll tries
        // again. An empty datagram gives 0 and is counted as ignored below.
        if (got < 0) break;
        auto m = decodeLanAnswer(std::span<const uint8_t>(buf, static_cast<size_t>(got)));
        // The nonce is checked before the protocol, so only an answer to this probe can set
        // otherProtocol_.
        if (!m || m->nonce != nonce_) {
            ++ignored_;
            continue;
        }
        if (m->protocol != kProtocolVersion) {
            otherProtocol_ = true;
            ++ignored_;
            continue;
        }
        in_addr a{};
        a.s_addr = m->ipv4 ? m->ipv4 : from.sin_addr.s_addr;
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &a, text, sizeof text)) continue;
        answered_ = true;
        return LanServer{text, m->port, m->serverVersion};
    }
    return std::nullopt;
}

} // namespace cb::rooms
