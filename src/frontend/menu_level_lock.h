#pragma once
// Level locks of the level select screen: level 1 is always open and level N+1 opens once level N
// has been won ("SavedLevel" + N = 1, read once when the screen starts). Each locked level's
// button hides behind its cover, which this component makes inactive once the level opens. A won
// level's button shows its mark (its child "Won mark", optional).
// Relies on: the 33 covers `level2Unlocked` ... `level34Unlocked` (scene data, each optional).

#include "platform/core/game.h"

#include <cstdint>
#include <string_view>

#define CB_LEVEL_COVERS(X) \
    X(2) \
    X(3) \
    X(4) \
    X(5) \
    X(6) \
    X(7) \
    X(8) \
    X(9) \
    X(10) \
    X(11) \
    X(12) \
    X(13) \
    X(14) \
    X(15) \
    X(16) \
    X(17) \
    X(18) \
    X(19) \
    X(20) \
    X(21) \
    X(22) \
    X(23) \
    X(24) \
    X(25) \
    X(26) \
    X(27) \
    X(28) \
    X(29) \
    X(30) \
    X(31) \
    X(32) \
    X(33) \
    X(34)

#define CB_LEVEL_FLAGS(X) \
    X(1) \
    X(2) \
    X(3) \
    X(4) \
    X(5) \
    X(6) \
    X(7) \
    X(8) \
    X(9) \
    X(10) \
    X(11) \
    X(12) \
    X(13) \
    X(14) \
    X(15) \
    X(16) \
    X(17) \
    X(18) \
    X(19) \
    X(20) \
    X(21) \
    X(22) \
    X(23) \
    X(24) \
    X(25) \
    X(26) \
    X(27) \
    X(28) \
    X(29) \
    X(30) \
    X(31) \
    X(32) \
    X(33) \
    X(34)

namespace cb {

class MenuLevelLock : public Component {
public:
    static constexpr const char* kKind = "MenuLevelLock";
    static void describe(Describer<MenuLevelLock>& d);

    // The covers of levels 2 ... 34, despite their names each the object that hides its level.
#define CB_LEVEL_COVER(n) Ref<SceneObject> level##n##Unlocked;
    CB_LEVEL_COVERS(CB_LEVEL_COVER)
#undef CB_LEVEL_COVER
    // Copies of "SavedLevel1" ... "SavedLevel34" taken at start (run-time).
#define CB_LEVEL_FLAG(n) int32_t levelReached##n = 0;
    CB_LEVEL_FLAGS(CB_LEVEL_FLAG)
#undef CB_LEVEL_FLAG

    void start() override;
    void update() override;

    // The cover of level n (2 ... 34), the flag of level n (1 ... 34).
    Ref<SceneObject>& cover(int n);
    int32_t& reached(int n);
    // The level whose cover `tapped` is; 0 when it is none of them.
    int levelCoveredBy(const SceneObject* tapped);

    // The child of a level button shown once its level has been won.
    static constexpr std::string_view kWonMark = "Won mark";
};

} // namespace cb
