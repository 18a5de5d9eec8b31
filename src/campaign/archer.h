#pragma once
// What the player sees of a campaign archer: the shared bow (battle/bow.h), its launch force
// growing with the distance to the aim point, which is the enemy the soldier is after, else the
// castle part it marches on. The fighting itself (reach, damage) is the soldier component's on the
// same object; arrows deal no damage.
// Relies on: an Animator and a Character on the same object; the `arrow` template carries an
// Arrow and a Rigidbody.

#include "battle/bow.h"

namespace cb {

class archer : public Bow {
public:
    static constexpr const char* kKind = "archer";
    static void describe(Describer<archer>& d);

    // The distance to the aim point of the last launch.
    float shootingForce() const { return shootingForce_; }

protected:
    std::optional<Vec3> launchForce() override;

private:
    float shootingForce_ = 0;
};

} // namespace cb
