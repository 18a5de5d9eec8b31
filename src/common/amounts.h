#pragma once
// Bounds on the game's amounts as data may set them. Every sum the game makes of two of them (gold
// plus a kill bonus, gems plus an award, a balance less a price) stays exact in its 32-bit type:
// a troop cost of -2147483648 once passed the check and overflowed the gold at the first deploy.

#include <cstdint>

namespace cb {

inline constexpr double kMaxGold = 1e9;      // gold, prices, bonuses, gold per tick and the gold cap
inline constexpr double kMaxGems = 1e9;      // gem balances, prices and awards
inline constexpr double kMaxStrength = 1e9;  // lives, health, castle strength and damage
inline constexpr double kMaxCount = 1000;    // soldiers a wave or a summoning makes
inline constexpr double kMaxTally = 1e9;     // kills counted and kill targets

} // namespace cb
