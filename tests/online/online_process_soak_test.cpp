// The slow row of the two-process online tests, apart from every run: at 30 % loss, 300 ms delay
// and reordering the two practice opponents meet (a loaded machine can take minutes over it), and
// the battle either finishes or ends on both devices with the same stated reason.

#include "process_rig.h"

namespace cb::test {
namespace {

using namespace process;

// A bad link: 30 % loss, 300 ms delay, reordering. The two still meet, and the battle either
// finishes or ends on both devices with the same stated reason.
TEST(OnlineProcesses, ABadLinkMeetsAndEndsTheSameOnBoth) {
    const std::string dir = tempDir("bad-link");
    RoomsProcess rooms(dir, 20);
    ASSERT_GT(rooms.port, 0);
    FaultProxy proxy(static_cast<uint16_t>(rooms.port), {0.3, 300, 60, 0.02, 0.1, false}, 11);
    Pair pair(dir, proxy.port(), 10);
    EXPECT_TRUE(pair.bothStarted(120)) << pair.ann.text() << pair.ben.text();
    expectBothEndAlike(pair, 420);
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);  // kept to look into otherwise
}

} // namespace
} // namespace cb::test
