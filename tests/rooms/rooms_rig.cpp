/*
 * Builds the fixture the room tests run on: a server on its own thread, games that connect to it,
 * and loops that step those games by hand. A game moves only while stepUntil or stepFor is
 * running, so every wait for the network has to go through one of them with all the devices that
 * must answer. Calls a device receives end up as text lines in its game's CallLog, which tests
 * compare with the lines they expect. The server's log lines arrive from another thread and are
 * shared under a lock.
 */
#include "rooms_rig.h"

#include <mutex>

namespace cb::test {

void NetUnit::awake() {
    if (auto* v = object().getComponent<NetworkView>()) {
        if (Game* g = world().game()) g->classWide().get<CallLog>().awakeOrder.push_back(static_cast<uint32_t>(v->viewId));
    }
}

void NetUnit::Record(int32_t n) {
    // The sender is asked of the receiving game's Rooms while the call runs; it is not among the
    // call's arguments.
    int sender = Rooms::of(game())->rpcSender();
    game().classWide().get<CallLog>().lines.push_back("Record " + std::to_string(sender) + " " + std::to_string(n) + " on " +
                                                      std::to_string(object().getComponent<NetworkView>()->viewId));
}

void NetUnit::Typed(bool b, int32_t i, float f, std::string s, Vec3 v, Quat q, IntArray a) {
    // std::to_string gives floats six decimals, so 0.5f reads 0.500000, and each array element is
    // followed by a comma: {1, 2} ends the line as [1,2,].
    std::string line = "Typed " + std::to_string(b) + " " + std::to_string(i) + " " + std::to_string(f) + " " + s + " " +
                       std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z) + " " + std::to_string(q.w) +
                       " [";
    for (int32_t x : a) line += std::to_string(x) + ",";
    game().classWide().get<CallLog>().lines.push_back(line + "]");
}

void registerRoomTestKinds() {
    // Every makeDevice call comes through here, but the kinds and calls are registered once for
    // the whole process.
    static std::once_flag once;
    std::call_once(once, [] {
        kindOf<NetUnit>();
        registerRpc("Record", &NetUnit::Record);
        registerRpc("Typed", &NetUnit::Typed);
    });
}

std::unique_ptr<Device> makeDevice(uint16_t port, const std::string& nickname, const std::string& scene, uint32_t peerTimeoutMs) {
    registerRoomTestKinds();
    Game::Options o;
    o.assetDir = CASTLE_TEST_DIR "/rooms/assets";
    o.prefsPath = ":memory:";
    o.quietLog = true;
    auto d = std::make_unique<Device>();
    d->game = makeGame(o);
    RoomsSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.connectSeconds = 3;
    s.peerTimeoutMs = peerTimeoutMs;
    s.reconnectSeconds = 10;
    s.lanProbePort = 0;  // the local network is asked only by the tests that say so
    // Nothing connects yet, so a test can still change these settings before it calls connect or
    // meet.
    d->rooms().setSettings(s);
    d->rooms().setNickname(nickname);
    d->rooms().setAutomaticSceneSync(true);
    d->game->scenes().loadNow(scene);
    return d;
}

rooms::ServerConfig testServerConfig() {
    rooms::ServerConfig c;
    c.bind = "127.0.0.1";
    // Port 0 lets the system pick a free port; tests read the real one from TestServer::port().
    c.port = 0;
    c.peerTimeoutMs = 2000;
    return c;
}

namespace {
std::mutex gLogMutex;
}

TestServer::TestServer(rooms::ServerConfig c) : server([&] {
    // A log callback already set in the config is kept, and then lines() and logged() find
    // nothing.
    if (!c.log) c.log = [this](std::string_view l) {
        std::lock_guard lock(gLogMutex);
        log.emplace_back(l);
    };
    return c;
}()) {
    if (!server.open()) throw std::runtime_error(server.error());
    server.start();
}

// log is declared after server and so destroyed before it; the server must stop while its callback
// still has somewhere to write.
TestServer::~TestServer() { server.stop(); }

std::vector<std::string> TestServer::lines() const {
    std::lock_guard lock(gLogMutex);
    return log;
}

bool TestServer::logged(const std::string& text) const {
    for (auto& l : lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

bool stepUntil(const std::vector<Device*>& devices, const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The time is checked before each round and the condition after it, so with 0 seconds no frame
    // runs and the result is false.
    while (std::chrono::steady_clock::now() < end) {
        for (Device* d : devices) d->frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

void stepFor(const std::vector<Device*>& devices, double seconds) {
    stepUntil(devices, [] { return false; }, seconds);
}

// Needs at least one device. secondsEach bounds each wait, not the whole: two devices go through
// four waits, up to 40 s at the default of 10.
bool meet(const std::vector<Device*>& devices, int maxPlayers, double secondsEach) {
    for (Device* d : devices) d->rooms().connect("1");
    if (!stepUntil(devices, [&] {
            for (Device* d : devices)
                if (!d->rooms().isConnected()) return false;
            return true;
        }, secondsEach))
        return false;
    devices[0]->rooms().createRoom(maxPlayers);
    if (!stepUntil(devices, [&] { return devices[0]->rooms().inRoom(); }, secondsEach)) return false;
    for (size_t i = 1; i < devices.size(); ++i) {
        devices[i]->rooms().joinRandomRoom();
        if (!stepUntil(devices, [&] { return devices[i]->rooms().inRoom(); }, secondsEach)) return false;
    }
    // A device being in the room does not mean the others have heard of it, so wait until each one
    // counts them all.
    return stepUntil(devices, [&] {
        for (Device* d : devices)
            if (d->rooms().playerCount() != static_cast<int>(devices.size())) return false;
        return true;
    }, secondsEach);
}

bool hasEvent(const Device& d, RoomEvent::Kind kind, int actor) {
    for (auto& e : d.rooms().events())
        if (e.kind == kind && (actor < 0 || e.actor == actor)) return true;
    return false;
}

int countEvents(const Device& d, RoomEvent::Kind kind) {
    int n = 0;
    for (auto& e : d.rooms().events()) n += e.kind == kind;
    return n;
}

NetUnit* unitOf(const Device& d, int viewId) {
    NetworkView* v = d.rooms().view(viewId);
    return v ? v->object().getComponent<NetUnit>() : nullptr;
}

} // namespace cb::test
