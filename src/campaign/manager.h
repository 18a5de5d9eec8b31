#pragma once
// The mission component of a campaign battle, on the object "Manager": holds the battle behind
// the start panel, states the mission, shows both castles' strengths and the unit counts, decides
// victory and defeat, shows the result panels and records a won level.
// Relies on: the named interface objects looked up at creation (each optional; the start panel
// fades through a CanvasGroup on it), castle parts tagged "Player Castle" and "Enemy Castle", and
// the CharacterManager on the same object.

#include "platform/world/camera.h"
#include "platform/core/game.h"
#include "platform/ui/controls.h"
#include "platform/ui/canvas.h"

namespace cb {

class Manager : public Component {
public:
    static constexpr const char* kKind = "Manager";
    static void describe(Describer<Manager>& d);

    // Class-wide battle state, one copy per running game.
    struct Shared {
        static constexpr const char* kOwner = "Manager";
        static void describe(Describer<Shared>& d);
        int32_t enemiesKilled = 0;
        bool gameOver = false;
        bool victory = false;
        Ref<SceneObject> StartMenu;   // "Start panel"
    };
    static Shared& shared() { return classWide<Shared>(); }

    // Labels of the unit page switch and the minimap switch.
    // The tank page holds the siege engines: the label says so.
    static constexpr const char* kShowTanksLabel = "Click for Tanks (siege engines)";
    static constexpr const char* kShowSoldiersLabel = "Click for Soldiers";
    static constexpr const char* kMinimapShownLabel = "-";
    static constexpr const char* kMinimapHiddenLabel = "+";

    // Filled when a victory is recorded: "scene" + the stored level text.
    std::string currentLevel;
    ClipRef menuTapSfx;

    // Mission configuration
    bool destroyCastle = true;
    int32_t killEnemies = 0;    // 0 or less: no kill target
    int32_t timeSeconds = 0;    // 0 or less: no time target

    Ref<SceneObject> characterButtons;    // first page of unit buttons (soldiers)
    Ref<SceneObject> characterButtons2;   // second page (tanks)
    float fadespeed = 1;                  // start panel alpha lost per second of game time
    Ref<SceneObject> Minimap;
    Ref<Slider> minimapZoomSlider;
    bool showMinimap = false;
    Ref<SceneObject> unitsLabel;          // holds the text with the unit counts

    // Operations bound to the battle's buttons
    void startGame();
    void openMissionPanel();
    // Shows the mission panel, or hides it when it is shown (the mission button's second press).
    void toggleMissionPanel();
    void endGame();
    void surrender();
    void showHideUnits();
    void showHideMinimap();
    void setMinimapSize();
    void restart();
    void playSfx(ClipRef sfx);

    void awake() override;
    void start() override;
    void update() override;

    // Run-time state for tests and dumps
    float time() const { return time_; }
    bool fading() const { return fading_; }
    float playerCastleStrength() const { return playerCastleStrength_; }
    float enemyCastleStrength() const { return enemyCastleStrength_; }
    float playerCastleStrengthStart() const { return playerCastleStrengthStart_; }
    float enemyCastleStrengthStart() const { return enemyCastleStrengthStart_; }
    // The mission panel's text for a mission configuration.
    static std::string missionText(bool destroyCastle, int32_t killEnemies, int32_t timeSeconds);
    // The victory rules for a mission configuration, the enemy's strength, the kill count and
    // the seconds of battle.
    static bool missionMet(bool destroyCastle, int32_t killEnemies, int32_t timeSeconds, float enemyStrength,
                           int32_t kills, float seconds);

private:
    void computeStrengths();
    void showStrength(SceneObject* text, SceneObject* bar, float strength, float start);
    void recordWonLevel();
    bool startPanelShown() const;
    // Shows a result panel with its buttons deaf for a moment, so clicks meant for the battle
    // that land just as it appears do not press them.
    void showResultPanel(const Ref<SceneObject>& panel);
    void guardResultStep();
    void startPanelBackStep();

    Ref<SceneObject> GameOverMenu, VictoryMenu, GamePanel;
    bool fading_ = false;
    Ref<SceneObject> showHideUnitsButton, showHideMinimapButton;
    Ref<SceneObject> playerCastleStrengthText, enemyCastleStrengthText;
    Ref<SceneObject> playerCastleStrengthBar, enemyCastleStrengthBar;
    Ref<Camera> miniMapCamera;
    Ref<SceneObject> missionPanel;
    float playerCastleStrengthStart_ = 0, enemyCastleStrengthStart_ = 0;
    float playerCastleStrength_ = 0, enemyCastleStrength_ = 0;
    float time_ = 0;
    // Whether each outcome's panel step has run, for scenes without that panel.
    bool gameOverHandled_ = false, victoryHandled_ = false;
    // The result panel's group while its buttons wait, and the unscaled time it appeared.
    Ref<CanvasGroup> resultGuard_;
    double resultShownAt_ = 0;

public:
    // How long a result panel's buttons ignore the pointer after it appears, in real seconds.
    static constexpr double kResultGuardSeconds = 0.6;
};

} // namespace cb
