#pragma once
// Desktop aids for the 3-D menus: a button lights up while the mouse pointer rests on it, and the
// arrow keys move a highlight over the buttons (Enter then taps the highlighted one, see
// menu_screen.h). The look is the button's own emission; nothing of the screen's behaviour
// depends on it. Buttons that a lock cover hides (something else is the first hit at their
// centre) are passed over by the arrows.
// Relies on: `MenuButtonLook` on each button with a MeshRenderer and a collider, a main camera.

#include "platform/core/game.h"

#include <vector>

namespace cb {

class MenuButtonLook : public Component {
public:
    static constexpr const char* kKind = "MenuButtonLook";
    static void describe(Describer<MenuButtonLook>& d);

    Color highlightEmission{0.35f, 0.3f, 0.12f, 1};  // added light while highlighted

    void awake() override;
    void setHighlighted(bool on);
    bool highlighted() const { return highlighted_; }

private:
    Color restingEmission_ = Color::clear();
    bool highlighted_ = false;
};

class MenuNavigator : public Component {
public:
    static constexpr const char* kKind = "MenuNavigator";
    static void describe(Describer<MenuNavigator>& d);

    // The scene's navigator, nullptr without one.
    static MenuNavigator* inScene(World& w);

    void update() override;
    // The screen point of the highlighted button's centre; nothing when none is highlighted.
    std::optional<Vec2> highlightPoint() const;
    SceneObject* highlighted() const { return highlighted_.get(); }

private:
    std::optional<Vec2> centreOnScreen(const SceneObject& o) const;
    // True when the first hit at the button's centre is the button itself.
    bool reachable(const SceneObject& o) const;
    void move(Vec2 direction);
    void show(SceneObject* o);

    Ref<SceneObject> highlighted_;
    Vec2 lastMouse_{-1, -1};
    std::vector<MenuButtonLook*> buttons_;  // reused every frame
};

} // namespace cb
