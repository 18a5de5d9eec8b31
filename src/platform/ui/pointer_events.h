#pragma once
// Pointer events and the handler interfaces that interface components implement to take them.

#include "platform/core/math.h"
#include "platform/core/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cb {

// ---------------------------------------------------------------------------------------------
// Pointer events

enum class PointerEventKind { Enter, Exit, Down, Up, Click, BeginDrag, Drag, EndDrag, Cancel };

struct PointerEvent {
    PointerEventKind kind = PointerEventKind::Down;
    // -1, -2, -3: the mouse's left, right, middle button (-1 also for moving the mouse);
    // a finger id (0 and up) for a touch.
    int pointerId = -1;
    int button = 0;       // 0 left (and every touch), 1 right, 2 middle
    Vec2 position;        // screen pixels
    // Drag: movement since the previous drag event of this press (the first one, and the begin
    // event: since the press). Other events: movement since the previous frame.
    Vec2 delta;
    Vec2 pressPosition;
    SceneObject* hit = nullptr;      // topmost element under the pointer now, if any
    SceneObject* pressed = nullptr;  // the object that took this press, if any
    bool dragging = false;
    bool isTouch() const { return pointerId >= 0; }
};

// Components that want pointer events implement these. An event goes to the topmost element
// under the pointer (the topmost raycast target) or, when nothing on that element takes the
// event, to the nearest object above it that does; every active, enabled component there that
// implements the handler gets it.
//
// Hover: a pointer is over the topmost element under it and every object above that one; each
// object it comes over gets an enter event, each one it leaves an exit event.
//
// Presses: the object that takes the down event (or, when none does, the one that takes clicks)
// gets the up event wherever the pointer is let go. A click follows when the pointer is let go
// over the same object that would take clicks at the press. Drags start once the pointer has
// moved EventSystem::dragThreshold pixels from where it was pressed and go to the nearest object
// that takes drags; a drag that goes to another object than the one pressed ends that press
// without a click (a list dragged from one of its buttons does not press the button).
class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    // A handler may decline kinds of events it implements (it is then passed over).
    virtual bool takesPointerEvent(PointerEventKind) const { return true; }
};
class PointerEnterHandler : public virtual PointerHandler {
public:
    virtual void onPointerEnter(const PointerEvent& e) = 0;
};
class PointerExitHandler : public virtual PointerHandler {
public:
    virtual void onPointerExit(const PointerEvent& e) = 0;
};
class PointerDownHandler : public virtual PointerHandler {
public:
    virtual void onPointerDown(const PointerEvent& e) = 0;
};
class PointerUpHandler : public virtual PointerHandler {
public:
    virtual void onPointerUp(const PointerEvent& e) = 0;
};
class PointerClickHandler : public virtual PointerHandler {
public:
    virtual void onPointerClick(const PointerEvent& e) = 0;
};
class BeginDragHandler : public virtual PointerHandler {
public:
    virtual void onBeginDrag(const PointerEvent& e) = 0;
};
class DragHandler : public virtual PointerHandler {
public:
    virtual void onDrag(const PointerEvent& e) = 0;
};
class EndDragHandler : public virtual PointerHandler {
public:
    virtual void onEndDrag(const PointerEvent& e) = 0;
};
// A press whose object was switched off (or whose taker was disabled) while held ends without an
// up event; takers of the press hear of it here, although their object is inactive, so that
// nothing stays held (a joystick's axes, say). Sent at the start of the next frame's routing.
class PointerCancelHandler : public virtual PointerHandler {
public:
    virtual void onPointerCancel(const PointerEvent& e) = 0;
};


} // namespace cb
