#pragma once
// The online battle's HUD references, set in the scene: the strength numbers and bars (the left
// ones always stand for this device's castle), the results panel, the in-battle panel, the gold,
// the unit buttons, the notices, the selection box and the bomb's bar, button and marker. It
// hides the notices, the results panel and the bomb marker when it is made. The connection notice
// (`reconnectingNotice`) is BattleHold's: it shows it while a player's connection is down.

#include "platform/core/game.h"

#include <vector>

namespace cb {

class GameUI : public Component {
public:
    static constexpr const char* kKind = "GameUI";
    static void describe(Describer<GameUI>& d);

    Ref<SceneObject> leftCastleStrengthText, rightCastleStrengthText;
    Ref<SceneObject> leftCastleStrengthBar, rightCastleStrengthBar;
    Ref<SceneObject> battleResultPanel, battleResultTitle;
    Ref<SceneObject> battleResultDuration, battleResultKilledEnemies, battleResultKilledAllies;
    Ref<SceneObject> gamePanel;
    Ref<SceneObject> selectionModeLabel;
    Ref<SceneObject> goldWarning;
    std::vector<Ref<SceneObject>> wrongSideWarnings;
    Ref<SceneObject> characterList;
    Ref<SceneObject> killList;
    TemplateRef killLabel;
    TemplateRef button;
    Ref<SceneObject> goldBar, goldText;
    Ref<SceneObject> selectionBox, selectionCanvas;
    Ref<SceneObject> selectionButton;
    Ref<SceneObject> boxSelectTarget;
    Ref<SceneObject> bombLoadingBar;
    Ref<SceneObject> bombButton;
    Ref<SceneObject> bombRange;
    Ref<SceneObject> reconnectingNotice;  // shown while the connection is being taken up again

    void awake() override;
};

// Small helpers for the HUD's references: each does nothing with an empty reference.
void setText(const Ref<SceneObject>& o, std::string text);
void setFill(const Ref<SceneObject>& o, float fill);
void setImageColor(const Ref<SceneObject>& o, Color c);
Color imageColor(const Ref<SceneObject>& o);
void setShown(const Ref<SceneObject>& o, bool on);
bool shown(const Ref<SceneObject>& o);

} // namespace cb
