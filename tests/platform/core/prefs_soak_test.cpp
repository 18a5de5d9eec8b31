// The long run of the preferences crash test: the same writer and checks as prefs_test.cpp, with
// many more kills, to catch moments that a short run rarely hits.
#define CASTLE_PREFS_SOAK 1
#include "prefs_test.cpp"

TEST(PrefsSoak, KilledWriterLosesNoCommittedFrame) { crashRounds(1500); }
