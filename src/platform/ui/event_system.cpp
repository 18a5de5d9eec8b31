// The event system: ray casts against the interface, pointer routing (mouse and touches), hover,
// presses, clicks and drags, and the focus of text input.

#include "platform/core/game.h"
#include "platform/ui/event_system.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"
#include "platform/ui/pointer_events.h"

#include <algorithm>
#include <array>

namespace cb {

namespace detail {
// The walk in visitElements begins at a canvas's root placement and derives each child's placement
// from its parent's, so parents must be placed before their children.
UiPlacement placeChild(const UiPlacement& parent, const SceneObject& o);
UiPlacement rootPlacement(const Canvas& canvas, const Screen& screen);
void applyGroup(GroupState& s, const CanvasGroup& g);
} // namespace detail

namespace {

// The first object from `from` upwards with an active, enabled component that implements H and
// takes this kind of event.
template <class H>
bool takes(const SceneObject& o, PointerEventKind kind) {
    // Looks at this object's own components only. The handler interfaces are separate bases beside
    // Component, so dynamic_cast finds them across the class. A component that implements H but
    // declines this kind is passed over, and a later one on the same object may still take it.
    for (auto& c : o.components()) {
        if (!c->isActiveAndEnabled()) continue;
        if (auto* h = dynamic_cast<H*>(c.get()); h && h->takesPointerEvent(kind)) return true;
    }
    return false;
}

// Climbing the parents lets a hit on a label inside a button find the button. The nearest taker
// wins and the climb stops there, so its ancestors don't get the event.
template <class H>
SceneObject* handlerFrom(SceneObject* from, PointerEventKind kind) {
    for (SceneObject* o = from; o; o = o->parent())
        if (o->activeInHierarchy() && takes<H>(*o, kind)) return o;
    return nullptr;
}

// Taking any one of the three drag kinds is enough to become the target. An object that takes only
// EndDrag therefore still keeps the whole drag from its ancestors, and sendTo simply finds no
// taker on it for the other two kinds.
SceneObject* dragTargetFrom(SceneObject* from) {
    for (SceneObject* o = from; o; o = o->parent())
        if (o->activeInHierarchy() &&
            (takes<BeginDragHandler>(*o, PointerEventKind::BeginDrag) || takes<DragHandler>(*o, PointerEventKind::Drag) ||
             takes<EndDragHandler>(*o, PointerEventKind::EndDrag)))
            return o;
    return nullptr;
}

// Calls every taker of the event on the object. Handlers may change the world (remove objects,
// switch them off): components are held by handle and checked again before each call.
template <class H, class F>
void sendTo(SceneObject* o, PointerEventKind kind, F&& call) {
    if (!o) return;
    // The takers are listed before the first call, so a component added by a handler doesn't get
    // this event, and the loop over components() is finished before a handler can change that
    // list.
    std::vector<Ref<Component>> takers;
    for (auto& c : o->components())
        if (c->isActiveAndEnabled())
            if (auto* h = dynamic_cast<H*>(c.get()); h && h->takesPointerEvent(kind)) takers.emplace_back(c.get());
    for (auto& r : takers) {
        Component* c = r.get();
        if (!c || !c->isActiveAndEnabled()) continue;
        // The cast can't give null here: only components that passed the same cast were put in the
        // list.
        call(*dynamic_cast<H*>(c));
    }
}

// The object passed in must not be null, since a handle whose object is gone also reads null and
// would match it.
bool contains(const std::vector<Ref<SceneObject>>& chain, const SceneObject* o) {
    return std::any_of(chain.begin(), chain.end(), [o](const Ref<SceneObject>& r) { return r.get() == o; });
}

// Graphics that are disabled or not raycast targets are skipped, so an object with only such
// graphics lets the pointer through to what lies behind it.
Graphic* raycastGraphic(const SceneObject& o) {
    for (auto& c : o.components())
        if (auto* g = dynamic_cast<Graphic*>(c.get()); g && g->enabled() && g->raycastTarget) return g;
    return nullptr;
}

void visitElements(SceneObject& o, const UiPlacement& placement, const GroupState& group, std::vector<UiElement>& out) {
    out.push_back({&o, placement.canvas, placement.rect, placement.unit, group});
    for (SceneObject* child : o.children()) {
        if (!child->activeSelfInLayout()) continue;
        GroupState g = group;
        if (auto* cg = detail::componentOf<CanvasGroup>(*child); cg && cg->enabled()) detail::applyGroup(g, *cg);
        visitElements(*child, detail::placeChild(placement, *child), g, out);
    }
}

} // namespace

struct EventSystem::Impl {
    static constexpr int kButtons = Input::kMouseButtons;

    // One button's or finger's press from down to up. The objects are held by handle because they
    // may be removed while the press lasts.
    struct Press {
        bool active = false;
        Ref<SceneObject> pressed, clickTarget, dragTarget;
        Vec2 pressPosition, lastDragPosition;
        bool dragging = false;
        // Set when the press found a click target, and cleared when a different object takes over
        // the drag. A drag on the pressed object itself leaves it set, so releasing over that
        // object still clicks.
        bool eligibleForClick = false;
    };

    struct Pointer {
        int id = -1;
        Vec2 position, lastPosition;
        bool seen = false;  // position known since an earlier frame
        Ref<SceneObject> hit;
        bool over = false;
        std::vector<Ref<SceneObject>> hover;  // the hit and its ancestors, nearest first
        // The mouse uses one slot per button; a finger uses slot 0 only.
        std::array<Press, kButtons> presses;
        bool present = false;  // touches: listed by the input this frame
    };

    Pointer mouse;
    std::vector<Pointer> fingers;
    Ref<InputField> focused;
    // A scene load asked for by a handler while routing waits until the routing has stopped, so
    // that no pointer state goes away under the router's feet.
    bool routing = false;
    // Doubles as the stop signal: route() tests it between steps and returns early once it is set.
    bool resetPending = false;

    // Drops presses, hover and fingers without sending Up, Exit or EndDrag. The mouse position is
    // kept so that the next move gives a true delta, and the focus is left alone.
    void reset() {
        Vec2 at = mouse.position;
        bool seen = mouse.seen;
        mouse = {};
        mouse.position = at;
        mouse.seen = seen;
        fingers.clear();
        resetPending = false;
    }
};

EventSystem::EventSystem(Game& game) : game_(game), impl_(std::make_unique<Impl>()) {}
EventSystem::~EventSystem() = default;

EventSystem& EventSystem::current() {
    EventSystem* es = of(Game::current());
    assert(es && "the game has no event system");
    return *es;
}

EventSystem* EventSystem::of(Game& game) { return game.service<EventSystem>(); }

// ---------------------------------------------------------------------------------------------
// Ray casts

void EventSystem::collectElements(std::vector<UiElement>& out) const {
    std::vector<Canvas*> canvases;
    game_.world().findObjectsOfType<Canvas>(canvases);
    // A canvas below another canvas is reached by the walk from the outer one. Keeping it here as
    // well would list its elements twice.
    std::erase_if(canvases, [](const Canvas* c) {
        for (const SceneObject* o = c->object().parent(); o; o = o->parent())
            if (detail::componentOf<Canvas>(*o)) return true;
        return false;
    });
    // Lower sortingOrder comes first and so lies further back. Canvases with equal order fall back
    // to the object's serial, which keeps the result the same from frame to frame.
    std::stable_sort(canvases.begin(), canvases.end(), [](const Canvas* a, const Canvas* b) {
        if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
        return a->object().serial() < b->object().serial();
    });
    const Screen& screen = game_.screen();
    for (Canvas* c : canvases)
        visitElements(c->object(), detail::rootPlacement(*c, screen), groupStateOf(c->object()), out);
}

std::vector<UiHit> EventSystem::raycastAll(Vec2 p) const {
    std::vector<UiElement> elements;
    collectElements(elements);
    std::vector<UiHit> hits;
    // The list runs back to front, so reading it in reverse gives the topmost first. With canvases
    // of sortingOrder 0 and 5, the elements of 5 are tested before those of 0, and within a canvas
    // children come before their parent.
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        if (!it->group.takesPointer || !it->rect.contains(p)) continue;
        if (Graphic* g = raycastGraphic(*it->object)) hits.push_back({it->object, g, it->rect});
    }
    return hits;
}

// Same test as raycastAll, ending at the first hit. Each call collects the elements anew, so it
// sees changes handlers made since the last cast.
UiHit EventSystem::raycastTop(Vec2 p) const {
    std::vector<UiElement> elements;
    collectElements(elements);
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        if (!it->group.takesPointer || !it->rect.contains(p)) continue;
        if (Graphic* g = raycastGraphic(*it->object)) return {it->object, g, it->rect};
    }
    return {};
}

// Answers from what the last move recorded and casts no ray. A negative id means the mouse; a
// finger that isn't tracked gives false.
bool EventSystem::isPointerOverElement(int fingerId) const {
    if (fingerId < 0) return impl_->mouse.over;
    for (auto& f : impl_->fingers)
        if (f.id == fingerId) return f.over;
    return false;
}

// The hover chains hold the hit's ancestors too, so a panel counts as hovered while the pointer is
// over one of its children.
bool EventSystem::isHovered(const SceneObject& o) const {
    if (contains(impl_->mouse.hover, &o)) return true;
    return std::any_of(impl_->fingers.begin(), impl_->fingers.end(), [&](const Impl::Pointer& f) { return contains(f.hover, &o); });
}

// Matches only the object chosen to receive the press, not the child that was hit or the
// ancestors. It turns false once a different object takes over the drag.
bool EventSystem::isPressed(const SceneObject& o) const {
    auto pressing = [&](const Impl::Pointer& p) {
        return std::any_of(p.presses.begin(), p.presses.end(), [&](const Impl::Press& pr) { return pr.active && pr.pressed.get() == &o; });
    };
    return pressing(impl_->mouse) || std::any_of(impl_->fingers.begin(), impl_->fingers.end(), pressing);
}

// A field that is switched off or not interactable reads as unfocused at once, though its handle
// stays until route() clears it.
InputField* EventSystem::focusedField() const {
    InputField* f = impl_->focused.get();
    return f && f->isActiveAndEnabled() && f->isInteractable() ? f : nullptr;
}

void EventSystem::focus(InputField& field) { impl_->focused = Ref<InputField>(&field); }
void EventSystem::clearFocus() { impl_->focused.reset(); }

// Unlike EventSystem::current(), the two free functions accept a game with no event system and
// answer false or an empty list.
bool isPointerOverElement(int fingerId) {
    EventSystem* es = EventSystem::of(Game::current());
    return es && es->isPointerOverElement(fingerId);
}

std::vector<UiHit> raycastAll(Vec2 screenPoint) {
    EventSystem* es = EventSystem::of(Game::current());
    return es ? es->raycastAll(screenPoint) : std::vector<UiHit>{};
}

// ---------------------------------------------------------------------------------------------
// Routing

namespace {

// Carries out single pointer steps for route(). A pointer must be moved first in a frame, because
// down, drag and up read the position and hit that move() stored.
struct Router {
    EventSystem& es;
    EventSystem::Impl& s;
    float threshold;

    PointerEvent event(const EventSystem::Impl::Pointer& p, PointerEventKind kind, int button, const EventSystem::Impl::Press* pr) const {
        PointerEvent e;
        e.kind = kind;
        // Fingers keep their own id; the mouse gets a negative one per button: button 0 gives -1,
        // button 1 gives -2, button 2 gives -3.
        e.pointerId = p.id >= 0 ? p.id : -1 - button;
        e.button = button;
        e.position = p.position;
        e.delta = p.position - p.lastPosition;
        e.hit = p.hit.get();
        if (pr) {
            e.pressPosition = pr->pressPosition;
            e.pressed = pr->pressed.get();
            e.dragging = pr->dragging;
        }
        return e;
    }

    void move(EventSystem::Impl::Pointer& p, Vec2 position) {
        // On the first sighting both positions are set equal, so the delta is zero and not a jump
        // from the origin.
        p.lastPosition = p.seen ? p.position : position;
        p.position = position;
        p.seen = true;
        UiHit h = es.raycastTop(position);
        p.hit = Ref<SceneObject>(h.object);
        p.over = h.object != nullptr;
        hover(p, h.object);
    }

    // Sends Exit and Enter only for the difference between the old and new chains. Going from a
    // button's label to its icon turns label, button, panel into icon, button, panel: the label
    // exits, the icon enters, and button and panel hear nothing. A null target exits everything.
    void hover(EventSystem::Impl::Pointer& p, SceneObject* target) {
        std::vector<Ref<SceneObject>> chain;
        for (SceneObject* o = target; o; o = o->parent()) chain.emplace_back(o);
        auto old = std::move(p.hover);
        // Stored before any handler runs, so isHovered() already gives the new state inside Exit
        // and Enter handlers.
        p.hover = chain;
        for (auto& r : old) {
            SceneObject* o = r.get();
            if (!o || contains(chain, o)) continue;
            PointerEvent e = event(p, PointerEventKind::Exit, 0, nullptr);
            sendTo<PointerExitHandler>(o, e.kind, [&](PointerExitHandler& h) { h.onPointerExit(e); });
        }
        for (auto& r : chain) {
            SceneObject* o = r.get();
            if (!o || contains(old, o)) continue;
            PointerEvent e = event(p, PointerEventKind::Enter, 0, nullptr);
            sendTo<PointerEnterHandler>(o, e.kind, [&](PointerEnterHandler& h) { h.onPointerEnter(e); });
        }
    }

    void down(EventSystem::Impl::Pointer& p, int button) {
        auto& pr = p.presses[static_cast<size_t>(button)];
        pr = {};
        pr.active = true;
        pr.pressPosition = pr.lastDragPosition = p.position;
        SceneObject* hit = p.hit.get();
        // A press anywhere but on the field being typed into ends the typing.
        if (InputField* f = s.focused.get()) {
            SceneObject& fo = f->object();
            if (!hit || !(hit == &fo || hit->isChildOf(fo))) es.clearFocus();
        }
        // A press on empty space stays active but has no targets, so its later drag and up send
        // nothing.
        if (!hit) return;
        // All targets are settled before the Down handler runs, so changes it makes to the scene
        // don't redirect this press.
        SceneObject* downTarget = handlerFrom<PointerDownHandler>(hit, PointerEventKind::Down);
        SceneObject* clickTarget = handlerFrom<PointerClickHandler>(hit, PointerEventKind::Click);
        // Falling back to the click target lets an object that takes only clicks still count as
        // pressed.
        pr.pressed = Ref<SceneObject>(downTarget ? downTarget : clickTarget);
        pr.clickTarget = Ref<SceneObject>(clickTarget);
        pr.eligibleForClick = clickTarget != nullptr;
        pr.dragTarget = Ref<SceneObject>(dragTargetFrom(hit));
        if (downTarget) {
            PointerEvent e = event(p, PointerEventKind::Down, button, &pr);
            sendTo<PointerDownHandler>(downTarget, e.kind, [&](PointerDownHandler& h) { h.onPointerDown(e); });
        }
    }

    void drag(EventSystem::Impl::Pointer& p, int button) {
        auto& pr = p.presses[static_cast<size_t>(button)];
        if (!pr.active) return;
        SceneObject* target = pr.dragTarget.get();
        if (!target) return;
        if (!pr.dragging) {
            // With a threshold of 5, a move of (3, 4) has length 5 and starts the drag; (3, 3),
            // about 4.24, doesn't.
            if ((p.position - pr.pressPosition).length() < threshold) return;
            pr.dragging = true;
            if (SceneObject* pressed = pr.pressed.get(); pressed && pressed != target) {
                // The drag belongs to something else: the press ends here, without a click.
                PointerEvent up = event(p, PointerEventKind::Up, button, &pr);
                sendTo<PointerUpHandler>(pressed, up.kind, [&](PointerUpHandler& h) { h.onPointerUp(up); });
                pr.pressed.reset();
                pr.eligibleForClick = false;
            }
            PointerEvent e = event(p, PointerEventKind::BeginDrag, button, &pr);
            // Covers the whole way since the press, not just this frame. The first Drag follows in
            // the same call with the same distance: pressed at (10, 10) and now at (16, 10), both
            // carry (6, 0).
            e.delta = p.position - pr.pressPosition;
            sendTo<BeginDragHandler>(target, e.kind, [&](BeginDragHandler& h) { h.onBeginDrag(e); });
            // The BeginDrag handler may have removed the target, so it is read from its handle
            // again.
            target = pr.dragTarget.get();
            if (!target || !pr.active) return;
        }
        // A pointer held still sends no Drag events.
        if (p.position == pr.lastDragPosition) return;
        PointerEvent e = event(p, PointerEventKind::Drag, button, &pr);
        e.delta = p.position - pr.lastDragPosition;
        pr.lastDragPosition = p.position;
        sendTo<DragHandler>(target, e.kind, [&](DragHandler& h) { h.onDrag(e); });
    }

    // Presses held on an object that has been switched off since (or whose takers were disabled)
    // end here: they would never get their up event.
    void cancelLost(EventSystem::Impl::Pointer& p) {
        for (size_t b = 0; b < p.presses.size(); ++b) {
            auto& pr = p.presses[b];
            SceneObject* pressed = pr.pressed.get();
            if (!pr.active || !pressed) continue;
            bool reachable = pressed->activeInHierarchy() &&
                             (takes<PointerUpHandler>(*pressed, PointerEventKind::Up) ||
                              takes<PointerDownHandler>(*pressed, PointerEventKind::Down) ||
                              takes<PointerClickHandler>(*pressed, PointerEventKind::Click));
            if (reachable) continue;
            // The slot is cleared before the handlers run and the event is built from the copy.
            // The press ends whole: no Up, Click or EndDrag follows the Cancel.
            EventSystem::Impl::Press done = pr;
            pr = {};
            PointerEvent e = event(p, PointerEventKind::Cancel, static_cast<int>(b), &done);
            std::vector<Ref<Component>> takers;
            // sendTo can't be used here, as it skips inactive and disabled components, which are
            // the very ones that need the Cancel.
            for (auto& c : pressed->components())
                if (dynamic_cast<PointerCancelHandler*>(c.get())) takers.emplace_back(c.get());
            for (auto& r : takers)
                if (Component* c = r.get()) dynamic_cast<PointerCancelHandler*>(c)->onPointerCancel(e);
        }
    }

    // Sends Up, then Click, then EndDrag, each only if it applies. Callers pass allowClick as
    // false for touches that were cancelled or lost.
    void up(EventSystem::Impl::Pointer& p, int button, bool allowClick) {
        auto& pr = p.presses[static_cast<size_t>(button)];
        if (!pr.active) return;
        // Work on a copy: a handler may press again or reset the routing (a scene change).
        EventSystem::Impl::Press done = pr;
        pr = {};
        if (SceneObject* pressed = done.pressed.get()) {
            PointerEvent e = event(p, PointerEventKind::Up, button, &done);
            sendTo<PointerUpHandler>(pressed, e.kind, [&](PointerUpHandler& h) { h.onPointerUp(e); });
        }
        if (allowClick && done.eligibleForClick) {
            SceneObject* hit = p.hit.get();
            // The click target is looked up again from what is under the pointer now. Pressing a
            // button's label and releasing on its icon still clicks the button; releasing outside
            // it doesn't.
            SceneObject* clickNow = hit ? handlerFrom<PointerClickHandler>(hit, PointerEventKind::Click) : nullptr;
            if (clickNow && clickNow == done.clickTarget.get()) {
                PointerEvent e = event(p, PointerEventKind::Click, button, &done);
                sendTo<PointerClickHandler>(clickNow, e.kind, [&](PointerClickHandler& h) { h.onPointerClick(e); });
            }
        }
        if (done.dragging)
            if (SceneObject* target = done.dragTarget.get()) {
                PointerEvent e = event(p, PointerEventKind::EndDrag, button, &done);
                sendTo<EndDragHandler>(target, e.kind, [&](EndDragHandler& h) { h.onEndDrag(e); });
            }
    }
};

} // namespace

void EventSystem::runPhase(FramePhase phase) {
    if (phase != FramePhase::AfterInput) return;
    // While this is set, sceneLoaded() only marks the reset as pending. It is carried out below,
    // when no router code holds references to pointers any more.
    impl_->routing = true;
    route();
    impl_->routing = false;
    if (impl_->resetPending) impl_->reset();
}

void EventSystem::route() {
    Input& in = game_.input();
    Router r{*this, *impl_, dragThreshold};
    auto stopped = [&] { return impl_->resetPending; };

    Impl::Pointer& mouse = impl_->mouse;
    mouse.id = -1;
    // Runs before any movement or new press, so lost presses are ended before this frame's input
    // is applied.
    r.cancelLost(mouse);
    for (auto& f : impl_->fingers) r.cancelLost(f);
    if (stopped()) return;

    // The mouse: hover follows it always; each button presses on its own.
    r.move(mouse, in.mousePosition());
    for (int b = 0; b < Impl::kButtons && !stopped(); ++b) {
        // The order down, drag, up lets a press and release within one frame still make a full
        // click. Drag also runs in the release frame, so the last movement arrives before Up.
        if (in.mouseButtonDown(b)) r.down(mouse, b);
        if (stopped()) return;
        if (in.mouseButton(b) || in.mouseButtonUp(b)) r.drag(mouse, b);
        if (stopped()) return;
        if (in.mouseButtonUp(b)) r.up(mouse, b, true);
    }

    // Touches, by finger id. A finger is over something from the frame it touches down through
    // the frame it is lifted in. Only this loop adds fingers, so indexes hold while it runs.
    for (auto& f : impl_->fingers) f.present = false;
    for (const Touch& t : in.touches()) {
        if (stopped()) return;
        auto it = std::find_if(impl_->fingers.begin(), impl_->fingers.end(), [&](const Impl::Pointer& f) { return f.id == t.fingerId; });
        if (it == impl_->fingers.end()) {
            // A touch first seen when it is already over has no press to end, so it isn't tracked.
            if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) continue;
            Impl::Pointer f;
            f.id = t.fingerId;
            impl_->fingers.push_back(std::move(f));
            // push_back may move the vector's storage, so the iterator is taken again.
            it = impl_->fingers.end() - 1;
        }
        Impl::Pointer& finger = *it;
        finger.present = true;
        r.move(finger, t.position);
        if (stopped()) return;
        if (t.phase == TouchPhase::Began) {
            r.up(finger, 0, false);  // a finger id reused without its lift being seen
            if (stopped()) return;
            r.down(finger, 0);
        } else {
            r.drag(finger, 0);
        }
        if (stopped()) return;
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
            r.up(finger, 0, t.phase == TouchPhase::Ended);
            if (stopped()) return;
            // Sends the Exit events but leaves the finger's over flag as it was, so
            // isPointerOverElement() still answers for the frame of the lift.
            r.hover(finger, nullptr);
        }
    }
    // Fingers the input no longer lists were lifted last frame (or lost): forget them.
    for (auto& f : impl_->fingers)
        if (!f.present && !stopped()) {
            r.up(f, 0, false);
            if (!stopped()) r.hover(f, nullptr);
        }
    if (stopped()) return;
    // Erasing shifts the remaining fingers, so it waits until the loops that hold references to
    // them are done.
    std::erase_if(impl_->fingers, [](const Impl::Pointer& f) { return !f.present; });

    // Typing goes to the focused field; a field that went away or stopped taking input loses it.
    if (impl_->focused && !focusedField()) clearFocus();
    // Comes after the pointer routing, so a focus change made by this frame's press or click
    // decides where its typing goes.
    if (InputField* f = focusedField()) f->takeTyping(in);
}

void EventSystem::layoutChanging(SceneLayout) {
    // A press held through a change of layout ends as a lift would end it, without a click, while
    // what it pressed is still there to hear it: a held pan button lets go, a dragged stick
    // springs back, and nothing of the other layout stays held behind the switch.
    Router r{*this, *impl_, dragThreshold};
    auto endAll = [&](Impl::Pointer& p) {
        for (int b = 0; b < Impl::kButtons && !impl_->resetPending; ++b) r.up(p, b, false);
    };
    endAll(impl_->mouse);
    for (size_t i = 0; i < impl_->fingers.size() && !impl_->resetPending; ++i) endAll(impl_->fingers[i]);
}

void EventSystem::sceneLoaded() {
    // The old scene's objects are gone: presses and hover start afresh. The focus stays only
    // when its field was kept across the load (its handle reads empty otherwise).
    if (impl_->routing) impl_->resetPending = true;
    else impl_->reset();
}

} // namespace cb
