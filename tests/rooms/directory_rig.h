#pragma once
// What the directory tests share: a real redis-server on a free port (a child process, never a
// mock), nodes of the room service sharing it (each a server on its own thread with its own
// directory worker), and a bot that speaks the wire by hand and follows redirects as the game's
// client does, for crowds of hundreds.

#include "child_process.h"
#include "raw_client.h"
#include "rooms/directory.h"
#include "rooms/server.h"

#include <memory>
#include <string>
#include <vector>

namespace cb::test {

// A free TCP or UDP port on 127.0.0.1 at the moment of asking.
uint16_t freePort(bool udp);

class TestRedis {
public:
    TestRedis();  // started, answering PING
    ~TestRedis();
    uint16_t port() const { return port_; }
    std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
    void kill();   // SIGKILL: gone at once, its data with it
    void pause(bool stopped);  // SIGSTOP / SIGCONT: there, taking connections, answering nothing
    bool start();  // again, on the same port
    // A command's reply as text ("" when it failed); for looking at what the nodes wrote.
    std::string command(const std::vector<std::string>& args);

private:
    uint16_t port_ = 0;
    Child child_;
    std::string dir_;
};

struct NodeOptions {
    double createLocalBelow = 0.8;
    uint32_t reservationMs = 5000;
    size_t maxPlayers = 4000;
    std::string publicAddress;  // where clients are sent for this node's rooms; empty: where it listens
};

// One node: a room server with a directory of its own, both on their own threads.
class TestNode {
public:
    TestNode(const TestRedis& redis, NodeOptions options = {});
    ~TestNode();
    uint16_t port() const { return server_->port(); }
    const std::string& id() const { return directory_->nodeId(); }
    rooms::ServerStats stats() const { return server_->stats(); }
    bool logged(const std::string& text) const;
    std::vector<std::string> lines() const;
    // Waits until the node has registered (its key is in Redis).
    bool registered(TestRedis& redis, double seconds = 5) const;

private:
    std::unique_ptr<rooms::RedisDirectory> directory_;
    std::unique_ptr<rooms::RoomServer> server_;
    struct Log;
    std::shared_ptr<Log> log_;
};

// A client as the game's: hello at its node, a join, a redirect followed (a new connection, a
// hello, the reservation); then it knows its room and the players in it. Driven by pump().
class Bot {
public:
    enum class Want { Random, Create, Private, Code, None };
    Bot(uint16_t port, std::string nickname);
    void ask(Want want, const std::string& code = {});
    // Services the connection a little and handles what came; true while it is up.
    bool pump(double seconds = 0);
    bool welcomed() const { return welcomed_; }
    bool inRoom() const { return inRoom_; }
    const std::string& room() const { return room_; }
    const std::string& code() const { return code_; }
    int players() const { return players_; }
    int maxPlayersSeen() const { return maxSeen_; }
    int redirects() const { return redirects_; }
    bool failed() const { return failed_; }  // the last join failed
    bool busy() const { return pending_ != Want::None; }  // a join asked, not answered yet
    const std::string& lastToken() const { return token_; }  // of the last redirect
    rooms::RefuseCode failCode() const { return failCode_; }
    const std::string& failReason() const { return failReason_; }
    uint16_t nodePort() const { return port_; }
    void leave();
    void clearFailure() { failed_ = false; }
    std::unique_ptr<RawClient>& client() { return client_; }

private:
    void handle(const RawClient::Message& m);
    uint16_t port_;
    std::string nickname_;
    std::unique_ptr<RawClient> client_;
    size_t read_ = 0;
    bool welcomed_ = false, inRoom_ = false, failed_ = false;
    std::string room_, code_, token_;
    int players_ = 0, maxSeen_ = 0, redirects_ = 0;
    Want pending_ = Want::None;
    std::string wantCode_;
    rooms::RefuseCode failCode_ = rooms::RefuseCode::BadRequest;
    std::string failReason_;
};

} // namespace cb::test
