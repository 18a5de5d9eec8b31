#pragma once
// Lets the finger (or the mouse) drag an interface element about: each drag event over this
// element moves the chosen rectangle by the pointer's movement since the previous drag event.
// Which rectangle moves is chosen once at start: this element, its parent, its first child or the
// root of its hierarchy.

#include "platform/core/game.h"
#include "platform/ui/pointer_events.h"

#include <span>

namespace cb {

enum class DragObject { thisObject = 0, parentObject = 1, childObject = 2, rootObject = 3 };
std::span<const EnumName<DragObject>> enumNames(DragObject);

class dragUI : public Component, public DragHandler {
public:
    static constexpr const char* kKind = "dragUI";
    static void describe(Describer<dragUI>& d);

    DragObject dragObject = DragObject::thisObject;

    void start() override;
    void onDrag(const PointerEvent& e) override;

    SceneObject* dragTransform() const { return dragTransform_.get(); }

private:
    Ref<SceneObject> dragTransform_;  // the rectangle that moves
};

} // namespace cb
