#pragma once
// Short notices in the battle's panel: when the player's castle starts losing strength (again
// after a quiet while) and when the bomb's charge becomes full. Each shows for `showSeconds` of
// game time; a later notice replaces an earlier one.
// Relies on: a Text on its object, the mission component and the battle commander of the scene
// (each optional).

#include "platform/core/game.h"

namespace cb {

class BattleNotices : public Component {
public:
    static constexpr const char* kKind = "BattleNotices";
    static void describe(Describer<BattleNotices>& d);

    std::string attackMessage = "Your castle is under attack!";
    std::string bombMessage = "The bomb is ready!";
    float showSeconds = 2.5f;          // game time a notice stays
    float attackQuietSeconds = 12;     // an attack is announced again after this long without damage

    void start() override;
    void update() override;

    // Run-time, for tests and dumps
    const std::string& shown() const { return shown_; }

private:
    void show(const std::string& message);
    float lastStrength_ = -1;
    float sinceDamage_ = 1e9f;
    float left_ = 0;
    bool bombWasReady_ = false;
    std::string shown_;
};

} // namespace cb
