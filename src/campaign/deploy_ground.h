#pragma once
// The words for the ground the player deploys on, as each level's scenery paints it ("white
// snow", "pale yellow sand"), so that help texts and refusal notices point at what the player
// sees rather than at one level's colour. The scenery's deployment ground cover carries
// `DeployGround`; texts that name the ground carry `GroundWording`, whose wording holds
// "{ground}" where the name goes.
// Relies on: one active `DeployGround` in the scene (the level's scenery; without one the name is
// kDefaultName), a Text on the object of each `GroundWording`.

#include "platform/core/game.h"

#include <string>
#include <string_view>

namespace cb {

class DeployGround : public Component {
public:
    static constexpr const char* kKind = "DeployGround";
    static void describe(Describer<DeployGround>& d);

    static constexpr std::string_view kPlaceholder = "{ground}";
    static constexpr std::string_view kDefaultName = "bright green ground";

    std::string groundName{kDefaultName};

    // `wording` with every "{ground}" replaced by the name of the active scenery's deployment
    // ground.
    static std::string fill(const World& world, std::string_view wording);
};

// Writes its wording, the ground named, into the text on its object when it starts (after the
// level's scenery has been chosen).
class GroundWording : public Component {
public:
    static constexpr const char* kKind = "GroundWording";
    static void describe(Describer<GroundWording>& d);

    std::string wording;

    void start() override;
};

} // namespace cb
