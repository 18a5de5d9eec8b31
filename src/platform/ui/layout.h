#pragma once
// Layout groups: line up an element's active children in a row or a column, in child order, so
// that buttons added at run time (a unit bar, a list) take their places without hand placement.
// Children keep their own sizes; the group sets their anchors and positions.

#include "platform/ui/canvas.h"

namespace cb {

enum class LayoutDirection { Horizontal, Vertical };
std::span<const EnumName<LayoutDirection>> enumNames(LayoutDirection);
enum class LayoutAlignment { Start, Center, End };
std::span<const EnumName<LayoutAlignment>> enumNames(LayoutAlignment);

class LayoutGroup final : public Component {
public:
    static constexpr const char* kKind = "LayoutGroup";
    static void describe(Describer<LayoutGroup>& d);

    LayoutDirection direction = LayoutDirection::Horizontal;
    LayoutAlignment alignment = LayoutAlignment::Start;  // where the row sits along its direction
    float spacing = 8;   // canvas units between children
    float padding = 0;   // canvas units before the first child (Start) or after the last (End)

    void start() override { arrange(); }
    // After the frame steps, so that children added during them are placed before the
    // interface pass, the next frame's pointer routing and the draw.
    void lateUpdate() override { arrange(); }
    void arrange();
};


} // namespace cb
