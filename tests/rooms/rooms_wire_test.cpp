// The wire format's own rules: shortest varints, limits, batches, call arguments, and streams
// that send only what changed against the acknowledged packet and rebuild it exactly.

#include "platform/rooms/wire.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace cb::rooms {
namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(static_cast<uint8_t>(x));
    return v;
}

TEST(Wire, VarintsAreShortestFormAndWithinLimits) {
    struct Case {
        std::vector<uint8_t> in;
        uint64_t max;
        bool ok;
        uint64_t value;
    };
    const Case cases[] = {
        {bytes({0x00}), 10, true, 0},
        {bytes({0x7f}), 200, true, 127},
        {bytes({0x80, 0x01}), 200, true, 128},
        {bytes({0x80, 0x00}), 200, false, 0},  // 0 written in two bytes
        {bytes({0xff, 0x00}), 200, false, 0},  // a trailing zero byte
        {bytes({0x80, 0x01}), 100, false, 0},  // over the limit
        {bytes({0x80}), 200, false, 0},        // cut short
        {bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}), UINT64_MAX, false, 0},  // past 64 bits
    };
    for (auto& c : cases) {
        WireStream s = WireStream::reader(c.in);
        uint64_t v = 99;
        s.varint(v, c.max);
        EXPECT_EQ(s.complete(), c.ok) << ::testing::PrintToString(c.in);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(Wire, MessagesReadOnlyWhenCleanAndComplete) {
    HelloMsg h{kProtocolVersion, "1", "alice", 42};
    std::vector<uint8_t> e;
    encodeMessage(h, e);
    std::span<const uint8_t> body(e.data() + 1, e.size() - 1);
    HelloMsg back;
    ASSERT_TRUE(decodeMessage(body, back));
    EXPECT_EQ(back.nickname, "alice");
    EXPECT_EQ(back.sessionToken, 42u);
    EXPECT_FALSE(decodeMessage(body.subspan(0, body.size() - 1), back)) << "cut short";
    std::vector<uint8_t> longer(body.begin(), body.end());
    longer.push_back(0);
    EXPECT_FALSE(decodeMessage(longer, back)) << "a byte left over";
    // A writer never sends what a reader must refuse.
    SetNicknameMsg tooLong{std::string(kMaxNickname + 1, 'x')};
    std::vector<uint8_t> out;
    WireStream w = WireStream::writer(out);
    tooLong.serialize(w);
    EXPECT_FALSE(w.ok());
    // Bools are 0 or 1.
    SetRoomOpenMsg open;
    EXPECT_FALSE(decodeMessage(bytes({2}), open));
}

TEST(Wire, BatchesHaveLimits) {
    std::vector<uint8_t> batch;
    for (size_t i = 0; i < kMaxMessagesPerPacket; ++i) appendMessage(batch, *std::make_unique<JoinRandomMsg>());
    int n = 0;
    EXPECT_TRUE(forEachInBatch(batch, [&](uint8_t, std::span<const uint8_t>) { ++n; }));
    EXPECT_EQ(n, int(kMaxMessagesPerPacket));
    JoinRandomMsg one;
    appendMessage(batch, one);
    EXPECT_FALSE(forEachInBatch(batch, [](uint8_t, std::span<const uint8_t>) {})) << "one message too many";
    EXPECT_FALSE(forEachInBatch(bytes({0}), [](uint8_t, std::span<const uint8_t>) {})) << "an empty entry";
    EXPECT_FALSE(forEachInBatch(bytes({5, 1, 2}), [](uint8_t, std::span<const uint8_t>) {})) << "a length past the end";
}

TEST(Wire, CallArgumentsHaveLimits) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(encodeRpcArgs({true, int32_t{-1}, 0.5f, std::string("x"), Vec3{1, 2, 3}, Quat{}, IntArray{1, 2}}, out));
    RpcArgs back;
    ASSERT_TRUE(decodeRpcArgs(out, back));
    EXPECT_EQ(std::get<IntArray>(back[6]), (IntArray{1, 2}));
    EXPECT_FALSE(encodeRpcArgs(RpcArgs(kMaxRpcArgs + 1, RpcValue(true)), out)) << "too many values";
    EXPECT_FALSE(encodeRpcArgs({IntArray(kMaxRpcIntArray + 1, 0)}, out)) << "too long an array";
    EXPECT_FALSE(encodeRpcArgs({std::string(kMaxRpcString + 1, 'x')}, out)) << "too long a string";
    EXPECT_FALSE(decodeRpcArgs(bytes({1, 9, 0}), back)) << "an unknown type tag";
}

// 50 walking units and a castle, as the battle streams them: health, position, rotation, attacking.
StreamSnapshot units(float t, bool fighting) {
    StreamSnapshot s;
    uint32_t castle[2] = {std::bit_cast<uint32_t>(1000.0f), std::bit_cast<uint32_t>(800.0f)};
    s.add(65537, castle);
    for (uint32_t i = 0; i < 50; ++i) {
        float heading = float(i) * 7.0f;
        Quat q = Quat::angleAxis(heading, Vec3::up());
        float health = fighting && i % 3 == 0 ? 100.0f - t * 3.0f : 100.0f;
        float x = float(i % 10) + std::sin(heading * kDegToRad) * 3.5f * t;
        float z = float(i / 10) + std::cos(heading * kDegToRad) * 3.5f * t;
        uint32_t w[9] = {std::bit_cast<uint32_t>(health), std::bit_cast<uint32_t>(x), 0, std::bit_cast<uint32_t>(z),
                         std::bit_cast<uint32_t>(q.x), std::bit_cast<uint32_t>(q.y), std::bit_cast<uint32_t>(q.z),
                         std::bit_cast<uint32_t>(q.w), i % 5 == 0 ? 1u : 0u};
        s.add(65538 + i, w);
    }
    return s;
}

bool same(const StreamSnapshot& a, const StreamSnapshot& b) { return a.views.size() == b.views.size() && a.words == b.words; }

TEST(WireStreams, DeltasAgainstTheBaselineAreSmallAndExact) {
    StreamSnapshot base = units(1.0f, true), next = units(1.0f + 1.0f / 3, true);
    std::vector<uint8_t> full, delta;
    encodeStream(next, nullptr, full);
    encodeStream(next, &base, delta);
    StreamSnapshot a, b;
    ASSERT_TRUE(decodeStream(full, nullptr, a));
    ASSERT_TRUE(decodeStream(delta, &base, b));
    EXPECT_TRUE(same(a, next));
    EXPECT_TRUE(same(b, next)) << "the receiver rebuilds every word exactly";
    double perUnit = double(delta.size()) / 51;
    EXPECT_LE(perUnit, (4 + 12 + 16 + 1) / 2.0) << "at most half the plain layout";
    EXPECT_LT(delta.size(), full.size() / 3);
    // Nothing changed: two bytes a view (its id step and an empty mask), and the first id in full.
    std::vector<uint8_t> still;
    encodeStream(next, &next, still);
    EXPECT_LE(still.size(), 51u * 2 + 4);
}

TEST(WireStreams, BrokenPacketsAreRefused) {
    StreamSnapshot base = units(1.0f, false), next = units(2.0f, false);
    std::vector<uint8_t> delta;
    encodeStream(next, &base, delta);
    StreamSnapshot out;
    EXPECT_FALSE(decodeStream(delta, nullptr, out)) << "a delta without its baseline";
    EXPECT_TRUE(walkStream(delta, true, [](uint32_t) { return true; })) << "the server's walk needs no baseline";
    EXPECT_FALSE(walkStream(delta, false, [](uint32_t) { return true; }));
    // Two views with the same id, an id gap of 0.
    EXPECT_FALSE(decodeStream(bytes({2, 5, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0}), nullptr, out));
    // A changed word that is not a change (XOR 0).
    StreamSnapshot one;
    uint32_t w[1] = {7};
    one.add(1, w);
    EXPECT_FALSE(decodeStream(bytes({1, 1, 2, 0}), &one, out));
    // A changed word past the view's end.
    EXPECT_FALSE(decodeStream(bytes({1, 1, 4, 1}), &one, out));
    // Over the word limit.
    std::vector<uint8_t> big{1, 1};
    WireStream s = WireStream::writer(big);
    uint64_t head = ((kMaxStreamWords + 1) << 1) | 1;
    s.varint(head);
    big.resize(big.size() + 4 * (kMaxStreamWords + 1));
    EXPECT_FALSE(decodeStream(big, nullptr, out));
}

// The server checks each stream packet on its own walk (no baseline, no words kept): it must
// refuse exactly what a receiver without a baseline refuses, and never what a receiver with the
// baseline reads. Every single-byte change, cut and extension of a full and a delta packet.
TEST(WireStreams, TheServersCheckAgreesWithTheReceiver) {
    StreamSnapshot base, next;
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t a[3] = {i, 1000 + i, 0x3f800000u + i}, b[3] = {i, 1000 + i * 300, 0x3f800000u + i * 77};
        base.add(65537 + i * 3, a);
        next.add(65537 + i * 3, b);
    }
    std::vector<uint8_t> full, delta;
    encodeStream(next, nullptr, full);
    encodeStream(next, &base, delta);
    auto walks = [](std::span<const uint8_t> p, bool hasBaseline) { return walkStream(p, hasBaseline, [](uint32_t) { return true; }); };
    int cases = 0, refused = 0;
    for (const auto* packet : {&full, &delta}) {
        std::vector<std::vector<uint8_t>> variants;
        for (size_t at = 0; at < packet->size(); ++at) {
            for (int v = 0; v < 256; ++v) {
                auto p = *packet;
                p[at] = static_cast<uint8_t>(v);
                variants.push_back(p);
            }
            variants.emplace_back(packet->begin(), packet->begin() + static_cast<std::ptrdiff_t>(at));
        }
        for (int v : {0, 1, 0x80}) {
            auto p = *packet;
            p.push_back(static_cast<uint8_t>(v));
            variants.push_back(p);
        }
        for (const auto& p : variants) {
            StreamSnapshot out;
            bool plain = decodeStream(p, nullptr, out);
            ASSERT_EQ(walks(p, false), plain) << "variant " << cases;
            if (decodeStream(p, &base, out)) {
                ASSERT_TRUE(walks(p, true)) << "variant " << cases;
            }
            refused += plain ? 0 : 1;
            ++cases;
        }
    }
    EXPECT_GT(refused, cases / 4) << "the variants include broken packets";
    // Broken deltas the walk sees without a baseline: a word's change of 0, a long-form varint.
    EXPECT_FALSE(walks(bytes({1, 1, 2, 0}), true));
    EXPECT_FALSE(walks(bytes({1, 1, 2, 0x81, 0x00}), true));
    EXPECT_TRUE(walks(bytes({1, 1, 2, 0x81, 0x01}), true));
    // The ids it is shown are the packet's, in order.
    std::vector<uint32_t> seen;
    EXPECT_TRUE(walkStream(full, false, [&](uint32_t id) {
        seen.push_back(id);
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<uint32_t>{65537, 65540, 65543, 65546}));
    EXPECT_FALSE(walkStream(full, false, [](uint32_t id) { return id < 65543; })) << "a refused view refuses the packet";
}

} // namespace
} // namespace cb::rooms
