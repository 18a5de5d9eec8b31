// Rooms for friends on one server: a private room's code brings its maker's friends in, and
// nobody else: never offered to a random join, not joined by its name.

#include "rooms_rig.h"

#include <gtest/gtest.h>

namespace cb::test {
namespace {

using K = RoomEvent::Kind;

int heardCount(const Device& d, K kind, const std::string& text) {
    int n = 0;
    for (auto& e : d.rooms().events()) n += e.kind == kind && e.text == text;
    return n;
}
bool heard(const Device& d, K kind, const std::string& text) { return heardCount(d, kind, text) > 0; }

TEST(PrivateRooms, ACodeBringsFriendsInAndNobodyElse) {
    TestServer server{testServerConfig()};
    auto alice = makeDevice(server.port(), "alice"), bob = makeDevice(server.port(), "bob"), carol = makeDevice(server.port(), "carol"),
         dave = makeDevice(server.port(), "dave");
    std::vector<Device*> all{alice.get(), bob.get(), carol.get(), dave.get()};
    for (Device* d : all) d->rooms().connect("1");
    ASSERT_TRUE(stepUntil(all, [&] {
        for (Device* d : all)
            if (!d->rooms().isConnected()) return false;
        return true;
    }));

    alice->rooms().createPrivateRoom(2);
    ASSERT_TRUE(stepUntil(all, [&] { return alice->rooms().inRoom(); }));
    const std::string code = alice->rooms().privateCode();
    ASSERT_EQ(code.size(), 6u) << code;
    for (char ch : code) EXPECT_NE(std::string("ABCDEFGHJKMNPQRSTUVWXYZ23456789").find(ch), std::string::npos) << code;

    // Its free seat is no random joiner's, and its name (which says nothing secret) opens nothing.
    dave->rooms().joinRandomRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return hasEvent(*dave, K::RandomJoinFailed); }));
    dave->rooms().joinRoom(alice->rooms().roomName());
    ASSERT_TRUE(stepUntil(all, [&] { return heard(*dave, K::JoinFailed, "no such room"); }));

    // A code that is no room's, and one that is not even a code.
    std::string other = code;
    other[0] = other[0] == 'A' ? 'B' : 'A';
    for (const std::string& wrong : {other, std::string("0O1IL!"), std::string("far too long to be any code")}) {
        const int before = heardCount(*carol, K::JoinFailed, "no room has that code");
        carol->rooms().joinByCode(wrong);
        ASSERT_TRUE(stepUntil(all, [&] { return heardCount(*carol, K::JoinFailed, "no room has that code") > before; })) << wrong;
        EXPECT_FALSE(carol->rooms().inRoom());
    }

    // Typed as a person types it: lower case, a dash in the middle.
    std::string typed;
    for (size_t i = 0; i < code.size(); ++i) typed += std::string(i == 3 ? "-" : "") + static_cast<char>(std::tolower(code[i]));
    bob->rooms().joinByCode(typed);
    ASSERT_TRUE(stepUntil(all, [&] { return bob->rooms().inRoom() && alice->rooms().playerCount() == 2; }));
    EXPECT_EQ(bob->rooms().roomName(), alice->rooms().roomName());
    EXPECT_EQ(bob->rooms().privateCode(), code);

    carol->rooms().joinByCode(code);
    ASSERT_TRUE(stepUntil(all, [&] { return heard(*carol, K::JoinFailed, "that room is full"); }));
    EXPECT_FALSE(carol->rooms().inRoom());

    // Out of the room, the code is gone from this device.
    bob->rooms().leaveRoom();
    EXPECT_TRUE(bob->rooms().privateCode().empty());
}

} // namespace
} // namespace cb::test
