/*
 * Places the active children of a layout group one after another along its direction. arrange()
 * first sums their sizes, derives the starting offset from that total and the alignment, then
 * walks the children again to position them. It runs at start and on every late update, so
 * positions set by hand on those children do not last.
 */
#include "platform/ui/layout.h"
#include "platform/core/reflection.h"

#include <array>

namespace cb {

std::span<const EnumName<LayoutDirection>> enumNames(LayoutDirection) {
    // Static, because the returned span points into it.
    static constexpr std::array<EnumName<LayoutDirection>, 2> names{{{LayoutDirection::Horizontal, "Horizontal"},
                                                                      {LayoutDirection::Vertical, "Vertical"}}};
    return names;
}

std::span<const EnumName<LayoutAlignment>> enumNames(LayoutAlignment) {
    static constexpr std::array<EnumName<LayoutAlignment>, 3> names{
        {{LayoutAlignment::Start, "Start"}, {LayoutAlignment::Center, "Center"}, {LayoutAlignment::End, "End"}}};
    return names;
}

void LayoutGroup::describe(Describer<LayoutGroup>& d) {
    d.field("direction", &LayoutGroup::direction, "Horizontal: left to right; Vertical: top to bottom")
        .field("alignment", &LayoutGroup::alignment, "where the line of children sits")
        .field("spacing", &LayoutGroup::spacing, "canvas units between children")
        .field("padding", &LayoutGroup::padding, "canvas units at the aligned end");
}

void LayoutGroup::arrange() {
    auto* own = object().getComponent<RectTransform>();
    if (!own) return;
    const bool horizontal = direction == LayoutDirection::Horizontal;
    // Sizes come from sizeDelta, for the group and its children alike, not from the rectangles
    // worked out on screen.
    const float extent = horizontal ? own->sizeDelta.x : own->sizeDelta.y;

    float total = 0;
    int count = 0;
    for (SceneObject* child : object().children()) {
        auto* rt = child->getComponent<RectTransform>();
        // The placing loop must skip exactly the same children, or the total no longer matches
        // what is placed.
        if (!rt || !child->activeSelfInLayout()) continue;
        total += horizontal ? rt->sizeDelta.x : rt->sizeDelta.y;
        ++count;
    }
    if (count == 0) return;
    // One gap fewer than children: three of 100 with spacing 8 make 316.
    total += spacing * static_cast<float>(count - 1);

    float at = padding;  // from the start edge (left, or top)
    // For that 316 in an extent of 400, Center starts at 42 and ignores padding; End with padding
    // 10 starts at 74. A line longer than the group gives a negative start when centred.
    if (alignment == LayoutAlignment::Center) at = (extent - total) * 0.5f;
    else if (alignment == LayoutAlignment::End) at = extent - total - padding;

    for (SceneObject* child : object().children()) {
        auto* rt = child->getComponent<RectTransform>();
        if (!rt || !child->activeSelfInLayout()) continue;
        float size = horizontal ? rt->sizeDelta.x : rt->sizeDelta.y;
        if (horizontal) {
            // Anchor and pivot both sit at the middle of the left edge, so the position is simply
            // the distance between the two left edges.
            rt->anchorMin = rt->anchorMax = {0, 0.5f};
            rt->pivot = {0, 0.5f};
            rt->anchoredPosition = {at, 0};
        } else {
            rt->anchorMin = rt->anchorMax = {0.5f, 1};
            rt->pivot = {0.5f, 1};
            // Positions count upwards from the top anchor, so going down the column is negative.
            rt->anchoredPosition = {0, -at};
        }
        at += size + spacing;
    }
}


} // namespace cb
