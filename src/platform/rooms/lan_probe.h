#pragma once
// Finding a room server on the local network: the game broadcasts a small probe on UDP, a
// castle-rooms listening for probes answers with the address its players connect to. The bytes
// of both are in src/rooms/WIRE.md ("Finding a server on the local network").
//
// The probe is exactly kLanProbeBytes long and the answer never longer, so an answerer cannot be
// used to send anyone more than it was sent. An answer is taken only when it carries the nonce of
// this probe and this build's protocol version; everything else is counted and ignored.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cb::rooms {

inline constexpr uint16_t kLanProbePort = 27962;
inline constexpr size_t kLanProbeBytes = 48;
inline constexpr size_t kMaxServerVersion = 24;

struct LanProbeMsg {
    uint16_t protocol = 0;
    uint32_t nonce = 0;
    std::string gameVersion;  // at most kMaxGameVersion bytes
};

struct LanAnswerMsg {
    uint16_t protocol = 0;
    uint32_t nonce = 0;
    uint32_t ipv4 = 0;  // the ENet address's host, in network order; 0: the address the answer came from
    uint16_t port = 0;  // the ENet port (never 0)
    std::string serverVersion;  // at most kMaxServerVersion bytes
};

// Both write exactly kLanProbeBytes (the probe) or at most that (the answer).
std::vector<uint8_t> encodeLanProbe(const LanProbeMsg& m);
std::vector<uint8_t> encodeLanAnswer(const LanAnswerMsg& m);
// nullopt for anything that is not one well-formed message of the kind.
std::optional<LanProbeMsg> decodeLanProbe(std::span<const uint8_t> bytes);
std::optional<LanAnswerMsg> decodeLanAnswer(std::span<const uint8_t> bytes);

// A room server found on the local network.
struct LanServer {
    std::string host;  // dotted IPv4
    uint16_t port = 0;
    std::string serverVersion;
};

// The game's side: one UDP socket that broadcasts the probe (to the limited broadcast address and
// to each interface's own) and reads answers without blocking.
class LanProbe {
public:
    LanProbe();
    ~LanProbe();
    LanProbe(const LanProbe&) = delete;
    LanProbe& operator=(const LanProbe&) = delete;

    // Opens the socket and sends the first probe; false with `error` when no socket could be had.
    bool start(uint16_t probePort, const std::string& gameVersion, double nowSeconds, std::string& error);
    // Sends the probe once more at `resendAfter` seconds (a broadcast may be lost), reads what has
    // come in; the first acceptable answer, once.
    std::optional<LanServer> poll(double nowSeconds);
    void stop();
    bool running() const;
    // Datagrams read that were not an answer to this probe (malformed, another nonce or protocol).
    uint64_t ignored() const { return ignored_; }
    // An answer of another protocol version came (a server of another build is on the network).
    bool heardOtherProtocol() const { return otherProtocol_; }

    static constexpr double kResendAfter = 0.15;

private:
    void send();
    struct Socket;
    Socket* socket_ = nullptr;
    uint16_t port_ = 0;
    std::vector<uint8_t> probe_;
    uint32_t nonce_ = 0;
    double startedAt_ = 0;
    int sent_ = 0;
    bool answered_ = false;
    bool otherProtocol_ = false;
    uint64_t ignored_ = 0;
};

} // namespace cb::rooms
