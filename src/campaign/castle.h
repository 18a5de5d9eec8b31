#pragma once
// One destructible castle part: its remaining strength, the extra reach attackers get at it, and
// the debris that takes its place when the strength runs out. Parts are tagged "Player Castle"
// or "Enemy Castle"; attackers subtract their damage rate from `lives`.

#include "platform/core/game.h"

namespace cb {

class Castle : public Component {
public:
    static constexpr const char* kKind = "Castle";
    static void describe(Describer<Castle>& d);

    float lives = 100;
    float size = 0;        // extra reach: attackers count as at the part within their stopping distance + size
    TemplateRef fracture;  // debris; may be empty

    void update() override;

    // Sum of `lives` above 0 over the active parts with the tag.
    static float strength(World& world, std::string_view tag);

private:
    bool broken_ = false;
};

} // namespace cb
