/*
 * Answers probes for a server from one non-blocking UDP socket. open() binds it, and until that
 * succeeds fd_ stays -1 and pump() does nothing. Each pump() refills a token allowance from the
 * time since the last pass, then reads waiting datagrams, spending one token per answer and
 * counting by reason those it leaves unanswered. An answer goes back to the probe's sender and
 * carries the probe's nonce.
 */
#include "rooms/lan_answer.h"

#include "platform/rooms/wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cb::rooms {

LanAnswerer::LanAnswerer(uint16_t probePort, uint32_t enetIpv4, uint16_t enetPort, std::string serverVersion)
    : probePort_(probePort), enetIpv4_(enetIpv4), enetPort_(enetPort), serverVersion_(std::move(serverVersion)) {}

LanAnswerer::~LanAnswerer() {
    if (fd_ >= 0) ::close(fd_);
}

bool LanAnswerer::open(std::string& error) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) {
        error = std::string("no socket for the probe port: ") + std::strerror(errno);
        return false;
    }
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(probePort_);
    a.sin_addr.s_addr = htonl(INADDR_ANY);  // broadcasts reach only a socket bound to every address
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        error = "cannot listen for probes on UDP port " + std::to_string(probePort_) + ": " + std::strerror(errno);
        ::close(fd_);
        // Back at -1, pump() does nothing and the destructor does not close the same descriptor
        // again.
        fd_ = -1;
        return false;
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return true;
}

void LanAnswerer::pump(double nowSeconds) {
    if (fd_ < 0) return;
    // At 50 a second, 0.02 seconds since the last pass earn one token; the cap lets at most 50
    // gather over a quiet spell. lastRefill_ starts at 0, so a large first clock reading just
    // fills the allowance.
    tokens_ = std::min(kAnswersPerSecond, tokens_ + (nowSeconds - lastRefill_) * kAnswersPerSecond);
    lastRefill_ = nowSeconds;
    uint8_t buf[512];
    for (int n = 0; n < 256; ++n) {  // bounded: the rest waits for the next pass
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t got = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // An empty queue ends the pass here too, since the socket does not block.
        if (got < 0) return;
        auto probe = decodeLanProbe(std::span<const uint8_t>(buf, static_cast<size_t>(got)));
        if (!probe) {
            ++ignored_["not a probe"];
            continue;
        }
        if (tokens_ < 1) {
            ++ignored_["answers over the rate"];
            continue;
        }
        tokens_ -= 1;
        // The protocol is answered whatever the probe's: the prober tells its player that a
        // server of another version is there.
        auto answer = encodeLanAnswer({kProtocolVersion, probe->nonce, enetIpv4_, enetPort_, serverVersion_});
        if (::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), len) < 0)
            ++ignored_["answer not sent"];
        else
            ++answered_;
    }
}

} // namespace cb::rooms
