#pragma once
// What a campaign level looks like, by its number: the castle set, the scenery group, the
// environment group, the title and the flag. The four scenery components (`EnvManager`,
// `WaveManager`, `CityNames`, `flags`) each read their column of this table.
//
// Levels 1 to 19 are listed; every level from 20 to 60 looks like 10 + its last digit (29 like
// 19). Level numbers of 0 or less, or above 60, have no scenery, castle set or environment group:
// the scene keeps what it was authored with. Titles are listed for 0 to 34 ("NEW CITY" for any
// other number); flags for 0 to 25, with the last flag from 26 up and none below 0.

#include <cstdint>
#include <optional>
#include <string_view>

namespace cb::levels {

inline constexpr int32_t kLastDressedLevel = 60;
inline constexpr int kScenerySlots = 11;
inline constexpr int kCastleSets = 7;
inline constexpr int kEnvironments = 5;
inline constexpr int kFlagSlots = 11;

// The scenery group numbers, in the order of the scenery references (group 10 is `scene10`).
inline constexpr int kSceneryGroups[kScenerySlots] = {1, 2, 3, 5, 6, 8, 9, 10, 11, 14, 16};

struct Dressing {
    int castleSet = 0;    // 1 ... 7
    int sceneryGroup = 0; // one of kSceneryGroups
    int environment = 0;  // 1 ... 5
};

// The level's dressing; nullopt for levels 0 or less and above 60.
std::optional<Dressing> dressing(int32_t level);

// The level's title.
std::string_view title(int32_t level);

// The flag slot (0 ... 10, in the order of the flag references); -1 for no flag.
int flagSlot(int32_t level);

// The stored level text as a decimal integer (an optional minus, then digits, nothing else);
// nullopt when it is empty, not decimal or beyond 32 bits.
std::optional<int32_t> parseLevel(std::string_view text);

} // namespace cb::levels
