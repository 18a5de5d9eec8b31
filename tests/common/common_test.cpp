// Shared helpers: the number format of labels and the preference key builders.

#include "common/number_format.h"
#include "common/pref_keys.h"

#include <gtest/gtest.h>

#include <limits>

namespace cb {
namespace {

// Pins two text helpers to exact strings: the number format of labels and the keys of the
// preference store. The float cases run as a table through formatNumber, one test per row, while
// the integer cases call it with int32_t. The key tests spell every key out in full, because a key
// written differently would no longer find a value stored under the old one.
struct NumberRow {
    float value;
    const char* text;
};

class NumberFormatTest : public ::testing::TestWithParam<NumberRow> {};

TEST_P(NumberFormatTest, GeneralFormatWithSevenSignificantDigits) { EXPECT_EQ(formatNumber(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Labels, NumberFormatTest,
                         ::testing::Values(NumberRow{12.5f, "12.5"},           // a damage rate
                                           NumberRow{100.0f, "100"},           // no trailing ".0"
                                           NumberRow{0.1f, "0.1"},             // not 0.100000001
                                           NumberRow{1e-05f, "1e-05"},         // small values switch to exponent form
                                           NumberRow{1234567.0f, "1234567"},   // seven digits still plain
                                           NumberRow{12345678.0f, "1.234568e+07"},  // the eighth digit rounds away
                                           NumberRow{-2.25f, "-2.25"}, NumberRow{0.0f, "0"},
                                           NumberRow{-0.0f, "0"}));            // a label never shows -0

// Whole numbers skip the seven-digit rule of floats, which would turn the last case into
// -2.147484e+09. That case is also the one int32_t whose positive counterpart does not fit the
// type, so it cannot be formatted by negating it first.
TEST(NumberFormat, IntegersArePlain) {
    EXPECT_EQ(formatNumber(int32_t{500}), "500");
    EXPECT_EQ(formatNumber(int32_t{-99}), "-99");
    EXPECT_EQ(formatNumber(std::numeric_limits<int32_t>::min()), "-2147483648");
}

// For levelLock the scene number comes first: (1, 12) gives scene1:12, and swapped arguments would
// give scene12:1.
TEST(PrefKeys, BuildersWriteDecimalWithoutLeadingZeros) {
    EXPECT_EQ(keys::savedLevel(7), "SavedLevel7");
    EXPECT_EQ(keys::savedLevel(34), "SavedLevel34");
    EXPECT_EQ(keys::unit(0), "unit0");
    EXPECT_EQ(keys::unit(3), "unit3");
    EXPECT_EQ(keys::levelLock(1, 12), "scene1:12");
    EXPECT_EQ(keys::levelLock(4, 2), "scene4:2");
}

// Only the plain decimal text of a level up to 34 gets its own key. Texts such as "02", " 3" and
// "3a" go to level one, although a lenient number parser would read 2 or 3 from them.
TEST(PrefKeys, WonLevelCreditsItsKeyAndEverythingElseCreditsLevelOne) {
    struct Row {
        const char* current;
        const char* credited;
    } rows[] = {{"1", "SavedLevel1"},   {"", "SavedLevel1"},    {"0", "SavedLevel1"},  {"2", "SavedLevel2"},
                {"34", "SavedLevel34"}, {"35", "SavedLevel1"},  {"-1", "SavedLevel1"}, {"02", "SavedLevel1"},
                {"3a", "SavedLevel1"},  {" 3", "SavedLevel1"},  {"100", "SavedLevel1"}};
    for (auto& r : rows) EXPECT_EQ(keys::savedLevelForCurrentLevel(r.current), r.credited) << "CurrentLevel \"" << r.current << "\"";
}

} // namespace
} // namespace cb
