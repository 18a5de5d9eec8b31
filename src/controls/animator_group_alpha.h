#pragma once
// Fades an interface element with its animator's state: the element's group alpha is 0 in the
// states named in `hiddenStates`, rises from 0 to 1 over one run of a state named in
// `fadeInStates`, and is 1 in every other state. The opening banner of the online battle waits
// unseen until its "start" trigger and then fades in. Reads layer 0 of the animator.
// Relies on: an Animator and a CanvasGroup on the same object.

#include "platform/core/game.h"

#include <string>
#include <vector>

namespace cb {

class AnimatorGroupAlpha : public Component {
public:
    static constexpr const char* kKind = "AnimatorGroupAlpha";
    static void describe(Describer<AnimatorGroupAlpha>& d);

    std::vector<std::string> hiddenStates;
    std::vector<std::string> fadeInStates;

    void start() override;
    void lateUpdate() override;

    // The alpha for a state at a normalised time (the rule above).
    float alphaFor(const std::string& state, float normalizedTime) const;
};

} // namespace cb
