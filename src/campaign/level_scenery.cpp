/*
 * Answers what a level looks like from fixed tables, without any state of its own. The lookups
 * check the number's range before they index, and each has its own answer for numbers outside it:
 * no value, a spare title, slot -1 or the late flag. parseLevel() supplies the number from the
 * stored text.
 */
#include "campaign/level_scenery.h"

#include <charconv>

namespace cb::levels {

namespace {

// Levels 1 ... 19: castle set, scenery group, environment group.
constexpr Dressing kDressings[19] = {
    {1, 1, 1},  {7, 2, 2},  {2, 3, 3},  {7, 10, 4}, {3, 5, 5},  {7, 6, 1},  {4, 16, 3}, {5, 8, 5},  {6, 9, 4},  {7, 10, 2},
    {6, 11, 1}, {7, 2, 2},  {6, 3, 3},  {6, 14, 4}, {6, 5, 5},  {6, 3, 3},  {6, 9, 4},  {7, 2, 2},  {6, 5, 5},
};

// The index is the level number itself, and level 0 shares the title of level 1.
constexpr std::string_view kTitles[35] = {
    "SWEDEN",     "SWEDEN",    "BELGIUM",      "HOLLAND",    "ITALY",     "GERMANY",       "FRANCE",
    "UK",         "SPAIN",     "RUSSIA",       "USA",        "NICE",      "MANCHESTER",    "ROME",
    "ST. PETERSBURG", "LOS ANGELES", "SACRAMENTO", "PARIS",   "LONDON",    "BARCELONA",     "MADRID",
    "TEXAS",      "CALIFORNIA", "NEW YORK",    "MOSCOW",     "WASHINGTON DC", "MEXICO",    "RIO",
    "TOKIO",      "HONG KONG", "JAKARTA",      "SYDNEY",     "CAIRO",     "ANTIOCH",       "JERUSALEM",
};
constexpr std::string_view kOtherTitle = "NEW CITY";

// Flag slots: 0 sweden, 1 belgium, 2 holland, 3 italy, 4 germany, 5 france, 6 uk, 7 spain,
// 8 russia, 9 usa, 10 the flag of the levels from 26 on. Index 0 is level 0.
constexpr int kFlags[26] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 5, 6, 3, 8, 9, 9, 5, 6, 7, 7, 9, 9, 9, 8, 9};
constexpr int kLateFlag = 10;

} // namespace

std::optional<Dressing> dressing(int32_t level) {
    if (level <= 0 || level > kLastDressedLevel) return std::nullopt;
    // Maps 20 to 10, 29 to 19 and 60 to 10, so the index below stays within the 19 rows.
    if (level >= 20) level = 10 + level % 10;
    return kDressings[level - 1];
}

std::string_view title(int32_t level) {
    if (level >= 0 && level <= 34) return kTitles[level];
    return kOtherTitle;
}

int flagSlot(int32_t level) {
    if (level < 0) return -1;
    if (level >= 26) return kLateFlag;
    return kFlags[level];
}

std::optional<int32_t> parseLevel(std::string_view text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first == last) return std::nullopt;
    int32_t n = 0;
    auto [p, ec] = std::from_chars(first, last, n);
    // from_chars accepts neither a leading space nor a plus sign, and the test of p refuses
    // trailing text as in "7 ".
    if (ec != std::errc() || p != last) return std::nullopt;
    return n;
}

} // namespace cb::levels
