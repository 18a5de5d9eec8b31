#pragma once
// What the room service tests share: devices (a game with the whole engine, over the room test
// assets, pointed at a server), a component that streams and records remote calls, a server on a
// free port, and stepping every device until a condition holds (with a bound in real time, since
// the network runs in real time).

#include "platform/engine.h"
#include "platform/core/reflection.h"
#include "platform/rooms/rooms.h"
#include "rooms/server.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cb::test {

// Every call a NetUnit receives, in order: "name sender args" per line, per game.
struct CallLog {
    static constexpr const char* kOwner = "CallLog";
    std::vector<std::string> lines;
    std::vector<uint32_t> awakeOrder;  // view ids as their objects awoke
};

class NetUnit : public Component, public Streamed {
public:
    static constexpr const char* kKind = "NetUnit";
    static void describe(Describer<NetUnit>& d) { d.field("health", &NetUnit::health).field("counter", &NetUnit::counter); }

    float health = 100;
    Vec3 position;
    Quat rotation;
    bool attacking = false;
    int32_t counter = 0;          // the owner raises it before every packet
    float check = 0;              // counter / 2, written with it: a reader can tell a packet it rebuilt wrongly
    std::vector<int32_t> read;    // counters read, in order
    int overruns = 0, mismatches = 0;

    void awake() override;
    void serialize(StateStream& s) override {
        if (s.isWriting()) check = static_cast<float>(++counter) * 0.5f;
        s.serialize(counter);
        s.serialize(check);
        s.serialize(health);
        s.serialize(position);
        s.serialize(rotation);
        s.serialize(attacking);
        if (s.isReading()) {
            read.push_back(counter);
            if (check != static_cast<float>(counter) * 0.5f) ++mismatches;
        }
        if (s.overrun()) ++overruns;
    }
    void Record(int32_t n);
    void Typed(bool b, int32_t i, float f, std::string s, Vec3 v, Quat q, IntArray a);
};

void registerRoomTestKinds();

struct Device {
    std::unique_ptr<Game> game;
    Rooms& rooms() const { return *Rooms::of(*game); }
    CallLog& calls() const { return game->classWide().get<CallLog>(); }
    void frame() const { game->frame(1.0f / 60.0f); }
};

// A device connecting to 127.0.0.1:port (no embedded fallback), short timeouts for tests.
std::unique_ptr<Device> makeDevice(uint16_t port, const std::string& nickname, const std::string& scene = "lobby",
                                   uint32_t peerTimeoutMs = 2000);

// A server on a free port, on its own thread.
struct TestServer {
    explicit TestServer(rooms::ServerConfig c = {});
    ~TestServer();
    rooms::RoomServer server;
    uint16_t port() const { return server.port(); }
    std::vector<std::string> lines() const;  // its room event lines so far
    bool logged(const std::string& text) const;
    std::vector<std::string> log;
};
rooms::ServerConfig testServerConfig();

// Steps every device a frame at a time until `done` or `seconds` of real time pass.
bool stepUntil(const std::vector<Device*>& devices, const std::function<bool()>& done, double seconds = 10);
void stepFor(const std::vector<Device*>& devices, double seconds);

// Connects and brings devices into one room: the first creates it, the others join at random.
bool meet(const std::vector<Device*>& devices, int maxPlayers = 2, double secondsEach = 10);

bool hasEvent(const Device& d, RoomEvent::Kind kind, int actor = -1);
int countEvents(const Device& d, RoomEvent::Kind kind);
NetUnit* unitOf(const Device& d, int viewId);

} // namespace cb::test
