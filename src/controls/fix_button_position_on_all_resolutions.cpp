#include "controls/fix_button_position_on_all_resolutions.h"

#include "platform/core/reflection.h"
#include "platform/ui/canvas.h"

#include <cmath>

namespace cb {

void fixButtonPositionOnAllResolutions::describe(Describer<fixButtonPositionOnAllResolutions>& d) {
    d.field("positionFix", &fixButtonPositionOnAllResolutions::positionFix, "the sideways shift applied at start, layout units")
        .field("initialPosition", &fixButtonPositionOnAllResolutions::initialPosition, "the element's local x before the shift");
}

float fixButtonPositionOnAllResolutions::shiftFor(float a, float x0) {
    // The thresholds are single-precision values, as the aspect is.
    const float away = x0 >= 0 ? 1.0f : -1.0f;  // with the sign of x0; 0 counts as positive
    const float toward = -away;
    if (!std::isfinite(a)) return 0;
    if (a > 1.6f && a <= 1.67f) return 0;
    if (a > 1.67f && a <= 1.78f) return away * (a - 1.67f) * 3.4f;
    if (a >= 1.5f && a <= 1.6f) return toward * (1.67f - a) * 3.0f;
    if (a >= 1.3f && a < 1.5f) return toward * (1.67f - a) * 5.2f;
    return 0;
}

float fixButtonPositionOnAllResolutions::xFromParentCentre(const RectTransform& rt, float parentWidth) {
    // Where the element's pivot stands along the parent's width, from the parent's centre.
    const float anchor = rt.anchorMin.x + (rt.anchorMax.x - rt.anchorMin.x) * rt.pivot.x;
    return (anchor - 0.5f) * parentWidth + rt.anchoredPosition.x;
}

void fixButtonPositionOnAllResolutions::start() { place(); }

void fixButtonPositionOnAllResolutions::screenChanged(const ScreenChange&) {
    // Back to where the element stood before its shift, then shifted for the new aspect.
    if (RectTransform* rt = object().getComponent<RectTransform>()) rt->anchoredPosition.x -= positionFix;
    else object().setLocalPosition({initialPosition, object().localPosition().y, object().localPosition().z});
    positionFix = 0;
    place();
}

void fixButtonPositionOnAllResolutions::place() {
    RectTransform* rt = object().getComponent<RectTransform>();
    float x0 = object().localPosition().x;
    if (rt) {
        // The parent's width in the element's layout units (its placement's pixels per unit).
        float parentWidth = 0;
        if (const SceneObject* parent = object().parent()) {
            const UiPlacement pp = placementOf(*parent);
            parentWidth = pp.unit.x != 0 ? pp.rect.width / pp.unit.x : 0;
        }
        x0 = xFromParentCentre(*rt, parentWidth);
    }
    initialPosition = x0;
    const Screen& screen = game().screen();
    const float a = screen.height > 0 ? static_cast<float>(screen.width) / static_cast<float>(screen.height) : 0.0f;
    positionFix = shiftFor(a, x0);
    // The shift is the same measured from the anchor as from the centre.
    if (rt) rt->anchoredPosition.x += positionFix;
    else object().setLocalPosition({x0 + positionFix, object().localPosition().y, object().localPosition().z});
}

} // namespace cb
