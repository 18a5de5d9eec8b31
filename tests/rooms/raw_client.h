#pragma once
// A room client that speaks the wire format by hand: for hostile rows (forged fields, wrong
// owners, broken packets, floods) and the load tool's bots. No game, no checks of its own.

#include "platform/rooms/wire.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cb::test {

class RawClient {
public:
    struct Message {
        uint8_t channel;
        uint8_t type;
        std::vector<uint8_t> body;
    };

    // `from`: the local address to send from ("127.0.0.2" is another machine to a server on the
    // loopback); nullptr for any.
    explicit RawClient(uint16_t port, const char* from = nullptr);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Waits for the connection; false when it did not come up (or was refused).
    bool connect(double seconds = 3);
    bool up() const;
    // Sends bytes as they are (a batch on the reliable channel, a message on the stream channel).
    void sendRaw(uint8_t channel, std::span<const uint8_t> bytes);
    template <class M> void send(M& m) {
        std::vector<uint8_t> batch;
        rooms::appendMessage(batch, m);
        sendRaw(rooms::kReliableChannel, batch);
    }
    template <class M> void sendStream(M& m) {
        std::vector<uint8_t> one;
        rooms::encodeMessage(m, one);
        sendRaw(rooms::kStreamChannel, one);
    }
    // Services the connection for a while, keeping what arrives.
    void pump(double seconds);
    std::vector<Message>& inbox() { return inbox_; }
    // The first message of a type, nullptr when none.
    const Message* first(rooms::MsgType t) const;
    template <class M> bool take(M& m) const {
        const Message* msg = first(M::kType);
        return msg && rooms::decodeMessage(msg->body, m);
    }
    // Hello (a new session), then waits for the welcome.
    bool hello(const std::string& nickname, const std::string& version = "1");
    // Creates a room or joins one at random, and waits until it is in.
    bool createRoom(int maxPlayers = 2);
    bool joinRandom();
    rooms::JoinedMsg joined;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<Message> inbox_;
};

} // namespace cb::test
