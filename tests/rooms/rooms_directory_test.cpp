// Nodes sharing a directory on a real redis-server (a child process on a free port): join-random
// and private codes across nodes, seats that are reserved once and only once, reservations that
// are checked, crowds that fill rooms exactly, and Redis going away and coming back.

#include "directory_rig.h"
#include "rooms_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace cb::test {
namespace {

using K = RoomEvent::Kind;
using rooms::RefuseCode;
using Clock = std::chrono::steady_clock;

bool heard(const Device& d, K kind, const std::string& text) {
    for (auto& e : d.rooms().events())
        if (e.kind == kind && e.text == text) return true;
    return false;
}

// Pumps bots until `done` or the time is up.
bool pumpUntil(std::vector<std::unique_ptr<Bot>>& bots, const std::function<bool()>& done, double seconds = 10) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        for (auto& b : bots) b->pump();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

std::string nodeOfRoom(const std::string& room) { return room.substr(room.rfind('-') + 1); }

class Directory : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) nodes.push_back(std::make_unique<TestNode>(redis, options()));
        for (auto& n : nodes) ASSERT_TRUE(n->registered(redis)) << n->id();
    }
    virtual NodeOptions options() { return {}; }
    std::unique_ptr<Device> device(int node, const std::string& nick) { return makeDevice(nodes[size_t(node)]->port(), nick); }
    static bool connectAll(const std::vector<Device*>& all) {
        for (Device* d : all) d->rooms().connect("1");
        return stepUntil(all, [&] {
            for (Device* d : all)
                if (!d->rooms().isConnected()) return false;
            return true;
        });
    }
    // A bot at node `node`, welcomed there, kept in `bots`.
    Bot& bot(int node, const std::string& nick) {
        bots.push_back(std::make_unique<Bot>(nodes[size_t(node)]->port(), nick));
        EXPECT_TRUE(bots.back()->welcomed());
        return *bots.back();
    }
    // A new bot at `node` presents `token`: its refusal's reason ("" when it got in).
    std::string presented(int node, const std::string& token) {
        Bot& b = bot(node, "presenter");
        rooms::JoinReservedMsg m{token};
        b.client()->send(m);
        if (!pumpUntil(bots, [&] { return b.failed() || b.inRoom(); })) return "no answer";
        lastCode = b.failCode();
        return b.failed() ? b.failReason() : "";
    }
    // A random join asked of `node` whose redirect is taken by hand, not followed.
    rooms::RedirectMsg redirectByHand(int node) {
        askers.push_back(std::make_unique<RawClient>(nodes[size_t(node)]->port()));
        RawClient& asker = *askers.back();
        rooms::RedirectMsg redirect;
        if (!asker.connect() || !asker.hello("asker")) return redirect;
        rooms::JoinRandomMsg random;
        asker.send(random);
        for (int i = 0; i < 300 && !asker.first(rooms::MsgType::Redirect); ++i) asker.pump(0.01);
        asker.take(redirect);
        return redirect;
    }
    TestRedis redis;
    std::vector<std::unique_ptr<TestNode>> nodes;
    std::vector<std::unique_ptr<Bot>> bots;
    std::vector<std::unique_ptr<RawClient>> askers;
    RefuseCode lastCode = RefuseCode::BadRequest;
};

// The game's own client: a random join asked of one node lands in the room another node holds,
// and the listener hears one connection and one join, as from one server.
TEST_F(Directory, ARandomJoinAskedOfOneNodeTakesTheRoomAnotherHolds) {
    auto alice = device(0, "alice"), bob = device(1, "bob");
    std::vector<Device*> all{alice.get(), bob.get()};
    ASSERT_TRUE(connectAll(all));
    alice->rooms().createRoom(2);
    ASSERT_TRUE(stepUntil(all, [&] { return alice->rooms().inRoom(); }));
    EXPECT_EQ(nodeOfRoom(alice->rooms().roomName()), nodes[0]->id());
    bob->rooms().joinRandomRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return bob->rooms().inRoom() && alice->rooms().playerCount() == 2; }));
    EXPECT_EQ(bob->rooms().roomName(), alice->rooms().roomName());
    EXPECT_EQ(countEvents(*bob, K::Connected), 1);
    EXPECT_EQ(countEvents(*bob, K::JoinedRoom), 1);
    EXPECT_EQ(countEvents(*bob, K::Disconnected), 0);
    EXPECT_TRUE(hasEvent(*alice, K::PlayerEntered));
    // The seat came through the directory: a redirect from node 1, the reservation used at node 0.
    EXPECT_EQ(nodes[1]->stats().redirects, 1u);
    EXPECT_EQ(nodes[1]->stats().reservationsMade, 1u);
    EXPECT_EQ(nodes[0]->stats().reservationsUsed, 1u);
    // A remote call crosses: they are in one room on one node.
    NetworkView* view = nullptr;
    ASSERT_TRUE(stepUntil(all, [&] {
        SceneObject* o = alice->rooms().instantiate("net_unit", {}, {});
        if (o) view = o->getComponent<NetworkView>();
        return view != nullptr;
    }));
    view->rpc("Record", RpcTarget::Others, 7);
    ASSERT_TRUE(stepUntil(all, [&] { return !bob->calls().lines.empty(); }));
    EXPECT_EQ(bob->calls().lines[0].rfind("Record 1 7", 0), 0u) << bob->calls().lines[0];
}

// A full room is no longer offered, and a private room never is, wherever it is asked.
TEST_F(Directory, PrivateCodesAreJoinableFromAnyNodeAndRefusedWithAReason) {
    auto alice = device(0, "alice"), bob = device(1, "bob"), carol = device(2, "carol"), dave = device(2, "dave");
    std::vector<Device*> all{alice.get(), bob.get(), carol.get(), dave.get()};
    ASSERT_TRUE(connectAll(all));
    alice->rooms().createPrivateRoom(2);
    ASSERT_TRUE(stepUntil(all, [&] { return alice->rooms().inRoom(); }));
    const std::string code = alice->rooms().privateCode();
    ASSERT_EQ(code.size(), 6u);
    // Claimed across the nodes.
    EXPECT_EQ(redis.command({"GET", "castle:code:" + code}), nodes[0]->id() + "|" + alice->rooms().roomName());

    dave->rooms().joinRandomRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return hasEvent(*dave, K::RandomJoinFailed); }));
    std::string other = code;
    other[5] = other[5] == 'A' ? 'B' : 'A';
    carol->rooms().joinByCode(other);
    ASSERT_TRUE(stepUntil(all, [&] { return heard(*carol, K::JoinFailed, "no room has that code"); }));

    bob->rooms().joinByCode(code);
    ASSERT_TRUE(stepUntil(all, [&] { return bob->rooms().inRoom() && alice->rooms().playerCount() == 2; }));
    EXPECT_EQ(bob->rooms().roomName(), alice->rooms().roomName());
    EXPECT_EQ(bob->rooms().privateCode(), code);
    EXPECT_EQ(nodes[1]->stats().redirects, 1u);

    carol->rooms().joinByCode(code);
    ASSERT_TRUE(stepUntil(all, [&] { return heard(*carol, K::JoinFailed, "that room is full"); }));
    EXPECT_FALSE(carol->rooms().inRoom());

    // The room's end takes its code with it.
    alice->rooms().leaveRoom();
    bob->rooms().leaveRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return redis.command({"EXISTS", "castle:code:" + code}) == "0"; }));
}

// Tokens: one that the directory never made, one used already, one shown at the wrong node, one
// shown too late: each refused with its reason; the late one's seat is free again afterwards.
class ShortReservations : public Directory {
protected:
    NodeOptions options() override {
        NodeOptions o;
        o.reservationMs = 400;
        return o;
    }
};

TEST_F(ShortReservations, ATokenIsCheckedAndUsedOnceAndRunsOut) {
    Bot& host = bot(0, "host");
    host.ask(Bot::Want::Create);
    ASSERT_TRUE(pumpUntil(bots, [&] { return host.inRoom(); }));

    struct Row {
        const char* why;
        std::string token;
        const char* reason;
    };
    const Row forged[] = {
        {"32 hex digits the directory never made", "0123456789abcdef0123456789abcdef", "no such reservation"},
        {"not a token at all (never looked up)", "castle:node:*", "no such reservation"},
    };
    for (const Row& row : forged) {
        EXPECT_EQ(presented(0, row.token), row.reason) << row.why;
        EXPECT_EQ(lastCode, RefuseCode::ReservationRefused) << row.why;
    }

    // A reservation taken by hand (not followed): shown at another node than its own, then too late.
    const rooms::RedirectMsg redirect = redirectByHand(1);
    ASSERT_FALSE(redirect.token.empty());
    EXPECT_EQ(redirect.address, "127.0.0.1:" + std::to_string(nodes[0]->port()));
    EXPECT_EQ(presented(2, redirect.token), "the reservation is for another server");
    // The seat is held for the reservation: nobody else gets it meanwhile.
    {
        Bot& b = bot(2, "meanwhile");
        b.ask(Bot::Want::Random);
        ASSERT_TRUE(pumpUntil(bots, [&] { return b.failed() || b.inRoom(); }));
        EXPECT_TRUE(b.failed());
        EXPECT_EQ(b.failCode(), RefuseCode::RandomJoinFailed);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(presented(0, redirect.token), "the reservation has expired");
    // Run out, the seat is offered again; followed at once, a token is used, and only once.
    Bot& joiner = bot(1, "joiner");
    ASSERT_TRUE(pumpUntil(bots, [&] {
        if (!joiner.busy() && !joiner.inRoom()) joiner.ask(Bot::Want::Random);
        return joiner.inRoom();
    }, 5));
    EXPECT_EQ(joiner.room(), host.room());
    EXPECT_EQ(joiner.redirects(), 1);
    EXPECT_EQ(presented(0, joiner.lastToken()), "no such reservation");
    EXPECT_GE(nodes[0]->stats().reservationsExpired, 1u);
    EXPECT_GE(nodes[0]->stats().reservationsUsed, 1u);
    EXPECT_GE(nodes[0]->stats().reservationsRefused, 4u);
    EXPECT_EQ(host.maxPlayersSeen(), 2);
}

// A seat reserved in a room whose master closes it before the player comes (its battle began): the
// reservation takes it no more than a join would.
TEST_F(Directory, AReservationForARoomClosedMeanwhileIsRefused) {
    Bot& host = bot(0, "host");
    host.ask(Bot::Want::Create);
    ASSERT_TRUE(pumpUntil(bots, [&] { return host.inRoom(); }));
    const rooms::RedirectMsg redirect = redirectByHand(1);
    ASSERT_FALSE(redirect.token.empty());
    rooms::SetRoomOpenMsg close{false};
    host.client()->send(close);
    ASSERT_TRUE(pumpUntil(bots, [&] { return redis.command({"HGET", "castle:room:" + nodes[0]->id() + ":" + host.room(), "open"}) == "0"; }));
    EXPECT_EQ(presented(0, redirect.token), "the room is closed");
    EXPECT_EQ(lastCode, RefuseCode::RoomClosed);
    EXPECT_EQ(host.maxPlayersSeen(), 1);
}

// 200 players press "Battle" at once on three nodes: join at random, make a room when none is
// open, look again when alone a while (as the game's waiting room does, only sooner). Every room
// ends with two players, none ever holds more, and the rooms are spread over the nodes.
TEST_F(Directory, TwoHundredRandomJoinsAtOnceFillRoomsOfTwoOverEveryNode) {
    constexpr int kClients = 200;
    for (int i = 0; i < kClients; ++i) {
        bots.push_back(std::make_unique<Bot>(nodes[size_t(i % 3)]->port(), std::string("p").append(std::to_string(i))));
        ASSERT_TRUE(bots.back()->welcomed()) << i;
        if (i % 10 == 9)
            for (auto& b : bots) b->pump();  // the first ones keep answering while the others come
    }
    std::mt19937 rng(24);
    std::vector<double> aloneSince(kClients, -1), patience(kClients);
    for (auto& p : patience) p = std::uniform_real_distribution<double>(0.3, 1.5)(rng);
    for (auto& b : bots) b->ask(Bot::Want::Random);
    auto seconds = [] { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); };
    const bool done = pumpUntil(bots, [&] {
        bool all = true;
        for (int i = 0; i < kClients; ++i) {
            Bot& b = *bots[size_t(i)];
            if (b.busy()) {
                all = false;
                continue;
            }
            if (!b.inRoom()) {
                all = false;
                b.ask(b.failed() && b.failCode() == RefuseCode::RandomJoinFailed ? Bot::Want::Create : Bot::Want::Random);
                continue;
            }
            if (b.players() == 2) {
                aloneSince[size_t(i)] = -1;
                continue;
            }
            all = false;
            if (aloneSince[size_t(i)] < 0) aloneSince[size_t(i)] = seconds();
            if (seconds() - aloneSince[size_t(i)] > patience[size_t(i)]) {
                aloneSince[size_t(i)] = -1;
                b.leave();
                b.ask(Bot::Want::Random);
            }
        }
        return all;
    }, 60);
    std::map<std::string, int> inRoom;
    int redirected = 0;
    for (auto& b : bots) {
        EXPECT_LE(b->maxPlayersSeen(), 2);
        if (b->inRoom()) ++inRoom[b->room()];
        redirected += b->redirects();
    }
    ASSERT_TRUE(done) << inRoom.size() << " rooms";
    std::set<std::string> nodesUsed;
    for (auto& [room, n] : inRoom) {
        EXPECT_EQ(n, 2) << room;
        nodesUsed.insert(nodeOfRoom(room));
    }
    EXPECT_EQ(inRoom.size(), size_t(kClients / 2));
    EXPECT_EQ(nodesUsed.size(), 3u);
    EXPECT_GT(redirected, 0);
}

// One free seat, 100 players after it from three nodes at once: exactly one gets it, every other
// one hears that its random join failed.
TEST_F(Directory, OneHundredPlayersRaceForTheLastSeatAndExactlyOneGetsIt) {
    bots.push_back(std::make_unique<Bot>(nodes[0]->port(), "host"));
    Bot& host = *bots[0];
    host.ask(Bot::Want::Create);
    ASSERT_TRUE(pumpUntil(bots, [&] { return host.inRoom(); }));
    for (int i = 0; i < 100; ++i) {
        bots.push_back(std::make_unique<Bot>(nodes[size_t(i % 3)]->port(), std::string("r").append(std::to_string(i))));
        ASSERT_TRUE(bots.back()->welcomed());
        if (i % 10 == 9)
            for (auto& b : bots) b->pump();
    }
    for (size_t i = 1; i < bots.size(); ++i) bots[i]->ask(Bot::Want::Random);
    ASSERT_TRUE(pumpUntil(bots, [&] {
        for (size_t i = 1; i < bots.size(); ++i)
            if (bots[i]->busy()) return false;
        return true;
    }, 30));
    int seated = 0, refused = 0;
    for (size_t i = 1; i < bots.size(); ++i) {
        if (bots[i]->inRoom()) {
            ++seated;
            EXPECT_EQ(bots[i]->room(), host.room());
        } else if (bots[i]->failed() && bots[i]->failCode() == RefuseCode::RandomJoinFailed) {
            ++refused;
        }
    }
    EXPECT_EQ(seated, 1);
    EXPECT_EQ(refused, 99);
    pumpUntil(bots, [&] { return host.players() == 2; }, 2);
    EXPECT_EQ(host.players(), 2);
    EXPECT_EQ(host.maxPlayersSeen(), 2);
}

// Redis killed: every node says so once, keeps its rooms and settles joins itself; Redis back:
// every node registers again with the rooms it holds, and joins cross the nodes again.
TEST_F(Directory, RedisAwayNodesServeAloneAndRegisterAgainWhenItIsBack) {
    Bot& host = bot(0, "host");
    host.ask(Bot::Want::Create);
    ASSERT_TRUE(pumpUntil(bots, [&] { return host.inRoom(); }));

    redis.kill();
    ASSERT_TRUE(pumpUntil(bots, [&] {
        for (auto& n : nodes)
            if (n->stats().directoryUp) return false;
        return true;
    }, 5));
    // Node 1 knows of no room now: its answer comes at once, and it is its own.
    Bot& far = bot(1, "far");
    const auto asked = Clock::now();
    far.ask(Bot::Want::Random);
    ASSERT_TRUE(pumpUntil(bots, [&] { return far.failed(); }, 5));
    EXPECT_EQ(far.failCode(), RefuseCode::RandomJoinFailed);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - asked).count(), 1.0);
    // Node 0 still has its room: a join there takes it.
    Bot& near = bot(0, "near");
    near.ask(Bot::Want::Random);
    ASSERT_TRUE(pumpUntil(bots, [&] { return near.inRoom(); }, 5));
    EXPECT_EQ(near.room(), host.room());
    // A room made meanwhile is registered when Redis is back.
    Bot& maker = bot(0, "maker");
    maker.ask(Bot::Want::Create);
    ASSERT_TRUE(pumpUntil(bots, [&] { return maker.inRoom(); }, 5));

    ASSERT_TRUE(redis.start());
    for (auto& n : nodes) ASSERT_TRUE(n->registered(redis, 5)) << n->id();
    ASSERT_TRUE(pumpUntil(bots, [&] { return redis.command({"EXISTS", "castle:room:" + nodes[0]->id() + ":" + maker.room()}) == "1"; }, 5));
    Bot& across = bot(2, "across");
    across.ask(Bot::Want::Random);
    ASSERT_TRUE(pumpUntil(bots, [&] { return across.inRoom() || across.failed(); }, 5));
    EXPECT_EQ(across.room(), maker.room()) << across.failReason();
    EXPECT_EQ(across.redirects(), 1);
    // Each change said once: the node's directory lines go up, away (with a cause or two), up
    // again, never saying a state it is in already. (A loaded machine may make one more outage of
    // a command past its timeout; that one is said once too.)
    for (auto& n : nodes) {
        std::vector<char> said;  // u: up, l: lost, c: cannot reach
        std::string all;
        for (auto& l : n->lines()) {
            if (l.find("directory: ") != 0) continue;
            all += l + "\n";
            if (l.find("registering this node") != std::string::npos) said.push_back('u');
            else if (l.find("directory: lost") != std::string::npos) said.push_back('l');
            else if (l.find("directory: cannot reach") != std::string::npos) said.push_back('c');
        }
        ASSERT_GE(said.size(), 3u) << all;
        EXPECT_EQ(said.front(), 'u') << all;
        EXPECT_EQ(said.back(), 'u') << all;
        EXPECT_NE(std::find(said.begin(), said.end(), 'l'), said.end()) << all;
        for (size_t i = 1; i < said.size(); ++i) {
            EXPECT_FALSE(said[i] == said[i - 1]) << "said twice\n" << all;
            if (said[i] == 'c') {
                EXPECT_EQ(said[i - 1], 'l') << all;
            }
        }
    }
}

// Redis stopped (there, but answering nothing): every command runs into its timeout on the
// directory's worker, never on a node's loop; a join is settled by the node itself within the
// time a question may take, and the nodes register again once Redis answers.
TEST_F(Directory, ARedisThatAnswersNothingNeverHoldsAJoinLongerThanItsTimeout) {
    Bot& host = bot(0, "host");
    host.ask(Bot::Want::Create);
    ASSERT_TRUE(pumpUntil(bots, [&] { return host.inRoom(); }));
    redis.pause(true);
    Bot& near = bot(0, "near");
    const auto asked = Clock::now();
    near.ask(Bot::Want::Random);
    ASSERT_TRUE(pumpUntil(bots, [&] { return near.inRoom() || near.failed(); }, 5));
    EXPECT_EQ(near.room(), host.room()) << near.failReason();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - asked).count(), 2.5);
    // Meanwhile the connection stays up: the host's room goes on.
    EXPECT_TRUE(pumpUntil(bots, [&] { return host.players() == 2; }, 2));
    ASSERT_TRUE(pumpUntil(bots, [&] {
        for (auto& n : nodes)
            if (n->stats().directoryUp) return false;
        return true;
    }, 5));
    // Taken connections that Redis does not answer are not taken for Redis being back.
    pumpUntil(bots, [] { return false; }, 1.5);
    for (auto& n : nodes) EXPECT_FALSE(n->stats().directoryUp) << n->id();
    redis.pause(false);
    for (auto& n : nodes) {
        ASSERT_TRUE(pumpUntil(bots, [&] { return n->stats().directoryUp; }, 5)) << n->id();
        int ups = 0;
        for (auto& l : n->lines()) ups += l.find("registering this node") != std::string::npos;
        EXPECT_EQ(ups, 2) << n->id();
    }
}

// A node that gives an address nothing answers at: the game's client sent there comes back to the
// node it came from and hears that its random join failed; it is still connected, not dropped.
TEST_F(Directory, ARedirectNobodyAnswersBringsTheClientBackWithItsJoinFailed) {
    NodeOptions wrong;
    wrong.publicAddress = "127.0.0.1:" + std::to_string(freePort(true));
    TestNode astray(redis, wrong);
    ASSERT_TRUE(astray.registered(redis));
    bots.push_back(std::make_unique<Bot>(astray.port(), "host"));
    bots[0]->ask(Bot::Want::Create);
    ASSERT_TRUE(pumpUntil(bots, [&] { return bots[0]->inRoom(); }));
    ASSERT_TRUE(pumpUntil(bots, [&] { return redis.command({"ZCARD", "castle:open:1"}) == "1"; }));
    auto bob = device(1, "bob");
    std::vector<Device*> all{bob.get()};
    ASSERT_TRUE(connectAll(all));
    bob->rooms().joinRandomRoom();
    ASSERT_TRUE(stepUntil(all, [&] {
        bots[0]->pump();
        return hasEvent(*bob, K::RandomJoinFailed);
    }, 10));
    EXPECT_TRUE(bob->rooms().isConnected());
    EXPECT_FALSE(bob->rooms().inRoom());
    EXPECT_EQ(countEvents(*bob, K::Disconnected), 0);
    EXPECT_EQ(countEvents(*bob, K::Connected), 1);
    // Back home, it plays on: a room of its own there.
    bob->rooms().createRoom(2);
    ASSERT_TRUE(stepUntil(all, [&] { return bob->rooms().inRoom(); }));
    EXPECT_EQ(nodeOfRoom(bob->rooms().roomName()), nodes[1]->id());
}

// A busy node sends a new room to the least-loaded one; the game's client follows and is the
// new room's master there.
class BusyNodes : public Directory {
protected:
    NodeOptions options() override {
        NodeOptions o;
        o.createLocalBelow = 0;  // always busy: every create goes where the load is least
        return o;
    }
};

TEST_F(BusyNodes, ACreateGoesToTheLeastLoadedNode) {
    // Node 0 and node 2 carry a few idle connections each; node 1 none.
    std::vector<std::unique_ptr<Bot>> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<Bot>(nodes[0]->port(), "idle"));
    for (int i = 0; i < 2; ++i) idle.push_back(std::make_unique<Bot>(nodes[2]->port(), "idle"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // a heartbeat carries the load
    auto alice = device(0, "alice");
    std::vector<Device*> all{alice.get()};
    ASSERT_TRUE(connectAll(all));
    alice->rooms().createRoom(2);
    ASSERT_TRUE(stepUntil(all, [&] {
        for (auto& b : idle) b->pump();
        return alice->rooms().inRoom();
    }));
    EXPECT_EQ(nodeOfRoom(alice->rooms().roomName()), nodes[1]->id());
    EXPECT_TRUE(alice->rooms().isMasterClient());
    EXPECT_EQ(countEvents(*alice, K::JoinedRoom), 1);
    EXPECT_EQ(nodes[0]->stats().redirects, 1u);
}

} // namespace
} // namespace cb::test
