/*
 * Keeps the strength of one castle part and replaces the part with debris when it runs out. Damage
 * is only a change to `lives`; the next update() notices it, while strength() adds up the parts of
 * one side by tag.
 */
#include "campaign/castle.h"
#include "common/amounts.h"
#include "platform/core/reflection.h"

namespace cb {

void Castle::describe(Describer<Castle>& d) {
    d.field("lives", &Castle::lives, "remaining strength")
        .within(-kMaxStrength, kMaxStrength)
        .field("size", &Castle::size, "extra reach for attackers, in world units")
        .field("fracture", &Castle::fracture, "debris put in the part's place");
}

void Castle::update() {
    // broken_ keeps a further update from placing the debris twice.
    if (lives > 0 || broken_) return;
    lives = 0;
    broken_ = true;
    if (fracture) {
        // Gates and the part named "1" are modelled upright whatever their turn; their debris
        // keeps no rotation.
        const std::string& n = object().name();
        Quat turn = Quat::identity();
        // Only the turn about the vertical axis is kept; any tilt is dropped.
        if (n != "Castle gate" && n != "1") turn = Quat::euler(0, object().rotation().eulerAngles().y, 0);
        instantiate(fracture, object().position(), turn);
    }
    world().destroy(object());
}

float Castle::strength(World& world, std::string_view tag) {
    float sum = 0;
    world.forEachWithTag(tag, [&](SceneObject& o) {
        // Overkill must not eat into other parts: lives of 40 and -5 sum to 40.
        if (auto* c = o.getComponent<Castle>(); c && c->lives > 0) sum += c->lives;
    });
    return sum;
}

} // namespace cb
