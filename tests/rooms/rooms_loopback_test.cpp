// The room service on loopback, a real server and real clients: the room lifecycle, late joiners,
// remote call targets and stream order.

#include "rooms_rig.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace cb::test {
namespace {

using K = RoomEvent::Kind;

// Writes down every room event it hears, with the frame, and the last frame its own step ran.
class Listener : public RoomListener {
public:
    static constexpr const char* kKind = "TestRoomListener";
    std::vector<std::string> heard;
    uint64_t lastUpdate = 0;
    bool beforeUpdate = true;  // every event came before this frame's frame steps
    void update() override { lastUpdate = game().clock().frameCount(); }
    void note(const std::string& what) {
        if (lastUpdate >= game().clock().frameCount()) beforeUpdate = false;
        heard.push_back(what);
    }
    void onConnectedToRooms() override { note("connected"); }
    void onDisconnectedFromRooms(const std::string& cause) override { note("disconnected: " + cause); }
    void onJoinedRoom() override { note("joined"); }
    void onRandomJoinFailed() override { note("random join failed"); }
    void onJoinRoomFailed(RefuseCode, const std::string& reason) override { note("join failed: " + reason); }
    void onLeftRoom() override { note("left"); }
    void onPlayerEntered(const RoomPlayer& p) override { note("entered " + p.nickname); }
    void onPlayerLeft(const RoomPlayer& p) override { note("player left " + p.nickname); }
    void onMasterClientSwitched(const RoomPlayer& p) override { note("master " + p.nickname); }
};

class Loopback : public ::testing::Test {
protected:
    TestServer server{testServerConfig()};
    std::unique_ptr<Device> device(const std::string& nick) { return makeDevice(server.port(), nick); }
};

TEST_F(Loopback, RoomLifecycle) {
    auto a = device("alice"), b = device("bob"), c = device("carol");
    std::vector<Device*> all{a.get(), b.get(), c.get()};
    for (Device* d : all) d->rooms().connect("1");
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().isConnected() && b->rooms().isConnected() && c->rooms().isConnected(); }));
    EXPECT_TRUE(hasEvent(*a, K::Connected));

    // Join random with no room open: "random join failed".
    a->rooms().joinRandomRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return hasEvent(*a, K::RandomJoinFailed); }));
    EXPECT_FALSE(a->rooms().inRoom());

    // Create: the server names the room, the creator is the master client and alone in it.
    a->rooms().createRoom(2);
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().inRoom(); }));
    EXPECT_FALSE(a->rooms().roomName().empty());
    EXPECT_EQ(a->rooms().playerCount(), 1);
    EXPECT_TRUE(a->rooms().isMasterClient());
    EXPECT_EQ(a->rooms().localActor(), 1);
    EXPECT_FALSE(a->rooms().nextPlayer());

    // Join random finds it; both sides know each other's nickname; the next player is the other.
    b->rooms().joinRandomRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return b->rooms().inRoom() && a->rooms().playerCount() == 2; }));
    EXPECT_EQ(b->rooms().roomName(), a->rooms().roomName());
    EXPECT_FALSE(b->rooms().isMasterClient());
    EXPECT_EQ(b->rooms().localActor(), 2);
    ASSERT_TRUE(a->rooms().nextPlayer());
    EXPECT_EQ(a->rooms().nextPlayer()->nickname, "bob");
    EXPECT_EQ(b->rooms().nextPlayer()->nickname, "alice");
    EXPECT_TRUE(hasEvent(*a, K::PlayerEntered, 2));

    // A full room: random join fails, joining by name is refused as full.
    c->rooms().joinRandomRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return hasEvent(*c, K::RandomJoinFailed); }));
    c->rooms().joinRoom(a->rooms().roomName());
    ASSERT_TRUE(stepUntil(all, [&] { return hasEvent(*c, K::JoinFailed); }));
    EXPECT_EQ(c->rooms().events().back().actor, static_cast<int>(RefuseCode::RoomFull));
    EXPECT_FALSE(c->rooms().inRoom());

    // The master leaves a room that still holds a player: the next one becomes master, every member hears it.
    SceneObject* aliceUnit = a->rooms().instantiate("net_unit", {1, 0, 0}, {});
    ASSERT_TRUE(aliceUnit);
    int aliceView = aliceUnit->getComponent<NetworkView>()->viewId;
    ASSERT_TRUE(stepUntil(all, [&] { return b->rooms().view(aliceView) != nullptr; }));
    a->rooms().leaveRoom();
    EXPECT_FALSE(a->rooms().inRoom());
    EXPECT_TRUE(hasEvent(*a, K::LeftRoom));
    ASSERT_TRUE(stepUntil(all, [&] { return b->rooms().isMasterClient(); }));
    EXPECT_TRUE(hasEvent(*b, K::PlayerLeft, 1));
    EXPECT_TRUE(hasEvent(*b, K::MasterSwitched, 2));
    EXPECT_EQ(b->rooms().playerCount(), 1);
    stepFor(all, 0.1);
    EXPECT_EQ(b->rooms().view(aliceView), nullptr) << "a leaver's objects go with it";

    // A closed room refuses; opened again it takes players.
    b->rooms().setRoomOpen(false);
    stepFor(all, 0.1);
    c->rooms().joinRoom(b->rooms().roomName());
    ASSERT_TRUE(stepUntil(all, [&] { return countEvents(*c, K::JoinFailed) == 2; }));
    EXPECT_EQ(c->rooms().events().back().actor, static_cast<int>(RefuseCode::RoomClosed));
    b->rooms().setRoomOpen(true);
    stepFor(all, 0.1);
    c->rooms().joinRandomRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return c->rooms().inRoom(); }));
    EXPECT_EQ(c->rooms().localActor(), 3) << "actor numbers are not reused";
    std::string room = b->rooms().roomName();

    // The last players leave: the room closes and can no longer be joined.
    b->rooms().leaveRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return c->rooms().isMasterClient(); }));
    c->rooms().leaveRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return server.server.stats().openRooms == 0; }));
    EXPECT_TRUE(server.logged("room " + room + " closed"));
    a->rooms().joinRoom(room);
    ASSERT_TRUE(stepUntil(all, [&] { return hasEvent(*a, K::JoinFailed); })) << [&] {
        std::string events;
        for (auto& e : a->rooms().events()) events += std::string(roomEventName(e.kind)) + "(" + e.text + ") ";
        return events + ::testing::PrintToString(a->rooms().stats().dropped) + " connected " + std::to_string(a->rooms().isConnected());
    }();
    EXPECT_EQ(a->rooms().events().back().actor, static_cast<int>(RefuseCode::NoSuchRoom));
    EXPECT_EQ(server.server.stats().openRooms, 0u);
}

TEST_F(Loopback, VersionsDoNotMeet) {
    auto a = device("alice"), b = device("bob");
    std::vector<Device*> all{a.get(), b.get()};
    a->rooms().connect("1");
    b->rooms().connect("2");
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().isConnected() && b->rooms().isConnected(); }));
    a->rooms().createRoom(2);
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().inRoom(); }));
    b->rooms().joinRandomRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return hasEvent(*b, K::RandomJoinFailed); }));
    b->rooms().joinRoom(a->rooms().roomName());
    ASSERT_TRUE(stepUntil(all, [&] { return hasEvent(*b, K::JoinFailed); }));
    EXPECT_EQ(b->rooms().events().back().actor, static_cast<int>(RefuseCode::VersionMismatch));
}

// Join-or-create is decided by the server in one step: players looking at the same moment share
// one room (a failed random join and a create afterwards gave each a room of its own); a full or
// closed room, or one of another game version, is never joined, and a new one is made instead.
TEST_F(Loopback, JoinOrCreateLetsPlayersLookingAtOnceMeet) {
    auto a = device("alice"), b = device("bob"), c = device("carol"), d = device("dave"), e = device("erin");
    std::vector<Device*> all{a.get(), b.get(), c.get(), d.get(), e.get()};
    for (Device* x : all) x->rooms().connect(x == e.get() ? "2" : "1");
    ASSERT_TRUE(stepUntil(all, [&] {
        for (Device* x : all)
            if (!x->rooms().isConnected()) return false;
        return true;
    }));
    // In one frame: both requests leave together and reach the server in one pass.
    a->rooms().joinOrCreateRoom(2);
    b->rooms().joinOrCreateRoom(2);
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().playerCount() == 2 && b->rooms().playerCount() == 2; }));
    EXPECT_EQ(a->rooms().roomName(), b->rooms().roomName());
    EXPECT_NE(a->rooms().isMasterClient(), b->rooms().isMasterClient());
    EXPECT_FALSE(hasEvent(*a, K::RandomJoinFailed) || hasEvent(*b, K::RandomJoinFailed));
    EXPECT_EQ(server.server.stats().roomsCreated, 1u);
    // That room is full: the next one looking gets a new room, and is its master, alone.
    c->rooms().joinOrCreateRoom(2);
    ASSERT_TRUE(stepUntil(all, [&] { return c->rooms().inRoom(); }));
    EXPECT_NE(c->rooms().roomName(), a->rooms().roomName());
    EXPECT_EQ(c->rooms().playerCount(), 1);
    EXPECT_TRUE(c->rooms().isMasterClient());
    // Closed to new players: not joined either; another game version never meets this one.
    c->rooms().setRoomOpen(false);
    stepFor(all, 0.2);
    d->rooms().joinOrCreateRoom(2);
    e->rooms().joinOrCreateRoom(2);
    ASSERT_TRUE(stepUntil(all, [&] { return d->rooms().inRoom() && e->rooms().inRoom(); }));
    EXPECT_EQ(d->rooms().playerCount(), 1);
    EXPECT_EQ(e->rooms().playerCount(), 1);
    EXPECT_NE(d->rooms().roomName(), c->rooms().roomName());
    EXPECT_NE(e->rooms().roomName(), d->rooms().roomName());
    // Open again, it takes the next one looking, before a younger open room (d's) would.
    c->rooms().setRoomOpen(true);
    stepFor(all, 0.2);
    a->rooms().leaveRoom();
    b->rooms().leaveRoom();  // the first room goes
    ASSERT_TRUE(stepUntil(all, [&] { return !a->rooms().leavePending() && !b->rooms().leavePending(); }));
    a->rooms().joinOrCreateRoom(2);
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().inRoom(); }));
    EXPECT_EQ(a->rooms().roomName(), c->rooms().roomName()) << "the oldest open room";
    // In a room already: refused, and the room is kept.
    a->rooms().joinOrCreateRoom(2);
    EXPECT_EQ(a->rooms().stats().droppedFor("join while not ready"), 1u);
}

TEST_F(Loopback, NoServerIsADisconnectWithACause) {
    rooms::ServerConfig c = testServerConfig();
    auto d = makeDevice(1, "nobody");  // nothing listens on port 1
    RoomsSettings s = d->rooms().settings();
    s.connectSeconds = 0.3;
    d->rooms().setSettings(s);
    d->rooms().connect("1");
    ASSERT_TRUE(stepUntil({d.get()}, [&] { return hasEvent(*d, K::Disconnected); }, 5));
    EXPECT_FALSE(d->rooms().isConnected());
    EXPECT_NE(d->rooms().events().back().text.find("no room server"), std::string::npos);
}

TEST_F(Loopback, LateJoinerGetsTheSceneThenEveryLiveObjectOnceInCreationOrder) {
    auto a = device("alice"), b = device("bob");
    std::vector<Device*> all{a.get(), b.get()};
    a->rooms().connect("1");
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().isConnected(); }));
    a->rooms().createRoom(2);
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().inRoom(); }));
    a->rooms().loadScene("arena");
    stepFor(all, 0.05);
    ASSERT_EQ(a->game->scenes().activeName(), "arena");
    std::vector<int> made;
    for (int i = 0; i < 4; ++i) {
        SceneObject* o = a->rooms().instantiate(i == 2 ? "bare_unit" : "net_unit", {float(i), 0, 0}, {});
        ASSERT_TRUE(o);
        made.push_back(o->getComponent<NetworkView>()->viewId);
    }
    a->rooms().destroy(a->rooms().view(made[1])->object());
    stepFor(all, 0.2);

    b->game->classWide().get<CallLog>().awakeOrder.clear();
    b->rooms().connect("1");
    ASSERT_TRUE(stepUntil(all, [&] { return b->rooms().isConnected(); }));
    b->rooms().joinRandomRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return b->rooms().inRoom() && b->rooms().view(made[3]); }));
    EXPECT_EQ(b->game->scenes().activeName(), "arena");
    EXPECT_EQ(b->rooms().view(made[1]), nullptr) << "a destroyed object is not sent";
    std::vector<NetUnit*> units;
    b->game->world().findObjectsOfType(units);
    int networked = 0;
    for (NetUnit* u : units) networked += !u->object().getComponent<NetworkView>()->isSceneView();
    EXPECT_EQ(networked, 3) << "every live object exactly once";
    // Creation order on the joiner: the scene's view first (the load), then the objects in the order made.
    std::vector<uint32_t> order;
    for (uint32_t id : b->calls().awakeOrder)
        if (id >= rooms::kViewIdBlock) order.push_back(id);
    // The bare unit's view is added after its NetUnit awoke: it shows as 0 and is left out.
    EXPECT_EQ(order, (std::vector<uint32_t>{uint32_t(made[0]), uint32_t(made[3])}));
    EXPECT_EQ(b->rooms().view(made[2])->object().position(), (Vec3{2, 0, 0}));
    EXPECT_EQ(b->rooms().view(made[0])->ownerActor(), 1);
    EXPECT_FALSE(b->rooms().view(made[0])->isMine());
}

TEST_F(Loopback, RemoteCallTargets) {
    auto a = device("alice"), b = device("bob"), c = device("carol");
    std::vector<Device*> all{a.get(), b.get(), c.get()};
    ASSERT_TRUE(meet(all, 3));
    SceneObject* o = b->rooms().instantiate("net_unit", {}, {});
    ASSERT_TRUE(o);
    int id = o->getComponent<NetworkView>()->viewId;
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().view(id) && c->rooms().view(id); }));
    NetworkView& v = *o->getComponent<NetworkView>();

    v.rpc("Record", RpcTarget::Master, 1);
    EXPECT_EQ(b->calls().lines.size(), 0u);
    v.rpc("Record", RpcTarget::All, 2);
    // All: the sender runs it at once.
    ASSERT_EQ(b->calls().lines.size(), 1u);
    EXPECT_EQ(b->calls().lines[0], "Record 2 2 on " + std::to_string(id));
    v.rpc("Record", RpcTarget::Others, 3);
    ASSERT_TRUE(stepUntil(all, [&] { return a->calls().lines.size() == 3 && c->calls().lines.size() == 2; }));
    stepFor(all, 0.1);
    auto tag = [&](int n) { return "Record 2 " + std::to_string(n) + " on " + std::to_string(id); };
    EXPECT_EQ(a->calls().lines, (std::vector<std::string>{tag(1), tag(2), tag(3)}));
    EXPECT_EQ(b->calls().lines, (std::vector<std::string>{tag(2)}));
    EXPECT_EQ(c->calls().lines, (std::vector<std::string>{tag(2), tag(3)}));

    // The master calling its own target runs it here only.
    NetworkView* onA = a->rooms().view(id);
    onA->rpc("Record", RpcTarget::Master, 4);
    EXPECT_EQ(a->calls().lines.back(), "Record 1 4 on " + std::to_string(id));

    // Every argument type crosses intact; a call with the wrong types is dropped and counted.
    v.rpc("Typed", RpcTarget::Others, true, -7, 2.5f, std::string("naïve"), Vec3{1, 2, 3}, Quat{0, 0, 0, 1}, IntArray{4, 5, 6});
    v.rpc("Typed", RpcTarget::Others, 1.5f);
    v.rpc("Record", RpcTarget::Others, 5);
    ASSERT_TRUE(stepUntil(all, [&] { return c->calls().lines.size() == 4; }));
    EXPECT_EQ(c->calls().lines[2], "Typed 1 -7 2.500000 naïve 1.000000,2.000000,3.000000 1.000000 [4,5,6,]");
    EXPECT_EQ(c->calls().lines[3], tag(5));
    EXPECT_EQ(c->rooms().stats().droppedFor("call arguments do not match"), 1u);

    // A call on a scene view reaches the same scene object on every device.
    NetworkView* starter = b->rooms().view(1);
    ASSERT_TRUE(starter);
    starter->rpc("Record", RpcTarget::Others, 6);
    ASSERT_TRUE(stepUntil(all, [&] { return c->calls().lines.size() == 5; }));
    EXPECT_EQ(c->calls().lines[4], "Record 2 6 on 1");
}

// A frame's calls are carried in packets of a bounded number of messages: more calls than one
// packet takes, in one frame, still arrive every one, once and in order, both to the master and
// relayed by the server to the others, and the server refuses nothing.
TEST_F(Loopback, EveryCallOfABusyFrameArrivesInOrder) {
    auto a = device("alice"), b = device("bob");
    std::vector<Device*> both{a.get(), b.get()};
    ASSERT_TRUE(meet(both));
    SceneObject* o = b->rooms().instantiate("net_unit", {}, {});
    ASSERT_TRUE(o);
    NetworkView& v = *o->getComponent<NetworkView>();
    NetworkView* onA = a->rooms().view(1);
    ASSERT_TRUE(stepUntil(both, [&] { return a->rooms().view(v.viewId); }));
    const int kCalls = 70;  // over one packet's bound of messages
    for (int i = 0; i < kCalls; ++i) {
        v.rpc("Record", RpcTarget::Master, i);
        onA->rpc("Record", RpcTarget::Others, 1000 + i);
    }
    ASSERT_TRUE(stepUntil(both, [&] { return a->calls().lines.size() >= size_t(kCalls) && b->calls().lines.size() >= size_t(kCalls); }, 5))
        << a->calls().lines.size() << " at alice, " << b->calls().lines.size() << " at bob; server dropped "
        << ::testing::PrintToString(server.server.stats().dropped);
    stepFor(both, 0.2);
    ASSERT_EQ(a->calls().lines.size(), size_t(kCalls));
    ASSERT_EQ(b->calls().lines.size(), size_t(kCalls));
    for (int i = 0; i < kCalls; ++i) {
        EXPECT_EQ(a->calls().lines[size_t(i)], "Record 2 " + std::to_string(i) + " on " + std::to_string(v.viewId));
        EXPECT_EQ(b->calls().lines[size_t(i)], "Record 1 " + std::to_string(1000 + i) + " on 1");
    }
    EXPECT_EQ(server.server.stats().droppedTotal(), 0u);
    EXPECT_TRUE(a->rooms().stats().dropped.empty());
    EXPECT_TRUE(b->rooms().stats().dropped.empty());
}

TEST_F(Loopback, StreamsArriveInOrderWithTheOwnersValues) {
    auto a = device("alice"), b = device("bob");
    std::vector<Device*> all{a.get(), b.get()};
    ASSERT_TRUE(meet(all));
    for (Device* d : all) d->rooms().setStreamRate(20);
    std::vector<int> ids;
    for (int i = 0; i < 20; ++i) ids.push_back(a->rooms().instantiate("net_unit", {float(i), 0, 0}, {})->getComponent<NetworkView>()->viewId);
    ASSERT_TRUE(stepUntil(all, [&] { return b->rooms().view(ids.back()); }));
    // March the owner's units: x changes every frame, the rest now and then.
    int frames = 0;
    ASSERT_TRUE(stepUntil(all, [&] {
        ++frames;
        for (int id : ids) {
            NetUnit* u = unitOf(*a, id);
            u->position.x += 0.01f;
            if (frames % 30 == 0) u->health -= 1.5f;
            if (frames % 45 == 0) u->attacking = !u->attacking;
            if (frames % 60 == 0) u->rotation = Quat::angleAxis(float(frames), Vec3::up());
        }
        return unitOf(*b, ids[0])->read.size() >= 25;
    }));
    stepFor(all, 0.2);  // let the last packet in
    for (int id : ids) {
        NetUnit* w = unitOf(*a, id);
        NetUnit* r = unitOf(*b, id);
        ASSERT_FALSE(r->read.empty());
        for (size_t i = 1; i < r->read.size(); ++i) ASSERT_LT(r->read[i - 1], r->read[i]) << "newest wins: never an older packet";
        // Whatever the packet, the reader got exactly the owner's values of that packet.
        if (r->counter == w->counter) {
            EXPECT_EQ(r->position, w->position);
            EXPECT_EQ(r->health, w->health);
            EXPECT_EQ(r->rotation, w->rotation);
            EXPECT_EQ(r->attacking, w->attacking);
        }
        EXPECT_EQ(r->overruns, 0);
    }
    // The stream writer is the owner alone: b's copy writes nothing.
    EXPECT_EQ(b->rooms().stats().streamPacketsSent, 0u);
    EXPECT_GT(a->rooms().stats().streamPacketsSent, 20u);
}

// A device that streams acknowledges what it reads in the flush of its own next stream packet:
// both leave in one datagram. One that streams nothing acknowledges on its send ticks, and the
// senders' packets keep referring to what every reader has.
TEST_F(Loopback, AcknowledgementsRideWithTheOwnStreamAndReadersThatStreamNothingStillAcknowledge) {
    auto a = device("alice"), b = device("bob"), c = device("carol");
    std::vector<Device*> all{a.get(), b.get(), c.get()};
    ASSERT_TRUE(meet(all, 3));
    for (Device* d : all) d->rooms().setStreamRate(15);  // every other send tick
    int fromA = a->rooms().instantiate("net_unit", {}, {})->getComponent<NetworkView>()->viewId;
    int fromB = b->rooms().instantiate("net_unit", {}, {})->getComponent<NetworkView>()->viewId;
    ASSERT_TRUE(stepUntil(all, [&] { return unitOf(*c, fromA) && unitOf(*c, fromB) && unitOf(*b, fromA) && unitOf(*a, fromB); }));
    stepFor(all, 0.5);  // past the first packets, written before any acknowledgement
    std::vector<RoomsClientStats> before;
    for (Device* d : all) before.push_back(d->rooms().stats());
    const rooms::ServerStats serverBefore = server.server.stats();
    stepFor(all, 3);
    const rooms::ServerStats serverAfter = server.server.stats();
    auto grew = [&](size_t i, uint64_t RoomsClientStats::*field) { return double(all[i]->rooms().stats().*field - before[i].*field); };
    using S = RoomsClientStats;
    for (size_t i : {0u, 1u}) {
        SCOPED_TRACE(all[i]->rooms().nickname());
        const double packets = grew(i, &S::streamPacketsSent), acks = grew(i, &S::streamAcksSent);
        ASSERT_GT(packets, 25);
        ASSERT_GT(acks, 25);
        EXPECT_GE(grew(i, &S::streamAcksWithStream), 0.8 * acks) << "the acknowledgements go out with the stream";
        // Stream packets and acknowledgements apart would be twice the stream packets, ENet's own
        // pings on top.
        EXPECT_LE(grew(i, &S::datagramsSent), 1.6 * packets) << "stream packets " << packets << ", acknowledgements " << acks;
        EXPECT_GE(grew(i, &S::streamPacketsDelta), 0.9 * packets) << "deltas against what every reader has";
    }
    // Carol streams nothing: she acknowledges both senders on her send ticks.
    EXPECT_EQ(c->rooms().stats().streamPacketsSent, 0u);
    EXPECT_EQ(c->rooms().stats().streamAcksWithStream, 0u);
    EXPECT_GE(grew(2, &S::streamAcksSent), 0.8 * grew(2, &S::streamPacketsRead));
    EXPECT_GT(grew(2, &S::streamPacketsRead), 50);
    EXPECT_GT(unitOf(*c, fromA)->read.size(), 40u);
    EXPECT_EQ(unitOf(*c, fromA)->mismatches + unitOf(*c, fromB)->mismatches, 0);
    // The server counts the same datagrams coming in (its count stands at its last pass).
    double sent = 0;
    for (size_t i = 0; i < all.size(); ++i) sent += grew(i, &S::datagramsSent);
    EXPECT_NEAR(double(serverAfter.datagramsIn - serverBefore.datagramsIn), sent, 0.1 * sent);
    EXPECT_GT(serverAfter.datagramsOut, serverBefore.datagramsOut);
}

TEST_F(Loopback, OnlyTheOwnerOrTheMasterDestroys) {
    auto a = device("alice"), b = device("bob");
    std::vector<Device*> all{a.get(), b.get()};
    ASSERT_TRUE(meet(all));
    int mine = b->rooms().instantiate("net_unit", {}, {})->getComponent<NetworkView>()->viewId;
    int masters = a->rooms().instantiate("net_unit", {}, {})->getComponent<NetworkView>()->viewId;
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().view(mine) && b->rooms().view(masters); }));
    EXPECT_FALSE(b->rooms().destroy(b->rooms().view(masters)->object())) << "not b's to remove";
    EXPECT_TRUE(a->rooms().destroy(a->rooms().view(mine)->object())) << "the master may remove any";
    ASSERT_TRUE(stepUntil(all, [&] { return b->rooms().view(mine) == nullptr; }));
    EXPECT_TRUE(b->rooms().view(masters));
}

TEST_F(Loopback, SceneLoadsFollowTheMaster) {
    auto a = device("alice"), b = device("bob");
    std::vector<Device*> all{a.get(), b.get()};
    ASSERT_TRUE(meet(all));
    a->rooms().loadScene("arena");
    // Sent right after the load: reaches b's arena starter, not a lobby object.
    stepFor({a.get()}, 0.02);
    a->rooms().view(2)->rpc("Record", RpcTarget::Others, 9);
    ASSERT_TRUE(stepUntil(all, [&] { return b->game->scenes().activeName() == "arena" && b->calls().lines.size() == 1; }));
    EXPECT_EQ(b->calls().lines[0], "Record 1 9 on 2");
    // A non-master's load is its own.
    b->rooms().loadScene("lobby");
    stepFor(all, 0.2);
    EXPECT_EQ(a->game->scenes().activeName(), "arena");
}

TEST_F(Loopback, NicknamesAreCutAtTheLimitAndFollowChanges) {
    auto a = device("alice"), b = device("bob");
    std::vector<Device*> all{a.get(), b.get()};
    ASSERT_TRUE(meet(all));
    b->rooms().setNickname(std::string(31, 'x') + "é");  // 33 bytes: the last character does not fit whole
    EXPECT_EQ(b->rooms().nickname(), std::string(31, 'x'));
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().player(2)->nickname == std::string(31, 'x'); }));
}

TEST_F(Loopback, ListenersHearEveryEventInTheFixedPhase) {
    kindOf<Listener>();
    auto a = device("alice"), b = device("bob");
    std::vector<Device*> all{a.get(), b.get()};
    auto* la = a->game->world().createObject("Ears").addComponent<Listener>();
    auto* lb = b->game->world().createObject("Ears").addComponent<Listener>();
    a->rooms().connect("1");
    b->rooms().connect("1");
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().isConnected() && b->rooms().isConnected(); }));
    a->rooms().joinRandomRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return !la->heard.empty() && la->heard.back() == "random join failed"; }));
    a->rooms().createRoom(2);
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().inRoom(); }));
    b->rooms().joinRandomRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return a->rooms().playerCount() == 2 && b->rooms().inRoom(); }));
    // What came over the network so far was delivered before the frame steps of its frame (what
    // this device asks for itself, such as leaving, is heard at once).
    stepFor(all, 0.05);
    EXPECT_TRUE(la->beforeUpdate);
    EXPECT_TRUE(lb->beforeUpdate);
    a->rooms().leaveRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return b->rooms().isMasterClient(); }));
    EXPECT_TRUE(lb->beforeUpdate);
    b->rooms().disconnect();
    EXPECT_EQ(la->heard, (std::vector<std::string>{"connected", "random join failed", "joined", "entered bob", "left"}));
    EXPECT_EQ(lb->heard, (std::vector<std::string>{"connected", "joined", "player left alice", "master bob", "left",
                                                   "disconnected: disconnected by this device"}));
}

// With no server address the client tries 127.0.0.1; when nothing answers it starts the embedded
// server in its own process, and a second game finds that one.
TEST(Embedded, TheFirstGameHostsTheServerTheSecondFindsIt) {
    setEmbeddedServerStarter(&rooms::startEmbeddedRoomServer);
    uint16_t port = static_cast<uint16_t>(20000 + getpid() % 20000);
    auto a = makeDevice(port, "alice"), b = makeDevice(port, "bob");
    for (Device* d : {a.get(), b.get()}) {
        RoomsSettings s = d->rooms().settings();
        s.host.clear();  // the default: this machine, embedded when nothing answers
        s.probeSeconds = 0.3;
        d->rooms().setSettings(s);
    }
    std::vector<Device*> both{a.get(), b.get()};
    EXPECT_FALSE(embeddedServerRunning());
    a->rooms().connect("1");
    ASSERT_TRUE(stepUntil(both, [&] { return a->rooms().isConnected(); }));
    EXPECT_TRUE(embeddedServerRunning());
    ASSERT_TRUE(meet(both));
    EXPECT_EQ(b->rooms().nextPlayer()->nickname, "alice");
    a.reset();
    b.reset();
    stopEmbeddedServer();
    EXPECT_FALSE(embeddedServerRunning());
}

} // namespace
} // namespace cb::test
