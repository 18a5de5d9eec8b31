/*
 * Moves a rectangle by the pointer's drag. start() resolves dragObject once into dragTransform_,
 * so a change to dragObject after that does not retarget the drag. onDrag then turns each pixel
 * delta into layout units and adds it to the anchored position.
 */
#include "controls/drag_ui.h"

#include "platform/core/reflection.h"
#include "platform/ui/canvas.h"

#include <cmath>

namespace cb {

namespace {
constexpr EnumName<DragObject> kDragObjectNames[] = {{DragObject::thisObject, "thisObject"},
                                                     {DragObject::parentObject, "parentObject"},
                                                     {DragObject::childObject, "childObject"},
                                                     {DragObject::rootObject, "rootObject"}};
} // namespace

std::span<const EnumName<DragObject>> enumNames(DragObject) { return kDragObjectNames; }

void dragUI::describe(Describer<dragUI>& d) {
    d.field("dragObject", &dragUI::dragObject, "the rectangle moved: thisObject, parentObject, childObject or rootObject");
}

void dragUI::start() {
    SceneObject* target = &object();
    switch (dragObject) {
    case DragObject::thisObject: break;
    case DragObject::parentObject: target = object().parent(); break;
    case DragObject::childObject: target = object().child(0); break;
    case DragObject::rootObject:
        while (target->parent()) target = target->parent();
        break;
    }
    // A null target becomes an empty reference, which onDrag checks for before it moves anything.
    dragTransform_ = target ? target->ref() : Ref<SceneObject>();
}

void dragUI::onDrag(const PointerEvent& e) {
    SceneObject* target = dragTransform_.get();
    if (!target) return;
    RectTransform* rt = target->getComponent<RectTransform>();
    if (!rt) return;
    // The pointer moves in screen pixels; the rectangle's position is in its parent's canvas units.
    SceneObject* parent = target->parent();
    // A root has no parent to measure in, so its own placement supplies the pixels per unit.
    const Vec2 unit = parent ? placementOf(*parent).unit : placementOf(*target).unit;
    // Written as a negated test so that a NaN unit is refused along with zero, which would divide
    // badly below. With 2 pixels per unit, a 30 pixel drag moves the rectangle 15 units.
    if (!(unit.x > 0 && unit.y > 0) || !std::isfinite(e.delta.x) || !std::isfinite(e.delta.y)) return;
    rt->anchoredPosition = rt->anchoredPosition + Vec2{e.delta.x / unit.x, e.delta.y / unit.y};
}

} // namespace cb
