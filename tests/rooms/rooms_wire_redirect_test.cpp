// The messages of redirects and friends' rooms: each read back as written, and refused past its limits.

#include "platform/rooms/wire.h"

#include <gtest/gtest.h>

namespace cb::rooms {
namespace {

// encodeMessage puts the type byte first, while decodeMessage expects only what follows it, so the
// first byte is cut off.
template <class M>
std::vector<uint8_t> bodyOf(M& m) {
    std::vector<uint8_t> e;
    encodeMessage(m, e);
    return {e.begin() + 1, e.end()};
}

// Each message is decoded into a fresh object, so a field that was not carried over shows its
// default instead of the value written.
TEST(WireRedirect, NewMessagesReadBackAsWritten) {
    RedirectMsg r{"node-2.example.org:27961", "0123456789abcdef0123456789abcdef"};
    RedirectMsg rb;
    ASSERT_TRUE(decodeMessage(bodyOf(r), rb));
    EXPECT_EQ(rb.address, r.address);
    EXPECT_EQ(rb.token, r.token);
    JoinReservedMsg j{r.token}, jb;
    ASSERT_TRUE(decodeMessage(bodyOf(j), jb));
    EXPECT_EQ(jb.token, r.token);
    JoinByCodeMsg c{"K7Q2MX"}, cb;
    ASSERT_TRUE(decodeMessage(bodyOf(c), cb));
    EXPECT_EQ(cb.code, "K7Q2MX");
    GoodbyeMsg g{"the server is shutting down"}, gb;
    ASSERT_TRUE(decodeMessage(bodyOf(g), gb));
    EXPECT_EQ(gb.reason, g.reason);
    JoinedMsg joined;
    joined.room = "room-3-0a1b2c3d";
    joined.players = {{1, "alice", true}};
    joined.code = "K7Q2MX";
    JoinedMsg back;
    ASSERT_TRUE(decodeMessage(bodyOf(joined), back));
    EXPECT_EQ(back.code, "K7Q2MX");
    EXPECT_EQ(back.room, joined.room);
    JoinFailedMsg f{RefuseCode::ReservationRefused, "the reservation has expired"}, fb;
    ASSERT_TRUE(decodeMessage(bodyOf(f), fb));
    EXPECT_EQ(fb.code, RefuseCode::ReservationRefused);
}

TEST(WireRedirect, LimitsHold) {
    // The lambdas capture nothing and so convert to plain function pointers, which lets each row
    // decode its body as a different message type.
    struct Row {
        const char* why;
        std::vector<uint8_t> body;
        bool (*read)(std::span<const uint8_t>);
    };
    // A text is its length and then its bytes. One length byte is enough up to 127, the largest
    // varint of a single byte; text(65) is 65 followed by 65 letters.
    auto text = [](size_t n) {
        std::vector<uint8_t> b{static_cast<uint8_t>(n)};
        b.insert(b.end(), n, 'A');
        return b;
    };
    // The trailing 0 is an empty token after the 65-byte address. Without it the body would also
    // be cut short, and the refusal would not show that the address limit works.
    std::vector<uint8_t> twoTexts = text(65);
    twoTexts.push_back(0);
    // Each body is meant to break one rule only: in {19, 0} the 0 is an empty text after the code,
    // so the message is complete and the code alone is at fault.
    const Row rows[] = {
        {"an address longer than 64 bytes", twoTexts, [](std::span<const uint8_t> b) { RedirectMsg m; return decodeMessage(b, m); }},
        {"a code longer than 16 bytes", text(17), [](std::span<const uint8_t> b) { JoinByCodeMsg m; return decodeMessage(b, m); }},
        {"a token longer than 64 bytes", text(65), [](std::span<const uint8_t> b) { JoinReservedMsg m; return decodeMessage(b, m); }},
        {"a private room of no seats", {0}, [](std::span<const uint8_t> b) { CreatePrivateRoomMsg m; return decodeMessage(b, m); }},
        {"a private room of 17 seats", {17}, [](std::span<const uint8_t> b) { CreatePrivateRoomMsg m; return decodeMessage(b, m); }},
        {"a refusal code nobody knows", {19, 0}, [](std::span<const uint8_t> b) { JoinFailedMsg m; return decodeMessage(b, m); }},
    };
    for (const Row& r : rows) EXPECT_FALSE(r.read(r.body)) << r.why;
    // The accepted side of the limit: 16 seats pass where 17 were refused above, so a bound set
    // one too low is noticed too.
    CreatePrivateRoomMsg sixteen;
    EXPECT_TRUE(decodeMessage(std::vector<uint8_t>{16}, sixteen));
    EXPECT_EQ(std::string(msgTypeName(static_cast<uint8_t>(MsgType::Redirect))), "Redirect");
}

} // namespace
} // namespace cb::rooms
