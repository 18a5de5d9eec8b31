/*
 * Fills the "{ground}" placeholder in help wording with the name held by the scene's DeployGround,
 * and lets a GroundWording write its filled text once, at start.
 */
#include "campaign/deploy_ground.h"

#include "platform/core/reflection.h"
#include "platform/ui/graphics.h"

namespace cb {

void DeployGround::describe(Describer<DeployGround>& d) {
    d.field("groundName", &DeployGround::groundName, "what the deployment ground looks like, as help texts name it");
}

std::string DeployGround::fill(const World& world, std::string_view wording) {
    const DeployGround* ground = world.findObjectOfType<DeployGround>();
    // An absent component and an empty groundName both fall back to kDefaultName.
    std::string_view name = ground && !ground->groundName.empty() ? std::string_view(ground->groundName) : kDefaultName;
    std::string out;
    out.reserve(wording.size() + name.size());
    for (size_t at = 0;;) {
        size_t hit = wording.find(kPlaceholder, at);
        if (hit == std::string_view::npos) {
            out.append(wording.substr(at));
            return out;
        }
        out.append(wording.substr(at, hit - at)).append(name);
        // Continues behind the placeholder in the wording, so an inserted name is not itself
        // searched and the loop moves forward on every hit.
        at = hit + kPlaceholder.size();
    }
}

void GroundWording::describe(Describer<GroundWording>& d) {
    d.field("wording", &GroundWording::wording, "the text, with {ground} where the deployment ground is named");
}

void GroundWording::start() { setTextOf(object(), DeployGround::fill(world(), wording)); }

} // namespace cb
