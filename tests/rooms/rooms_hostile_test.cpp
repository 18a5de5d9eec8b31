// Hostile clients against a real server: every row is refused or dropped and counted, and the
// honest room beside it goes on as if nothing happened. Then a fixed-seed mutation run over every
// decoder and the server's message handling.

#include "raw_client.h"
#include "rooms_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace cb::test {
namespace {

using namespace rooms;

std::vector<uint8_t> batchOf(std::initializer_list<std::vector<uint8_t>> messages) {
    std::vector<uint8_t> b;
    for (auto& m : messages) appendToBatch(b, m);
    return b;
}

template <class M>
std::vector<uint8_t> encoded(M m) {
    std::vector<uint8_t> out;
    encodeMessage(m, out);
    return out;
}

// A message with a text field longer than the limit, written by hand (the writer refuses to).
std::vector<uint8_t> longText(MsgType type, size_t n) {
    std::vector<uint8_t> out{static_cast<uint8_t>(type)};
    WireStream s = WireStream::writer(out);
    uint64_t len = n;
    s.varint(len);
    out.insert(out.end(), n, 'x');
    return out;
}

struct Row {
    const char* what;
    const char* counter;  // the server's drop reason, or "" for a refused connection
    bool inRoom;          // the hostile client first joins the honest room
    std::function<void(RawClient& h, uint32_t victimView, uint16_t victimActor)> attack;
};

class Hostile : public ::testing::Test {
protected:
    static rooms::ServerConfig config() {
        auto c = testServerConfig();
        c.connectsPerSecondPerAddress = 200;  // the rows open many connections; the flood row goes past this
        return c;
    }
    TestServer server{config()};
};

TEST_F(Hostile, EveryRowIsRefusedCountedAndTheHonestRoomGoesOn) {
    auto a = makeDevice(server.port(), "alice"), b = makeDevice(server.port(), "bob");
    std::vector<Device*> honest{a.get(), b.get()};
    ASSERT_TRUE(meet(honest, 3));
    NetworkView& unit = *a->rooms().instantiate("net_unit", {1, 2, 3}, {})->getComponent<NetworkView>();
    uint32_t victim = static_cast<uint32_t>(unit.viewId);
    ASSERT_TRUE(stepUntil(honest, [&] { return b->rooms().view(int(victim)); }));
    uint16_t victimActor = 1;

    const std::vector<Row> rows = {
        {"a forged sender: a server message (a call 'from' alice) sent to the server", "unknown message", true,
         [](RawClient& h, uint32_t v, uint16_t actor) {
             RpcFromMsg m{actor, v, "Record", {}};
             encodeRpcArgs({int32_t{666}}, m.args);
             h.send(m);
         }},
        {"a forged owner: making an object in alice's block of view ids", "view id of another player", true,
         [](RawClient& h, uint32_t, uint16_t actor) {
             InstantiateMsg m{uint32_t(actor) * kViewIdBlock + 500, "net_unit", {}, {}, 0};
             h.send(m);
         }},
        {"streaming alice's object", "streams an object it does not own", true,
         [](RawClient& h, uint32_t v, uint16_t) {
             StreamSnapshot snap;
             uint32_t words[12] = {999999, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
             snap.add(v, words);
             StreamMsg m{1, 0, {}};
             encodeStream(snap, nullptr, m.payload);
             h.sendStream(m);
         }},
        {"destroying alice's object", "not the owner", true, [](RawClient& h, uint32_t v, uint16_t) {
             DestroyMsg m{v};
             h.send(m);
         }},
        {"a call on an unknown view id", "unknown view id", true, [](RawClient& h, uint32_t, uint16_t) {
             RpcMsg m{9 * kViewIdBlock + 77, RpcTarget::Others, "Record", {}};
             encodeRpcArgs({int32_t{1}}, m.args);
             h.send(m);
         }},
        {"destroying an unknown view id", "unknown view id", true, [](RawClient& h, uint32_t, uint16_t) {
             DestroyMsg m{12345678};
             h.send(m);
         }},
        // Relayed as it came, it stopped the state dump of every device in the room (exit 134).
        {"a nickname that is not UTF-8", "malformed message", true,
         [](RawClient& h, uint32_t, uint16_t) {
             h.sendRaw(kReliableChannel, batchOf({{static_cast<uint8_t>(MsgType::SetNickname), 3, 'a', 0xff, 0xfe}}));
         }},
        {"a room name that is not UTF-8", "malformed message", false,
         [](RawClient& h, uint32_t, uint16_t) {
             h.hello("mallory");
             h.sendRaw(kReliableChannel, batchOf({{static_cast<uint8_t>(MsgType::JoinRoom), 2, 0xc0, 0xaf}}));
         }},
        {"an oversized nickname", "malformed message", true,
         [](RawClient& h, uint32_t, uint16_t) { h.sendRaw(kReliableChannel, batchOf({longText(MsgType::SetNickname, 200)})); }},
        {"an oversized scene name from a non-master", "malformed message", true,
         [](RawClient& h, uint32_t, uint16_t) { h.sendRaw(kReliableChannel, batchOf({longText(MsgType::LoadScene, 5000)})); }},
        {"an oversized int array in a call", "malformed arguments", true,
         [](RawClient& h, uint32_t v, uint16_t) {
             std::vector<uint8_t> args{1, 7};  // one value: an int array
             WireStream s = WireStream::writer(args);
             uint64_t n = 2000;
             s.varint(n);
             args.insert(args.end(), 4 * 2000 > 4096 ? 4000 : 8000, 0);
             RpcMsg m{v, RpcTarget::Others, "Record", {}};
             m.args = std::vector<uint8_t>(args.begin(), args.begin() + 4000);
             h.send(m);
         }},
        {"a truncated packet", "malformed packet", true,
         [](RawClient& h, uint32_t v, uint16_t) {
             RpcMsg m{v, RpcTarget::Others, "Record", {}};
             encodeRpcArgs({int32_t{5}}, m.args);
             auto cut = batchOf({encoded(m)});
             cut.resize(cut.size() / 2);
             h.sendRaw(kReliableChannel, cut);
         }},
        {"a call of a non-master to its own master target set by a forged target byte", "malformed message", true,
         [](RawClient& h, uint32_t v, uint16_t) {
             RpcMsg m{v, RpcTarget::Others, "Record", {}};
             auto e = encoded(m);
             // The target byte follows the type byte and the view id's varint.
             size_t at = 1;
             while (e[at] & 0x80) ++at;
             e[at + 1] = 9;
             h.sendRaw(kReliableChannel, batchOf({e}));
         }},
        {"a second hello", "second hello", true, [](RawClient& h, uint32_t, uint16_t) {
             HelloMsg m{kProtocolVersion, "1", "again", 0};
             h.send(m);
         }},
        {"closing the room without being its master", "not the master client", true, [](RawClient& h, uint32_t, uint16_t) {
             SetRoomOpenMsg m{false};
             h.send(m);
         }},
        {"a stream acknowledgement for nobody", "unknown actor", true, [](RawClient& h, uint32_t, uint16_t) {
             StreamAckMsg m{999, 5, 0};
             h.sendStream(m);
         }},
        {"a message before hello", "message before hello", false, [](RawClient& h, uint32_t, uint16_t) {
             CreateRoomMsg m{2};
             h.send(m);
         }},
        {"a stream outside a room", "out of state", false, [](RawClient& h, uint32_t, uint16_t) {
             HelloMsg hello{kProtocolVersion, "1", "lurker", 0};
             h.send(hello);
             h.pump(0.05);
             StreamMsg m{1, 0, {0}};
             h.sendStream(m);
         }},
        {"another protocol version", "protocol mismatch", false, [](RawClient& h, uint32_t, uint16_t) {
             HelloMsg m{99, "1", "old", 0};
             h.send(m);
             h.pump(0.1);
             RefusedMsg r;
             EXPECT_TRUE(h.take(r)) << "a refusal with a reason";
             EXPECT_NE(r.reason.find("protocol"), std::string::npos);
         }},
        {"random packets on both channels", "malformed packet", true,
         [](RawClient& h, uint32_t, uint16_t) {
             std::mt19937 rng(7);
             for (int i = 0; i < 40; ++i) {
                 std::vector<uint8_t> junk(1 + rng() % 300);
                 for (auto& x : junk) x = static_cast<uint8_t>(rng());
                 h.sendRaw(static_cast<uint8_t>(i % 2), junk);
             }
         }},
        {"a flood of messages", "rate limit", true,
         [](RawClient& h, uint32_t, uint16_t) {
             std::vector<uint8_t> batch;
             for (int i = 0; i < 60; ++i) appendToBatch(batch, encoded(SetNicknameMsg{"spam"}));
             for (int i = 0; i < 60; ++i) {
                 h.sendRaw(kReliableChannel, batch);
                 if (i % 10 == 0) h.pump(0.001);
             }
         }},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto before = server.server.stats().droppedFor(row.counter);
        RawClient h(server.port());
        ASSERT_TRUE(h.connect());
        if (row.inRoom) {
            ASSERT_TRUE(h.hello("mallory"));
            ASSERT_TRUE(h.joinRandom()) << "the hostile client sits in the honest room";
        }
        row.attack(h, victim, victimActor);
        // Keep every side going while the server deals with it.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        while (std::chrono::steady_clock::now() < end) {
            h.pump(0.002);
            a->frame();
            b->frame();
        }
        EXPECT_GT(server.server.stats().droppedFor(row.counter), before) << "counted as " << row.counter;
    }

    // A flood of connections from one address: the ones past the limit are refused.
    {
        auto before = server.server.stats().refusedConnections;
        std::vector<std::unique_ptr<RawClient>> flood;
        for (int i = 0; i < 600; ++i) {
            flood.push_back(std::make_unique<RawClient>(server.port()));
            flood.back()->connect(0);
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        while (std::chrono::steady_clock::now() < end) {
            for (auto& f : flood) f->pump(0);
            a->frame();
            b->frame();
        }
        EXPECT_GT(server.server.stats().refusedConnections, before);
        EXPECT_GT(server.server.stats().droppedFor("connect flood"), 0u);
    }

    // The honest room: still two players, alice's object untouched on bob's side, calls in order.
    stepFor(honest, 0.3);
    EXPECT_EQ(a->rooms().playerCount(), 2);
    EXPECT_EQ(b->rooms().playerCount(), 2);
    ASSERT_TRUE(b->rooms().view(int(victim)));
    EXPECT_EQ(b->rooms().view(int(victim))->object().position(), (Vec3{1, 2, 3}));
    EXPECT_NE(unitOf(*b, int(victim))->counter, 999999) << "the forged stream never reached bob";
    size_t earlier = b->calls().lines.size();
    for (int i = 0; i < 20; ++i) unit.rpc("Record", RpcTarget::Others, 100 + i);
    ASSERT_TRUE(stepUntil(honest, [&] { return b->calls().lines.size() == earlier + 20; }));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(b->calls().lines[earlier + size_t(i)], "Record 1 " + std::to_string(100 + i) + " on " + std::to_string(victim));
    for (auto& l : b->calls().lines) EXPECT_EQ(l.find(" 666 "), std::string::npos) << "no forged call arrived: " << l;
    EXPECT_EQ(b->rooms().stats().droppedTotal(), 0u);
}

// A name is shown on the other devices and printed in the server's log: control characters,
// terminal escapes and the marks that turn text around are gone before anyone sees it, in the
// name given at hello and in a name changed later.
TEST_F(Hostile, NicknamesReachOthersWithoutControlsEscapesOrDirectionMarks) {
    auto a = makeDevice(server.port(), "alice"), b = makeDevice(server.port(), "bob");
    std::vector<Device*> honest{a.get(), b.get()};
    ASSERT_TRUE(meet(honest, 3));
    RawClient h(server.port());
    ASSERT_TRUE(h.connect());
    ASSERT_TRUE(h.hello("\x1b[2J\x1b]0;pwned\x07mal\xe2\x80\xaelory\r\n"));
    ASSERT_TRUE(h.joinRandom());
    auto nameOf = [&](Device& d, int players) -> std::string {
        if (d.rooms().playerCount() != players) return "";
        for (const auto& p : d.rooms().players())
            if (p.nickname != "alice" && p.nickname != "bob") return p.nickname;
        return "";
    };
    ASSERT_TRUE(stepUntil(honest, [&] { return !nameOf(*a, 3).empty() && !nameOf(*b, 3).empty(); }));
    EXPECT_EQ(nameOf(*a, 3), "mallory");
    EXPECT_EQ(nameOf(*b, 3), "mallory");
    SetNicknameMsg rename{"\xe2\x81\xa6" "e\x1b[31mv\xc2\x9b" "1mil\xe2\x80\x8f\x7f"};
    h.send(rename);
    ASSERT_TRUE(stepUntil(honest, [&] { h.pump(0); return nameOf(*a, 3) == "evil" && nameOf(*b, 3) == "evil"; }))
        << nameOf(*a, 3);
}

// Connections kept alive on a thread of their own, as live clients are, whatever the test waits
// for meanwhile: one left unserviced for the peer timeout would be dropped as a lost connection,
// which frees its seat in another way than the one under test.
class KeptAlive {
public:
    KeptAlive() : thread_([this] {
        while (!stop_) {
            {
                std::lock_guard lock(mutex_);
                for (auto& c : held_) c->pump(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }) {}
    ~KeptAlive() {
        stop_ = true;
        thread_.join();
    }
    void keep(std::unique_ptr<RawClient> c) {
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(c));
    }
    size_t size() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    size_t up() {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count_if(held_.begin(), held_.end(), [](auto& c) { return c->up(); }));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<RawClient>> held_;
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: starts once the rest is there
};

// One machine tried to take every seat: it holds only what one address may hold, idle
// connections make way for players, and an honest pair elsewhere meets and plays. Over about two
// minutes one address once took all 4000 seats, and an honest pair got no battle.
TEST(Crowding, AnHonestPairPlaysWhileFillersTryToTakeEverySeat) {
    auto config = testServerConfig();
    config.maxPlayers = 24;
    config.connectionsPerAddress = 8;
    // Past the time the fill takes on a loaded machine: the idle ones are all still there when
    // the honest pair comes.
    config.joinSeconds = 8;
    config.connectsPerSecondPerAddress = 200;
    TestServer server(config);
    // Brings up `n` connections from `from` that say hello; those the server keeps go to `kept`.
    auto fill = [&](KeptAlive& kept, const char* from, int n, bool makeRooms) {
        for (int i = 0; i < n; ++i) {
            auto c = std::make_unique<RawClient>(server.port(), from);
            if (!c->connect(1)) continue;
            c->pump(0.05);  // a refused connection is let go at once
            // Another game version: the honest pair meets in a room of its own, not a filler's.
            if (!c->up() || !c->hello("filler", "filler")) continue;
            if (makeRooms && !c->createRoom(2)) continue;
            kept.keep(std::move(c));
        }
    };
    // Every seat asked for from one address, each in a room of its own.
    KeptAlive roomFillers, idle;
    fill(roomFillers, "127.0.0.2", 16, true);
    EXPECT_EQ(roomFillers.size(), 8u) << "one address holds at most its share";
    EXPECT_EQ(server.server.stats().droppedFor("too many connections from one address"), 8u);
    // The rest of the seats taken by idle connections from two more addresses.
    fill(idle, "127.0.0.3", 8, false);
    fill(idle, "127.0.0.4", 8, false);
    EXPECT_EQ(idle.size(), 16u);
    ASSERT_EQ(server.server.stats().players, 24u) << "the server is full\n" << statsLine(server.server.stats());

    // The server is full; the honest pair comes in all the same.
    auto a = makeDevice(server.port(), "alice"), b = makeDevice(server.port(), "bob");
    std::vector<Device*> honest{a.get(), b.get()};
    ASSERT_TRUE(meet(honest, 2)) << "the pair met\n" << statsLine(server.server.stats());
    EXPECT_GE(server.server.stats().droppedFor("let go for a new connection"), 2u) << statsLine(server.server.stats());
    NetworkView& unit = *a->rooms().instantiate("net_unit", {1, 2, 3}, {})->getComponent<NetworkView>();
    const int view = unit.viewId;
    ASSERT_TRUE(stepUntil(honest, [&] { return b->rooms().view(view) != nullptr; }));
    // Past the deadline to join a room the idle ones are let go; the players stay.
    ASSERT_TRUE(stepUntil(honest, [&] { return idle.up() == 0; }, 3 * config.joinSeconds))
        << idle.up() << " idle ones still up\n" << statsLine(server.server.stats());
    EXPECT_GT(server.server.stats().droppedFor("no room joined"), 0u);
    EXPECT_EQ(roomFillers.up(), 8u) << "the players in rooms stayed\n" << statsLine(server.server.stats());
    for (int i = 0; i < 20; ++i) unit.rpc("Record", RpcTarget::Others, 100 + i);
    ASSERT_TRUE(stepUntil(honest, [&] { return b->calls().lines.size() >= 20; }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(b->calls().lines[size_t(i)], "Record 1 " + std::to_string(100 + i) + " on " + std::to_string(view));
    EXPECT_EQ(a->rooms().playerCount(), 2);
    EXPECT_EQ(b->rooms().playerCount(), 2);
    EXPECT_EQ(a->rooms().stats().droppedTotal() + b->rooms().stats().droppedTotal(), 0u);
    EXPECT_EQ(server.server.stats().droppedFor("no room joined") + server.server.stats().droppedFor("let go for a new connection"), 16u)
        << "only the idle connections were let go, each once";
}

// A client that keeps faulting is cut off; the others stay.
TEST_F(Hostile, RepeatedFaultsDisconnect) {
    RawClient h(server.port());
    ASSERT_TRUE(h.connect());
    ASSERT_TRUE(h.hello("mallory"));
    for (int i = 0; i < 100 && h.up(); ++i) {
        DestroyMsg m{777};
        h.send(m);
        h.pump(0.002);
    }
    h.pump(0.3);
    EXPECT_FALSE(h.up());
    EXPECT_GE(server.server.stats().disconnectedForFaults, 1u);
}

// ---------------------------------------------------------------------------------------------
// The mutation run: valid messages of every kind, bent by a fixed-seed generator, fed to every
// decoder and to the server's logic beside an honest room that must go on.

struct FakeTransport final : ServerTransport {
    struct Sent {
        ConnId conn;
        uint8_t channel;
        std::vector<uint8_t> bytes;
    };
    std::vector<Sent> sent;
    std::vector<ConnId> dropped;
    void send(ConnId c, uint8_t ch, std::span<const uint8_t> b) override { sent.push_back({c, ch, {b.begin(), b.end()}}); }
    void drop(ConnId c) override { dropped.push_back(c); }
};

std::vector<uint8_t> mutate(std::vector<uint8_t> in, std::mt19937_64& rng) {
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        switch (rng() % 6) {
        case 0:
            if (!in.empty()) in[rng() % in.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1:
            if (!in.empty()) in.resize(rng() % in.size());
            break;
        case 2: in.insert(in.begin() + static_cast<std::ptrdiff_t>(in.empty() ? 0 : rng() % in.size()), static_cast<uint8_t>(rng())); break;
        case 3:
            if (!in.empty()) in[rng() % in.size()] = static_cast<uint8_t>(rng());
            break;
        case 4:
            if (!in.empty()) in[rng() % in.size()] = 0xff;
            break;
        case 5:
            if (in.size() > 2) in.erase(in.begin() + static_cast<std::ptrdiff_t>(rng() % in.size()));
            break;
        }
    }
    return in;
}

TEST(RoomsMutation, BentMessagesNeverCrashAndNeverReachAnotherRoom) {
    FakeTransport t;
    ServerConfig c;
    c.faultLimit = 1 << 30;  // keep the bent client talking
    c.rateDropLimit = 1 << 30;
    c.messagesPerSecond = 1e9;
    c.bytesPerSecond = 1e12;
    RoomLogic logic(c, t);
    double now = 100;
    auto helloBatch = [](const std::string& nick) { return batchOf({encoded(HelloMsg{kProtocolVersion, "1", nick, 0})}); };
    // The honest room: connections 1 and 2. The bent client: connection 3, in a room of its own.
    for (ConnId id : {1u, 2u, 3u}) {
        ASSERT_TRUE(logic.connected(id, 0x0100007f, now));
        std::string nick = "p";
        nick += std::to_string(id);
        logic.received(id, kReliableChannel, helloBatch(nick), now);
    }
    logic.received(1, kReliableChannel, batchOf({encoded(CreateRoomMsg{2})}), now);
    logic.received(2, kReliableChannel, batchOf({encoded(JoinRandomMsg{})}), now);
    logic.received(3, kReliableChannel, batchOf({encoded(CreateRoomMsg{4})}), now);
    logic.received(1, kReliableChannel, batchOf({encoded(InstantiateMsg{kViewIdBlock + 1, "net_unit", {}, {}, 0})}), now);
    logic.received(3, kReliableChannel, batchOf({encoded(InstantiateMsg{kViewIdBlock + 1, "net_unit", {}, {}, 0})}), now);
    logic.flush();

    // Seeds: one valid message of every kind the client sends.
    RpcMsg rpc{kViewIdBlock + 1, RpcTarget::All, "Record", {}};
    encodeRpcArgs({int32_t{3}, 1.5f, std::string("x"), Vec3{1, 2, 3}, Quat{}, IntArray{1, 2}, true}, rpc.args);
    StreamSnapshot snap;
    uint32_t w[5] = {1, 2, 3, 4, 5};
    snap.add(kViewIdBlock + 1, w);
    StreamMsg stream{1, 0, {}};
    encodeStream(snap, nullptr, stream.payload);
    StreamSnapshot snap2;
    uint32_t w2[5] = {1, 9, 3, 4, 6};
    snap2.add(kViewIdBlock + 1, w2);
    StreamMsg delta{2, 1, {}};
    encodeStream(snap2, &snap, delta.payload);
    const std::vector<std::vector<uint8_t>> reliable = {
        batchOf({encoded(HelloMsg{kProtocolVersion, "1", "again", 0})}), batchOf({encoded(SetNicknameMsg{"nick"})}),
        batchOf({encoded(CreateRoomMsg{2})}), batchOf({encoded(JoinRandomMsg{})}), batchOf({encoded(JoinOrCreateMsg{2})}), batchOf({encoded(JoinRoomMsg{"room-1"})}),
        batchOf({encoded(SetRoomOpenMsg{false})}), batchOf({encoded(LoadSceneMsg{"arena"})}),
        batchOf({encoded(InstantiateMsg{3 * kViewIdBlock + 9, "net_unit", {1, 2, 3}, {}, 0})}),
        batchOf({encoded(DestroyMsg{kViewIdBlock + 1})}), batchOf({encoded(rpc), encoded(rpc)}),
    };
    const std::vector<std::vector<uint8_t>> streams = {encoded(stream), encoded(delta), encoded(StreamAckMsg{1, 1, 0})};
    // And what the client reads: every server message.
    JoinedMsg joined;
    joined.room = "room-1";
    joined.actor = 2;
    joined.master = 1;
    joined.maxPlayers = 2;
    joined.scene = "arena";
    joined.nextViewId = 2 * kViewIdBlock + 1;
    joined.objects = 1;
    joined.players = {{1, "a", true}, {2, "b", false}};
    const std::vector<std::vector<uint8_t>> fromServer = {
        encoded(WelcomeMsg{42, "s"}), encoded(RefusedMsg{RefuseCode::ProtocolMismatch, "no"}), encoded(joined),
        encoded(JoinFailedMsg{RefuseCode::RoomFull, "full"}), encoded(PlayerEnteredMsg{3, "c"}), encoded(PlayerLeftMsg{3}),
        encoded(PlayerActivityMsg{3, false}), encoded(MasterChangedMsg{2}), encoded(NicknameChangedMsg{2, "n"}),
        encoded(SceneChangedMsg{"arena"}), encoded(InstantiatedMsg{1, kViewIdBlock + 1, "net_unit", {}, {}, 0}),
        encoded(DestroyedMsg{5}), encoded(RpcFromMsg{1, 5, "Record", rpc.args}), encoded(LeftRoomMsg{}),
        encoded(StreamFromMsg{1, 2, 1, delta.payload}), encoded(StreamAckFromMsg{2, 1, 0}),
    };

    std::mt19937_64 rng(20261224);
    size_t honestBefore = 0;
    for (auto& s : t.sent) honestBefore += s.conn == 2;
    const int kRounds = 20000;
    int accepted = 0;
    for (int i = 0; i < kRounds; ++i) {
        now += 0.001;
        // Server side.
        if (i % 4 == 3) logic.received(3, kStreamChannel, mutate(streams[rng() % streams.size()], rng), now);
        else logic.received(3, kReliableChannel, mutate(reliable[rng() % reliable.size()], rng), now);
        // Client side decoders.
        auto bent = mutate(fromServer[rng() % fromServer.size()], rng);
        if (!bent.empty()) {
            std::span<const uint8_t> body(bent.data() + 1, bent.size() - 1);
            switch (static_cast<MsgType>(bent[0])) {
            case MsgType::Joined: { JoinedMsg m; accepted += decodeMessage(body, m); break; }
            case MsgType::RpcFrom: {
                RpcFromMsg m;
                RpcArgs a;
                if (decodeMessage(body, m)) accepted += decodeRpcArgs(m.args, a);
                break;
            }
            case MsgType::StreamFrom: {
                StreamFromMsg m;
                StreamSnapshot out;
                if (decodeMessage(body, m)) accepted += decodeStream(m.payload, m.baseline ? &snap : nullptr, out);
                break;
            }
            default: { InstantiatedMsg m; accepted += decodeMessage(body, m); break; }
            }
        }
        std::vector<uint8_t> b2 = mutate(reliable[rng() % reliable.size()], rng);
        forEachInBatch(b2, [](uint8_t, std::span<const uint8_t>) {});
    }
    logic.tick(now);
    EXPECT_GT(logic.stats().droppedTotal(), uint64_t(kRounds / 2)) << "most bent messages are refused";
    EXPECT_GT(accepted, 0) << "the bends leave some messages valid, so the run reaches past the first checks";
    // Nothing of it reached the honest room's members beyond what their own room did.
    size_t honestAfter = 0;
    for (auto& s : t.sent) honestAfter += s.conn == 2;
    EXPECT_EQ(honestAfter, honestBefore) << "the bent client's room is not the honest one";
    // The honest room still works: a call from 1 reaches 2.
    t.sent.clear();
    logic.received(1, kReliableChannel, batchOf({encoded(rpc)}), now);
    logic.flush();
    bool reached = false;
    for (auto& s : t.sent)
        forEachInBatch(s.bytes, [&](uint8_t type, std::span<const uint8_t>) { reached |= s.conn == 2 && type == uint8_t(MsgType::RpcFrom); });
    EXPECT_TRUE(reached);
}

} // namespace
} // namespace cb::test
