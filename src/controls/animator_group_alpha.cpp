/*
 * Carries the animator's current state over to the element's group alpha, once at start and then
 * in each late update, with alphaFor alone deciding the value.
 */
#include "controls/animator_group_alpha.h"

#include "platform/core/reflection.h"
#include "platform/ui/canvas.h"
#include "platform/world/animation.h"

#include <algorithm>

namespace cb {

void AnimatorGroupAlpha::describe(Describer<AnimatorGroupAlpha>& d) {
    d.field("hiddenStates", &AnimatorGroupAlpha::hiddenStates, "states in which the element is unseen (alpha 0)")
        .field("fadeInStates", &AnimatorGroupAlpha::fadeInStates, "states over whose run the element fades in");
}

float AnimatorGroupAlpha::alphaFor(const std::string& state, float normalizedTime) const {
    // Tested first, so a state named in both lists stays unseen.
    if (std::find(hiddenStates.begin(), hiddenStates.end(), state) != hiddenStates.end()) return 0;
    // The clamp matters once a run is over: a normalised time of 1.7 gives 1.
    if (std::find(fadeInStates.begin(), fadeInStates.end(), state) != fadeInStates.end())
        return std::clamp(normalizedTime, 0.0f, 1.0f);
    return 1;
}

void AnimatorGroupAlpha::start() { lateUpdate(); }

void AnimatorGroupAlpha::lateUpdate() {
    const Animator* a = object().getComponent<Animator>();
    CanvasGroup* g = object().getComponent<CanvasGroup>();
    if (!a || !g) return;
    const float alpha = alphaFor(a->currentState(), a->normalizedTime());
    // Writes the group only when the value changes, so a settled state costs nothing.
    if (g->alpha != alpha) g->setAlpha(alpha);
}

} // namespace cb
