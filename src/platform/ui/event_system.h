#pragma once
// The event system: ray casts against the interface and the routing of the pointer (mouse and
// touches) to elements at the start of every frame.

#include "platform/core/game.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphics.h"
#include "platform/ui/pointer_events.h"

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

class InputField;

// ---------------------------------------------------------------------------------------------
// The event system

// One element hit by a ray cast; pointers are valid within the current step only.
struct UiHit {
    SceneObject* object = nullptr;
    Graphic* graphic = nullptr;
    UiRect rect;
};

// One active object under a screen canvas, with what layout and groups make of it.
struct UiElement {
    SceneObject* object = nullptr;
    const Canvas* canvas = nullptr;
    UiRect rect;
    Vec2 unit{1, 1};
    GroupState group;
};

// Routes the pointer (mouse and touches) to interface elements at the start of every frame,
// right after input, so the frame's steps see this frame's presses, clicks and hover. Keeps the
// focus of the text input field being typed into.
class EventSystem final : public Service {
public:
    explicit EventSystem(Game& game);
    ~EventSystem() override;

    // The current game's event system (asserts when the game has none).
    static EventSystem& current();
    static EventSystem* of(Game& game);

    void runPhase(FramePhase phase) override;
    void sceneLoaded() override;
    void layoutChanging(SceneLayout next) override;

    // Every element under a screen point that takes pointer hits, topmost first.
    std::vector<UiHit> raycastAll(Vec2 screenPoint) const;
    UiHit raycastTop(Vec2 screenPoint) const;
    // Is the mouse pointer (fingerId -1) or that finger over an element that takes pointer hits,
    // as routed this frame. A finger counts through the frame it is lifted in.
    bool isPointerOverElement(int fingerId = -1) const;
    // Every active object of every screen canvas, back to front (for the renderer).
    void collectElements(std::vector<UiElement>& out) const;

    // Is a pointer over this object or one of its descendants; is a pointer holding it pressed.
    bool isHovered(const SceneObject& object) const;
    bool isPressed(const SceneObject& object) const;

    // The text input field that typed characters go to.
    InputField* focusedField() const;
    void focus(InputField& field);
    void clearFocus();

    // Pixels a pressed pointer moves before a drag starts.
    float dragThreshold = 5;

    struct Impl;  // the routing state, opaque

private:
    void route();
    Game& game_;
    std::unique_ptr<Impl> impl_;
};

bool isPointerOverElement(int fingerId = -1);
std::vector<UiHit> raycastAll(Vec2 screenPoint);


} // namespace cb
