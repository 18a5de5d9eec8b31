/*
 * Keeps one menu button highlighted and lets the pointer or the arrow keys move that highlight. An
 * update gathers the buttons, lets a moved pointer choose, then the arrows, and ends by passing
 * the result through show, which brings the buttons' looks in line with highlighted_. Pointer and
 * arrows both test with a ray through a screen point, so a button behind another collider isn't
 * chosen.
 */
#include "frontend/menu_navigator.h"
#include "platform/core/reflection.h"

#include "platform/core/device.h"
#include "platform/world/camera.h"
#include "platform/world/effects.h"
#include "platform/world/physics.h"

#include <cmath>
#include <limits>

namespace cb {

void MenuButtonLook::describe(Describer<MenuButtonLook>& d) {
    d.field("highlightEmission", &MenuButtonLook::highlightEmission, "light added to the button while highlighted");
}

void MenuButtonLook::awake() {
    // setHighlighted adds to this saved value, not to the current one, so repeated highlights
    // don't pile up light.
    if (auto* r = object().getComponent<MeshRenderer>()) restingEmission_ = r->material.emission;
}

void MenuButtonLook::setHighlighted(bool on) {
    // show runs at the end of each update, so an unchanged state must cost nothing here.
    if (on == highlighted_) return;
    highlighted_ = on;
    if (auto* r = object().getComponent<MeshRenderer>()) {
        const Color& h = highlightEmission;
        r->material.emission = on ? Color{restingEmission_.r + h.r, restingEmission_.g + h.g, restingEmission_.b + h.b, 1}
                                  : restingEmission_;
    }
}

void MenuNavigator::describe(Describer<MenuNavigator>&) {}

MenuNavigator* MenuNavigator::inScene(World& w) { return w.findObjectOfType<MenuNavigator>(); }

std::optional<Vec2> MenuNavigator::centreOnScreen(const SceneObject& o) const {
    Camera* cam = Camera::mainOf(game());
    if (!cam) return std::nullopt;
    Vec3 centre = o.position();
    if (auto* c = o.getComponent<Collider>()) centre = c->bounds().center();
    Vec3 s = cam->worldToScreenPoint(centre);
    // A point at or behind the camera has no usable place on the screen.
    if (s.z <= 0) return std::nullopt;
    return Vec2{s.x, s.y};
}

bool MenuNavigator::reachable(const SceneObject& o) const {
    auto p = centreOnScreen(o);
    if (!p) return false;
    auto r = rayThroughScreen(*p);
    if (!r) return false;
    auto hit = raycast(*r);
    return hit && hit->object == &o;
}

std::optional<Vec2> MenuNavigator::highlightPoint() const {
    SceneObject* o = highlighted_.get();
    if (!o || !o->activeInHierarchy()) return std::nullopt;
    return centreOnScreen(*o);
}

void MenuNavigator::show(SceneObject* o) {
    highlighted_ = o ? o->ref() : Ref<SceneObject>();
    for (MenuButtonLook* b : buttons_) b->setHighlighted(&b->object() == o);
}

void MenuNavigator::move(Vec2 dir) {
    SceneObject* from = highlighted_.get();
    std::optional<Vec2> origin = from ? centreOnScreen(*from) : std::nullopt;
    // The nearest button within 30 degrees or so of the direction (the same row or column of a
    // grid); failing that, the nearest one on that side at all.
    SceneObject* best[2] = {nullptr, nullptr};
    float bestScore[2] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    for (MenuButtonLook* b : buttons_) {
        SceneObject& o = b->object();
        if (&o == from || !reachable(o)) continue;
        auto p = centreOnScreen(o);
        if (!p) continue;
        float score;
        int tier = 0;
        // Without an origin the direction is ignored and x - y ranks the buttons. As y grows
        // upwards, (100, 500) scores -400 and beats (300, 500) with -200.
        if (origin) {
            Vec2 d = *p - *origin;
            float along = d.x * dir.x + d.y * dir.y;
            float across = std::abs(d.x * dir.y - d.y * dir.x);
            // Drops buttons behind the origin or level with it.
            if (along <= 1) continue;
            score = along + 2 * across;
            // Pressing right, a button 100 along and 40 across scores 180 in tier 0, as 40 <= 50.
            // One 60 along and 50 across scores 160 but falls in tier 1, so the first wins.
            tier = across <= 0.5f * along ? 0 : 1;
        } else {
            // Nothing highlighted yet: start at the top-left button.
            score = p->x - p->y;
        }
        if (score < bestScore[tier]) {
            bestScore[tier] = score;
            best[tier] = &o;
        }
    }
    // With no candidate on that side the highlight stays where it is.
    if (SceneObject* pick = best[0] ? best[0] : best[1]) show(pick);
}

void MenuNavigator::update() {
    buttons_.clear();
    world().findObjectsOfType(buttons_);
    Input& in = game().input();

    // The pointer's look: whatever button it rests on, once it has moved (a keyboard highlight
    // stays while the mouse keeps still). Touch layouts have no pointer that rests.
    Vec2 mouse = in.mousePosition();
    // lastMouse_ starts at (-1, -1), so a pointer resting on the screen counts as moved in the
    // first frame.
    if (!device::touchLayout() && (mouse.x != lastMouse_.x || mouse.y != lastMouse_.y)) {
        lastMouse_ = mouse;
        SceneObject* over = nullptr;
        if (auto r = rayThroughScreen(mouse)) {
            if (auto hit = raycast(*r); hit && hit->object && hit->object->getComponent<MenuButtonLook>()) over = hit->object;
        }
        // A pointer moved onto anything but a button clears the highlight.
        show(over);
    }

    static constexpr struct {
        const char* key;
        Vec2 dir;
    } kArrows[] = {{"left", {-1, 0}}, {"right", {1, 0}}, {"up", {0, 1}}, {"down", {0, -1}}};
    for (auto& a : kArrows)
        if (in.keyDown(a.key)) move(a.dir);
    // A highlight whose button went away or got covered is dropped.
    if (SceneObject* h = highlighted_.get(); h && !h->activeInHierarchy()) show(nullptr);
    else show(highlighted_.get());
}

} // namespace cb
