#pragma once
// Timed removal, which battle scenes and templates of both battles put on short-lived objects.

#include "platform/core/game.h"

namespace cb {

// Removes its object `lifeTime` seconds of game time after it is first enabled.
class TimedRemoval : public Component {
public:
    static constexpr const char* kKind = "Delete_Timer_CS";
    static void describe(Describer<TimedRemoval>& d);
    float lifeTime = 2;
    void start() override { world().destroy(object(), lifeTime); }
};

} // namespace cb
