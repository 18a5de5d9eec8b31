#pragma once
// The online archer, on both devices: once per loop of the attack animation it shoots a local
// (not networked) arrow with its unit's `arrowForce`, which on the client side comes from the
// stream, so both devices launch alike. Arrows are cosmetic; `Unit` deals the damage.
// Relies on: a Unit and an Animator on the same object; the arrow template has a Rigidbody.

#include "platform/core/game.h"

namespace cb {

class Animator;

class Archer : public Component {
public:
    static constexpr const char* kKind = "Archer";
    static void describe(Describer<Archer>& d);

    static constexpr float kDrawnFrom = 0.25f;
    static constexpr float kShootFrom = 0.95f;
    static constexpr float kShotLock = 0.5f;

    TemplateRef arrow;
    Ref<SceneObject> arrowSpawner;
    Ref<SceneObject> animationArrow;
    bool shooting = false;
    bool addArrowForce = false;
    Ref<SceneObject> newArrow;
    Ref<Animator> animator;

    void start() override;
    void update() override;
    void lateUpdate() override;

private:
    Sequence shot();
};

} // namespace cb
