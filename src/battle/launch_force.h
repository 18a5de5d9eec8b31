#pragma once
// The force that launches a shot arrow towards its aim point, in the archer's own axes (x right,
// y up, z forward): it grows with the distance to the aim point, and lifts more the higher the
// aim point stands above the archer.

#include "platform/core/math.h"

namespace cb {

// Launch force per unit of distance to the aim point (newtons per world unit): up and forward in
// the archer's own axes, and up per unit of height of the aim point above the archer.
struct ArrowLaunch {
    static constexpr float kLiftPerDistance = 12;
    static constexpr float kLiftPerHeight = 45;
    static constexpr float kForwardPerDistance = 55;
};

inline Vec3 arrowLaunchForce(Vec3 from, Vec3 aim) {
    const float d = distance(from, aim);
    return {0, ArrowLaunch::kLiftPerDistance * d + ArrowLaunch::kLiftPerHeight * (aim.y - from.y),
            ArrowLaunch::kForwardPerDistance * d};
}

} // namespace cb
