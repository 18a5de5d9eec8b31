/*
 * Ties the battle screen's scene objects to named fields and supplies the small helpers that
 * change them. describe registers the references under their field names, and awake then puts the
 * notices and the results panel into their hidden starting state. The free functions take a
 * reference, resolve it on each call and do nothing when the object or its component is missing,
 * so a scene may leave out an optional element and callers need no checks of their own.
 */
#include "online/game_ui.h"

#include "platform/core/reflection.h"
#include "platform/ui/graphics.h"

namespace cb {

void GameUI::describe(Describer<GameUI>& d) {
    d.field("leftCastleStrengthText", &GameUI::leftCastleStrengthText, "own castle strength number")
        .field("rightCastleStrengthText", &GameUI::rightCastleStrengthText, "opponent's castle strength number")
        .field("leftCastleStrengthBar", &GameUI::leftCastleStrengthBar, "own castle strength bar (filled image)")
        .field("rightCastleStrengthBar", &GameUI::rightCastleStrengthBar, "opponent's castle strength bar (filled image)")
        .field("battleResultPanel", &GameUI::battleResultPanel, "results panel (with an image)")
        .field("battleResultTitle", &GameUI::battleResultTitle, "result title text")
        .field("battleResultDuration", &GameUI::battleResultDuration, "results: duration")
        .field("battleResultKilledEnemies", &GameUI::battleResultKilledEnemies, "results: enemies killed")
        .field("battleResultKilledAllies", &GameUI::battleResultKilledAllies, "results: allies lost")
        .field("gamePanel", &GameUI::gamePanel, "in-battle HUD, hidden at the end")
        .field("selectionModeLabel", &GameUI::selectionModeLabel, "label flashed in selection mode")
        .field("goldWarning", &GameUI::goldWarning, "not-enough-gold notice")
        .field("wrongSideWarnings", &GameUI::wrongSideWarnings, "wrong-half notices: 1 for a castle at negative x, 0 for positive")
        .field("characterList", &GameUI::characterList, "parent of the unit buttons")
        .field("killList", &GameUI::killList, "parent of the kill notices")
        .field("killLabel", &GameUI::killLabel, "kill notice template")
        .field("button", &GameUI::button, "unit button template")
        .field("goldBar", &GameUI::goldBar, "gold bar (filled image)")
        .field("goldText", &GameUI::goldText, "gold number")
        .field("selectionBox", &GameUI::selectionBox, "box-selection rectangle")
        .field("selectionCanvas", &GameUI::selectionCanvas, "the rectangle's canvas")
        .field("selectionButton", &GameUI::selectionButton, "selection-mode toggle")
        .field("boxSelectTarget", &GameUI::boxSelectTarget, "move marker")
        .field("bombLoadingBar", &GameUI::bombLoadingBar, "bomb charge bar (filled image)")
        .field("bombButton", &GameUI::bombButton, "bomb button")
        .field("bombRange", &GameUI::bombRange, "bomb marker with a spot light")
        .field("reconnectingNotice", &GameUI::reconnectingNotice, "shown while the connection comes back");
}

// Hides what must appear only on an event, whatever state the scene was saved in. gamePanel is not
// touched here, so it keeps its saved state.
void GameUI::awake() {
    setShown(goldWarning, false);
    setShown(battleResultPanel, false);
    setShown(selectionModeLabel, false);
    setShown(bombRange, false);
    // The list may be empty or hold empty references; setShown skips those.
    for (auto& w : wrongSideWarnings) setShown(w, false);
    setShown(reconnectingNotice, false);
}

// Text on the object itself wins. Otherwise a text found among its children is used, so the
// reference may point at a parent such as a button or panel.
void setText(const Ref<SceneObject>& o, std::string text) {
    SceneObject* obj = o.get();
    if (!obj) return;
    Text* t = obj->getComponent<Text>();
    if (!t) t = obj->getComponentInChildren<Text>(true);
    if (t) t->setText(std::move(text));
}

// Looks only at the object itself, unlike setText, so the reference must name the object that
// carries the Image. The value is passed on without scaling or limiting: a caller showing 250 of
// 1000 divides first and passes 0.25.
void setFill(const Ref<SceneObject>& o, float fill) {
    if (SceneObject* obj = o.get())
        if (Image* i = obj->getComponent<Image>()) i->setFillAmount(fill);
}

void setImageColor(const Ref<SceneObject>& o, Color c) {
    if (SceneObject* obj = o.get())
        if (Image* i = obj->getComponent<Image>()) i->setColor(c);
}

// White stands for "no image" as well as for a white one, so a caller cannot tell the two apart
// from the result.
Color imageColor(const Ref<SceneObject>& o) {
    if (SceneObject* obj = o.get())
        if (Image* i = obj->getComponent<Image>()) return i->color;
    return Color::white();
}

void setShown(const Ref<SceneObject>& o, bool on) {
    if (SceneObject* obj = o.get()) obj->setActive(on);
}

// Reads the object's own active flag; an empty reference counts as not shown.
bool shown(const Ref<SceneObject>& o) {
    SceneObject* obj = o.get();
    return obj && obj->activeSelf();
}

} // namespace cb
