#pragma once
// The online archer, on both devices: the shared bow (battle/bow.h) shooting a local (not
// networked) arrow with its unit's `arrowForce`, which on the client side comes from the stream,
// so both devices launch alike. Arrows are cosmetic; `Unit` deals the damage.
// Relies on: a Unit and an Animator on the same object; the arrow template has a Rigidbody.

#include "battle/bow.h"

namespace cb {

class Archer : public Bow {
public:
    static constexpr const char* kKind = "Archer";
    static void describe(Describer<Archer>& d);

protected:
    std::optional<Vec3> launchForce() override;
};

} // namespace cb
