/*
 * Runs a real redis-server child, room-service nodes that share it, and hand-driven clients, so a
 * test can kill, pause or restart the store while players join. A TestNode takes only the store's
 * url and keeps its directory and server together, the server holding a plain pointer to the
 * directory. A Bot sends a request with ask() and learns the answer only through later pump()
 * calls, which hand each inbox message to handle(). A redirect swaps the Bot's connection in the
 * middle of that, while its request stays open until the new node answers.
 */
#include "directory_rig.h"

#include <hiredis/hiredis.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace cb::test {

using namespace rooms;

// Binding to port 0 makes the kernel pick a free port, which getsockname reads back. The socket is
// closed before returning, so nothing reserves the number: the caller should bind it soon.
uint16_t freePort(bool udp) {
    int s = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// ---------------------------------------------------------------------------------------------
// TestRedis

TestRedis::TestRedis() {
    namespace fs = std::filesystem;
    // The pid separates test processes running at once, and the port number makes a clash between
    // two instances in one process unlikely.
    dir_ = (fs::temp_directory_path() / ("castle-redis-" + std::to_string(getpid()) + "-" + std::to_string(freePort(false)))).string();
    fs::create_directories(dir_);
    // Chosen once and kept for the object's life, so url() still holds when start() follows
    // kill().
    port_ = freePort(false);
    if (!fs::exists("/usr/bin/redis-server")) throw std::runtime_error("redis-server is not installed (scripts/setup installs it)");
    if (!start()) throw std::runtime_error("redis-server did not start: " + readAll(dir_ + "/redis.out"));
}

TestRedis::~TestRedis() { kill(); }

// The pid test matters: ::kill with -1 would signal every process this user may signal. finish()
// sets the pid back to -1, so a second call, such as the destructor's after a test's own kill(),
// does nothing.
void TestRedis::kill() {
    if (child_.pid > 0) {
        ::kill(child_.pid, SIGCONT);
        ::kill(child_.pid, SIGKILL);
        // Reaps the child, so no zombie is left and the process has really ended before a new
        // start() takes the port.
        finish(child_, 5);
    }
}

void TestRedis::pause(bool stopped) {
    if (child_.pid > 0) ::kill(child_.pid, stopped ? SIGSTOP : SIGCONT);
}

// Overwrites child_ without stopping what it held, so a running server must be ended with kill()
// first. False means that 10 seconds passed without a PONG; the child is then still held in
// child_.
bool TestRedis::start() {
    child_ = spawnChild({"/usr/bin/redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1", "--save", "",
                         "--appendonly", "no", "--dir", dir_},
                        dir_ + "/redis.out");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        // Until the server listens, the connection is refused and command() gives "", which simply
        // means another try after 20 ms.
        if (command({"PING"}) == "PONG") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Opens a connection of its own for each call, so nothing stale remains after a kill or restart.
// Text comes back as it is, an integer 1 as "1", and an array as its text elements with a newline
// after each. Error and nil replies give "", just like a failed connection.
std::string TestRedis::command(const std::vector<std::string>& args) {
    redisContext* c = redisConnectWithTimeout("127.0.0.1", port_, {1, 0});
    if (!c || c->err) {
        if (c) redisFree(c);
        return "";
    }
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    // Lengths travel beside the pointers, so an argument may hold spaces or zero bytes. The
    // pointers borrow from args, which outlives the call.
    for (auto& a : args) {
        argv.push_back(a.c_str());
        lens.push_back(a.size());
    }
    auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data()));
    std::string out;
    if (r) {
        if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) out.assign(r->str, r->len);
        else if (r->type == REDIS_REPLY_INTEGER) out = std::to_string(r->integer);
        else if (r->type == REDIS_REPLY_ARRAY)
            for (size_t i = 0; i < r->elements; ++i)
                if (r->element[i]->str) out += std::string(r->element[i]->str, r->element[i]->len) + "\n";
        freeReplyObject(r);
    }
    redisFree(c);
    return out;
}

// ---------------------------------------------------------------------------------------------
// TestNode

struct TestNode::Log {
    std::mutex mutex;
    std::vector<std::string> lines;
};

// The order matters: open() settles the port that was asked for as 0, the public address is built
// from that port, and only then do the directory and the server start. Throws when the server
// cannot open.
TestNode::TestNode(const TestRedis& redis, NodeOptions options) : log_(std::make_shared<Log>()) {
    DirectoryConfig dc;
    dc.url = *DirectoryUrl::parse(redis.url());
    dc.reservationMs = options.reservationMs;
    dc.reconnectSeconds = 0.25;
    directory_ = std::make_unique<RedisDirectory>(dc);
    ServerConfig c;
    c.bind = "127.0.0.1";
    c.port = 0;
    c.maxPlayers = options.maxPlayers;
    c.connectionsPerAddress = 4000;          // every client of a test comes from 127.0.0.1
    c.connectsPerSecondPerAddress = 100000;
    c.createLocalBelow = options.createLocalBelow;
    c.directory = directory_.get();
    // The callback owns a share of the log instead of pointing at the node, so the lines stay
    // valid as long as the callback exists. The lock is needed because the server writes from its
    // own thread while a test reads.
    c.log = [log = log_](std::string_view line) {
        std::lock_guard lock(log->mutex);
        log->lines.emplace_back(line);
    };
    server_ = std::make_unique<RoomServer>(c);
    if (!server_->open()) throw std::runtime_error(server_->error());
    directory_->setPublicAddress(options.publicAddress.empty() ? "127.0.0.1:" + std::to_string(server_->port()) : options.publicAddress);
    directory_->start();
    server_->start();
}

// The server stops first because it works with the directory through a raw pointer. Member order
// keeps the same rule: server_ is declared after directory_ and so is destroyed before it.
TestNode::~TestNode() {
    server_->stop();
    directory_->stop();
}

// Returns a copy made under the lock, so callers can walk it while the server goes on logging.
std::vector<std::string> TestNode::lines() const {
    std::lock_guard lock(log_->mutex);
    return log_->lines;
}

bool TestNode::logged(const std::string& text) const {
    for (auto& l : lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Asks Redis itself every 20 ms instead of trusting the node's own view. A Redis that cannot be
// reached gives "", which counts as not registered yet.
bool TestNode::registered(TestRedis& redis, double seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (redis.command({"EXISTS", "castle:node:" + id()}) == "1") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Bot

Bot::Bot(uint16_t port, std::string nickname) : port_(port), nickname_(std::move(nickname)) {
    // A failed connection leaves welcomed_ false and does not throw, so tests check welcomed()
    // themselves.
    client_ = std::make_unique<RawClient>(port_);
    if (client_->connect()) welcomed_ = client_->hello(nickname_);
}

// Sends and returns at once; busy() stays true until handle() sees Joined or JoinFailed. Only
// Want::Code reads `code`, and Want::None sends nothing but clears the open request.
void Bot::ask(Want want, const std::string& code) {
    pending_ = want;
    failed_ = false;
    switch (want) {
    case Want::Random: {
        JoinRandomMsg m;
        client_->send(m);
        break;
    }
    case Want::Create: {
        CreateRoomMsg m{2};
        client_->send(m);
        break;
    }
    case Want::Private: {
        CreatePrivateRoomMsg m{2};
        client_->send(m);
        break;
    }
    case Want::Code: {
        JoinByCodeMsg m{code};
        client_->send(m);
        break;
    }
    case Want::None: break;
    }
}

// Clears the local state without waiting for an answer. The highest player count, the room code
// and the last token remain readable.
void Bot::leave() {
    LeaveRoomMsg m;
    client_->send(m);
    inRoom_ = false;
    players_ = 0;
    room_.clear();
}

bool Bot::pump(double seconds) {
    client_->pump(seconds);
    // A redirect replaces the client (and its inbox) under the loop.
    while (read_ < client_->inbox().size()) {
        // A copy, not a reference: handling a redirect destroys the client that owns this inbox.
        RawClient::Message m = client_->inbox()[read_++];
        handle(m);
    }
    return client_->up();
}

// A body that does not decode is dropped without touching any state, so a pending request stays
// pending. Message types not listed here are ignored.
void Bot::handle(const RawClient::Message& m) {
    switch (static_cast<MsgType>(m.type)) {
    case MsgType::Joined: {
        JoinedMsg j;
        if (!decodeMessage(m.body, j)) return;
        inRoom_ = true;
        room_ = j.room;
        code_ = j.code;
        players_ = static_cast<int>(j.players.size());
        maxSeen_ = std::max(maxSeen_, players_);
        pending_ = Want::None;
        return;
    }
    case MsgType::PlayerEntered:
        ++players_;
        maxSeen_ = std::max(maxSeen_, players_);
        return;
    case MsgType::PlayerLeft: --players_; return;
    case MsgType::JoinFailed: {
        JoinFailedMsg f;
        if (!decodeMessage(m.body, f)) return;
        failed_ = true;
        failCode_ = f.code;
        failReason_ = f.reason;
        pending_ = Want::None;
        return;
    }
    case MsgType::Redirect: {
        RedirectMsg r;
        if (!decodeMessage(m.body, r)) return;
        // pending_ is left alone here, so busy() spans the whole journey from the first node to
        // the answer of the second.
        ++redirects_;
        token_ = r.token;
        const size_t colon = r.address.rfind(':');
        port_ = static_cast<uint16_t>(std::stoi(r.address.substr(colon + 1)));
        // As the game's client: this connection ends, a new one says hello there and shows the token.
        client_ = std::make_unique<RawClient>(port_);
        // The index belongs to the old inbox; kept, it would skip the first messages of the new
        // one.
        read_ = 0;
        welcomed_ = client_->connect() && client_->hello(nickname_);
        JoinReservedMsg j{r.token};
        client_->send(j);
        return;
    }
    default: return;
    }
}

} // namespace cb::test
