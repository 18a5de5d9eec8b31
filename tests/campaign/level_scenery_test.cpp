// The look of every campaign level: castle set, scenery, environment, title and flag for the 34
// levels of the campaign (written out here from the level table, row by row), and the rules for
// other numbers and for level texts that are not numbers.

#include "campaign/level_scenery.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace cb::test {
namespace {

constexpr const char* kFlagNames[] = {"sweden", "belgium", "holland", "italy", "germany", "france",
                                      "uk",     "spain",   "russia",  "usa",   "quorvinta"};

struct Row {
    int level, castleSet, scenery, environment;
    const char* title;
    const char* flag;
};

constexpr Row kTable[] = {
    {1, 1, 1, 1, "SWEDEN", "sweden"},           {2, 7, 2, 2, "BELGIUM", "belgium"},
    {3, 2, 3, 3, "HOLLAND", "holland"},         {4, 7, 10, 4, "ITALY", "italy"},
    {5, 3, 5, 5, "GERMANY", "germany"},         {6, 7, 6, 1, "FRANCE", "france"},
    {7, 4, 16, 3, "UK", "uk"},                  {8, 5, 8, 5, "SPAIN", "spain"},
    {9, 6, 9, 4, "RUSSIA", "russia"},           {10, 7, 10, 2, "USA", "usa"},
    {11, 6, 11, 1, "NICE", "france"},           {12, 7, 2, 2, "MANCHESTER", "uk"},
    {13, 6, 3, 3, "ROME", "italy"},             {14, 6, 14, 4, "ST. PETERSBURG", "russia"},
    {15, 6, 5, 5, "LOS ANGELES", "usa"},        {16, 6, 3, 3, "SACRAMENTO", "usa"},
    {17, 6, 9, 4, "PARIS", "france"},           {18, 7, 2, 2, "LONDON", "uk"},
    {19, 6, 5, 5, "BARCELONA", "spain"},        {20, 7, 10, 2, "MADRID", "spain"},
    {21, 6, 11, 1, "TEXAS", "usa"},             {22, 7, 2, 2, "CALIFORNIA", "usa"},
    {23, 6, 3, 3, "NEW YORK", "usa"},           {24, 6, 14, 4, "MOSCOW", "russia"},
    {25, 6, 5, 5, "WASHINGTON DC", "usa"},      {26, 6, 3, 3, "MEXICO", "quorvinta"},
    {27, 6, 9, 4, "RIO", "quorvinta"},          {28, 7, 2, 2, "TOKIO", "quorvinta"},
    {29, 6, 5, 5, "HONG KONG", "quorvinta"},    {30, 7, 10, 2, "JAKARTA", "quorvinta"},
    {31, 6, 11, 1, "SYDNEY", "quorvinta"},      {32, 7, 2, 2, "CAIRO", "quorvinta"},
    {33, 6, 3, 3, "ANTIOCH", "quorvinta"},      {34, 6, 14, 4, "JERUSALEM", "quorvinta"},
};

std::string flagName(int slot) { return slot < 0 ? "none" : kFlagNames[slot]; }

TEST(LevelScenery, EveryCampaignLevelLooksAsTheTableSays) {
    for (const Row& r : kTable) {
        auto look = levels::dressing(r.level);
        ASSERT_TRUE(look) << "level " << r.level;
        EXPECT_EQ(look->castleSet, r.castleSet) << "level " << r.level;
        EXPECT_EQ(look->sceneryGroup, r.scenery) << "level " << r.level;
        EXPECT_EQ(look->environment, r.environment) << "level " << r.level;
        EXPECT_EQ(levels::title(r.level), r.title) << "level " << r.level;
        EXPECT_EQ(flagName(levels::flagSlot(r.level)), r.flag) << "level " << r.level;
    }
}

TEST(LevelScenery, OtherLevelNumbers) {
    // 20 to 60 look like 10 + their last digit; nothing is dressed outside 1 ... 60.
    for (int level = 20; level <= 60; ++level) {
        auto look = levels::dressing(level), like = levels::dressing(10 + level % 10);
        ASSERT_TRUE(look && like) << level;
        EXPECT_EQ(look->castleSet, like->castleSet) << level;
        EXPECT_EQ(look->sceneryGroup, like->sceneryGroup) << level;
        EXPECT_EQ(look->environment, like->environment) << level;
    }
    for (int level : {0, -1, -34, 61, 100, 2147483647}) EXPECT_FALSE(levels::dressing(level)) << level;

    struct {
        int level;
        const char* title;
        const char* flag;
    } rows[] = {
        {0, "SWEDEN", "sweden"},           // level 0: the first title and flag
        {-1, "NEW CITY", "none"},          // negative: no flag at all
        {35, "NEW CITY", "quorvinta"},     // past the table
        {61, "NEW CITY", "quorvinta"},     // past the dressed levels too
        {2147483647, "NEW CITY", "quorvinta"},
    };
    for (auto& r : rows) {
        EXPECT_EQ(levels::title(r.level), r.title) << r.level;
        EXPECT_EQ(flagName(levels::flagSlot(r.level)), r.flag) << r.level;
    }
}

TEST(LevelScenery, LevelTextsThatAreNotNumbers) {
    struct {
        const char* text;
        std::optional<int32_t> level;
    } rows[] = {
        {"7", 7}, {"-3", -3}, {"0", 0}, {"0034", 34},
        {"", std::nullopt},            // absent
        {"seven", std::nullopt},       // not a number
        {"7a", std::nullopt},          // trailing letters
        {" 7", std::nullopt},          // blanks are not decimal digits
        {"3.5", std::nullopt},         // not an integer
        {"99999999999", std::nullopt}, // beyond 32 bits
    };
    for (auto& r : rows) EXPECT_EQ(levels::parseLevel(r.text), r.level) << '"' << r.text << '"';
}

} // namespace
} // namespace cb::test

namespace cb::test {
namespace {

// The level select paints each level's title on its button from its own table; it must be the
// battle's, so a level is called the same on its button and in its battle.
TEST(LevelTitles, TheLevelSelectNamesEveryLevelAsItsBattleDoes) {
    std::ifstream in(std::string(CASTLE_ASSET_DIR) + "/frontend/level_titles.json");
    ASSERT_TRUE(in) << "no level title table";
    nlohmann::json table = nlohmann::json::parse(in);
    const auto& titles = table.at("titles");
    ASSERT_EQ(titles.size(), 34u);
    for (int level = 1; level <= 34; ++level)
        EXPECT_EQ(titles[static_cast<size_t>(level - 1)].get<std::string>(), levels::title(level)) << "level " << level;
}

} // namespace
} // namespace cb::test
