/*
 * Runs a campaign battle from the start panel to the result panel. awake() finds panels and
 * displays by name, and start() stops the clock, resets the shared flags and records the starting
 * castle strengths. startGame() lets time run and begins the fade; update() measures the castles
 * each frame, tests for loss and victory and shows the matching panel. The outcome travels through
 * the flags in Shared, so surrender() sets one and leaves the panel to update(). start() relies on
 * the lookups of awake(), and update() on the strength baseline from start().
 */
#include "campaign/manager.h"
#include "common/amounts.h"

#include "campaign/castle.h"
#include "campaign/character_manager.h"
#include "campaign/levelmenu.h"
#include "campaign/shop.h"
#include "common/names.h"
#include "common/number_format.h"
#include "common/pref_keys.h"
#include "common/reklam_script.h"
#include "common/settings_menu.h"
#include "platform/world/audio.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace cb {

namespace {

// Whether the settings menu (the settings component's content object) is open.
bool settingsMenuShown() { return SettingsMenuShared::menuShown(); }

// A missing object counts as hidden, and activeSelf() reads the object's own switch rather than
// that of its parents.
bool shown(const Ref<SceneObject>& o) {
    SceneObject* p = o.get();
    return p && p->activeSelf();
}

void setShown(const Ref<SceneObject>& o, bool on) {
    if (SceneObject* p = o.get()) p->setActive(on);
}

// The integer part of a strength, truncated toward zero, in decimal.
std::string wholePart(float strength) {
    // NaN and infinity have no whole part to print, and converting them to an integer would be
    // undefined behaviour.
    if (!std::isfinite(strength)) return "0";
    // 12.9 prints as "12" and 0.4 as "0", so a castle can read 0 while it still stands: the loss
    // and victory tests use the untruncated strength.
    double t = std::trunc(static_cast<double>(strength));
    t = std::clamp(t, static_cast<double>(std::numeric_limits<int64_t>::min()), static_cast<double>(std::numeric_limits<int64_t>::max()));
    return std::to_string(static_cast<int64_t>(t));
}

// The object's own Image wins; a child's is taken only when there is none.
Image* fillImageOf(const SceneObject& o) {
    if (auto* img = o.getComponent<Image>()) return img;
    return o.getComponentInChildren<Image>(true);
}

size_t countTagged(World& w, std::string_view tag) {
    size_t n = 0;
    w.forEachWithTag(tag, [&n](SceneObject&) { ++n; });
    return n;
}

} // namespace

void Manager::Shared::describe(Describer<Shared>& d) {
    d.field("enemiesKilled", &Shared::enemiesKilled, "enemy soldiers killed in this battle")
        .within(0, kMaxTally)
        .field("gameOver", &Shared::gameOver, "the battle is lost")
        .field("victory", &Shared::victory, "the battle is won")
        .field("StartMenu", &Shared::StartMenu, "the start panel");
}

void Manager::describe(Describer<Manager>& d) {
    d.field("currentLevel", &Manager::currentLevel, "\"scene\" + the stored level, set when a victory is recorded")
        .field("menuTapSfx", &Manager::menuTapSfx, "tap sound of the start button")
        .field("destroyCastle", &Manager::destroyCastle, "the mission is to destroy the opponent's castle")
        .field("killEnemies", &Manager::killEnemies, "kill target; 0 or less: none")
        .within(-kMaxTally, kMaxTally)
        .field("timeSeconds", &Manager::timeSeconds, "battle duration target in seconds; 0 or less: none")
        .field("characterButtons", &Manager::characterButtons, "first page of unit buttons")
        .field("characterButtons2", &Manager::characterButtons2, "second page of unit buttons")
        .field("fadespeed", &Manager::fadespeed, "start panel alpha lost per second")
        .field("Minimap", &Manager::Minimap, "the minimap view")
        .field("minimapZoomSlider", &Manager::minimapZoomSlider, "minimap zoom slider")
        .field("showMinimap", &Manager::showMinimap, "the player wants the minimap shown")
        .field("unitsLabel", &Manager::unitsLabel, "holds the text with the unit counts")
        .operation("startGame", &Manager::startGame)
        .operation("openMissionPanel", &Manager::openMissionPanel)
        .operation("toggleMissionPanel", &Manager::toggleMissionPanel)
        .operation("endGame", &Manager::endGame)
        .operation("surrender", &Manager::surrender)
        .operation("showHideUnits", &Manager::showHideUnits)
        .operation("showHideMinimap", &Manager::showHideMinimap)
        .operation("setMinimapSize", &Manager::setMinimapSize)
        .operation("restart", &Manager::restart);
}

// ---------------------------------------------------------------------------------------------
// Rules

std::string Manager::missionText(bool destroy, int32_t kills, int32_t seconds) {
    // Tested first, so a destroy mission is described by that alone, whatever other targets are
    // set.
    if (destroy) return "Destroy castle of the opponent";
    if (kills <= 0 && seconds <= 0) return "No mission";
    if (kills <= 0) return "Battle at least " + formatNumber(seconds) + " seconds.";
    if (seconds <= 0) return "Kill " + formatNumber(kills) + " enemies.";
    return "- Kill " + formatNumber(kills) + " enemies. \n- Battle at least " + formatNumber(seconds) + " seconds.";
}

bool Manager::missionMet(bool destroy, int32_t kills, int32_t seconds, float enemyStrength, int32_t killed, float elapsed) {
    // Time targets need strictly more than their seconds; a kill-only target needs exactly its count.
    bool timePassed = seconds >= 1 && elapsed > static_cast<float>(seconds);
    // The four clauses are alternatives. With 20 kills and 60 seconds both set, 25 kills win at 61
    // seconds but not at exactly 60. The time-only clause asks for kills <= 0, as otherwise
    // waiting alone would win a kill mission. With no target set none of them holds, so such a
    // battle has no victory.
    return (destroy && enemyStrength <= 0) || (kills >= 1 && killed >= kills && timePassed) ||
           (timePassed && kills <= 0) || (kills >= 1 && seconds <= 0 && killed == kills);
}

// ---------------------------------------------------------------------------------------------
// Creation and battle start

void Manager::awake() {
    // The names must match the scene's objects. A reference may stay empty, and the later steps
    // test for that before they use it.
    World& w = world();
    showHideUnitsButton = w.find("Show/hide units");
    showHideMinimapButton = w.find("Show/hide minimap");
    playerCastleStrengthText = w.find("Player castle strength text");
    enemyCastleStrengthText = w.find("Enemy castle strength text");
    playerCastleStrengthBar = w.find("Player castle strength bar");
    enemyCastleStrengthBar = w.find("Enemy castle strength bar");
    if (SceneObject* cam = w.find("Minimap camera")) miniMapCamera = cam->getComponent<Camera>();
    shared().StartMenu = w.find("Start panel");
    GameOverMenu = w.find("Game over panel");
    VictoryMenu = w.find("Victory panel");
    GamePanel = w.find("Game panel");
    missionPanel = w.find("Mission");
}

void Manager::start() {
    // The slider takes over the camera's size first, so the two agree before setMinimapSize()
    // copies in the other direction.
    if (Slider* slider = minimapZoomSlider.get())
        if (Camera* cam = miniMapCamera.get()) slider->setValue(cam->orthographicSize);
    setShown(characterButtons, true);
    setShown(characterButtons2, false);
    // The battle stands still behind the start panel until startGame() sets the scale to 1.
    game().clock().setTimeScale(0);
    setShown(shared().StartMenu, true);
    setShown(GameOverMenu, false);
    setShown(VictoryMenu, false);
    setShown(GamePanel, false);
    // A flag still set here would open its result panel in the first update().
    shared().gameOver = false;
    shared().victory = false;
    shared().enemiesKilled = 0;
    computeStrengths();
    // These values stay fixed for the battle as the full length of the bars, so the castle parts
    // have to be in place before this point.
    playerCastleStrengthStart_ = playerCastleStrength_;
    enemyCastleStrengthStart_ = enemyCastleStrength_;
    if (SceneObject* panel = missionPanel.get())
        if (SceneObject* text = panel->findChild("Mission text")) setTextOf(*text, missionText(destroyCastle, killEnemies, timeSeconds));
    setShown(missionPanel, false);
    time_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Frame step

void Manager::computeStrengths() {
    playerCastleStrength_ = Castle::strength(world(), names::kPlayerCastle);
    enemyCastleStrength_ = Castle::strength(world(), names::kEnemyCastle);
}

// A strength of 50 after a start of 200 fills a quarter of the bar. Text and bar may each be null.
void Manager::showStrength(SceneObject* text, SceneObject* bar, float strength, float start) {
    if (text) setTextOf(*text, wholePart(strength));
    // A castle that had no strength at the start shows an empty bar (there is nothing to take a
    // share of).
    if (bar)
        if (Image* fill = fillImageOf(*bar)) fill->setFillAmount(start > 0 ? strength / start : 0.0f);
}

bool Manager::startPanelShown() const { return shown(shared().StartMenu); }

void Manager::update() {
    World& w = world();
    Clock& clock = game().clock();
    Shared& s = shared();

    computeStrengths();
    showStrength(enemyCastleStrengthText.get(), enemyCastleStrengthBar.get(), enemyCastleStrength_, enemyCastleStrengthStart_);
    showStrength(playerCastleStrengthText.get(), playerCastleStrengthBar.get(), playerCastleStrength_, playerCastleStrengthStart_);

    // The scene's own time: the first frame after the load carries time from before the battle
    // existed (and before start() stopped the clock behind the start panel).
    time_ += clock.sceneDeltaTime();

    if (playerCastleStrength_ <= 0) {
        clock.setTimeScale(0);
        s.gameOver = true;
    }
    if (missionMet(destroyCastle, killEnemies, timeSeconds, enemyCastleStrength_, s.enemiesKilled, time_)) {
        clock.setTimeScale(0);
        s.victory = true;
    }

    // The flag stays true once the battle is lost, so the panel's own visibility tells whether
    // that was handled; without a panel gameOverHandled_ takes that part. Otherwise the ad would
    // be requested again every frame.
    bool gameOverPending = GameOverMenu ? !GameOverMenu->activeSelf() : !gameOverHandled_;
    if (s.gameOver && gameOverPending) {
        gameOverHandled_ = true;
        setShown(GamePanel, false);
        showResultPanel(GameOverMenu);
        ReklamScript::ShowVideoAd();
    }
    // The same test for victory, which also keeps recordWonLevel() from writing the preference
    // every frame.
    bool victoryPending = VictoryMenu ? !VictoryMenu->activeSelf() : !victoryHandled_;
    if (s.victory && victoryPending) {
        victoryHandled_ = true;
        setShown(GamePanel, false);
        showResultPanel(VictoryMenu);
        recordWonLevel();
        ReklamScript::ShowVideoAd();
    }

    guardResultStep();
    startPanelBackStep();

    // The start panel fades through its group alpha; a panel without a group counts as faded
    // out as soon as the fade begins.
    SceneObject* startPanel = s.StartMenu.get();
    CanvasGroup* group = startPanel ? startPanel->getComponent<CanvasGroup>() : nullptr;
    // This copy is taken before the subtraction below, so the panel is switched off on the frame
    // after the fade reaches 0. With a fadespeed of 2, an alpha of 1 lasts about half a second.
    float alpha = group ? group->alpha : (fading_ ? 0.0f : 1.0f);
    if (fading_ && alpha > 0) {
        // The group cannot be null here: while fading, a panel without one yields an alpha of 0
        // and takes the other branch.
        group->alpha -= clock.deltaTime() * fadespeed;
    } else if (startPanel && startPanel->activeSelf() && alpha <= 0) {
        fading_ = false;
        startPanel->setActive(false);
        setShown(GamePanel, true);
    }

    // Decided anew every frame, so showHideMinimap() need only flip the player's wish, and the
    // minimap returns by itself once the settings menu closes.
    if (SceneObject* minimap = Minimap.get())
        minimap->setActive(showMinimap && !startPanelShown() && !settingsMenuShown() && !shown(GameOverMenu) &&
                           !shown(VictoryMenu));

    if (SceneObject* label = unitsLabel.get()) {
        // Counted by tag each frame, so no running tally has to follow units as they come and go.
        size_t p = countTagged(w, names::kKnight);
        size_t e = countTagged(w, names::kEnemy);
        setTextOf(*label, "Player Units  :  " + std::to_string(p) + "     Enemy Units  :  " + std::to_string(e));
    }
}

// Opens a result panel with its controls locked for a moment. A panel without a CanvasGroup is
// shown but gets no lock.
void Manager::showResultPanel(const Ref<SceneObject>& panel) {
    SceneObject* p = panel.get();
    if (!p) return;
    p->setActive(true);
    CanvasGroup* group = p->getComponent<CanvasGroup>();
    if (!group) return;
    group->setInteractable(false);
    resultGuard_ = group;
    // Real time: the battle clock stands still behind the panel.
    resultShownAt_ = game().clock().unscaledTime();
}

// Unlocks the panel once kResultGuardSeconds have passed, then drops the reference so that later
// frames return at the first test.
void Manager::guardResultStep() {
    CanvasGroup* group = resultGuard_.get();
    if (!group || game().clock().unscaledTime() - resultShownAt_ < kResultGuardSeconds) return;
    group->setInteractable(true);
    resultGuard_.reset();
}

void Manager::startPanelBackStep() {
    // Esc on the start panel leads back to the level select, as its Back button does; not while
    // the unit shop or the settings menu is open over it.
    if (fading_ || !startPanelShown() || settingsMenuShown() || !game().input().keyDown(levelmenu::kBackKey)) return;
    // Finding the shop panel is not enough, as it may be there but hidden; it blocks the key only
    // while it and its parents are active.
    if (SceneObject* shop = world().find(Shop::kPanelName); shop && shop->activeInHierarchy()) return;
    endGame();
}

// The stored text is used unparsed: "7" gives the currentLevel "scene7", and the win is kept as
// the value 1 under the key built from that text.
void Manager::recordWonLevel() {
    Prefs& prefs = game().prefs();
    std::string level = prefs.getString(std::string(keys::kCurrentLevel));
    currentLevel = "scene" + level;
    prefs.setInt(keys::savedLevelForCurrentLevel(level), 1);
}

// ---------------------------------------------------------------------------------------------
// Operations

void Manager::startGame() {
    playSfx(menuTapSfx);
    game().clock().setTimeScale(1);
    // Only starts the fade, which update() carries out; from here on startPanelBackStep() ignores
    // the back key.
    fading_ = true;
    if (auto* commander = object().getComponent<CharacterManager>()) commander->addCharacterButtons();
}

void Manager::openMissionPanel() { setShown(missionPanel, true); }

void Manager::toggleMissionPanel() { setShown(missionPanel, !shown(missionPanel)); }

void Manager::endGame() { game().scenes().load(std::string(names::kSceneLevelSelect)); }

// Ends the battle as a fallen castle does: the next update() sees the flag and opens the game over
// panel.
void Manager::surrender() {
    game().clock().setTimeScale(0);
    shared().gameOver = true;
}

// Swaps the two pages of unit buttons. From the state start() sets, the first press hides page
// one, shows page two and writes kShowSoldiersLabel; the second brings page one back, hides page
// two and writes kShowTanksLabel. Without a first page nothing changes, not even the label.
void Manager::showHideUnits() {
    SceneObject* first = characterButtons.get();
    if (!first) return;
    bool firstNowShown = !first->activeSelf();
    first->setActive(firstNowShown);
    if (firstNowShown) {
        setShown(characterButtons2, false);
    } else if (SceneObject* second = characterButtons2.get()) {
        second->setActive(!second->activeSelf());
    }
    if (SceneObject* b = showHideUnitsButton.get()) setTextOf(*b, firstNowShown ? kShowTanksLabel : kShowSoldiersLabel);
}

void Manager::showHideMinimap() {
    showMinimap = !showMinimap;
    if (SceneObject* b = showHideMinimapButton.get()) setTextOf(*b, showMinimap ? kMinimapShownLabel : kMinimapHiddenLabel);
}

// The slider's value becomes the orthographic size unchanged, so the slider's range limits the
// zoom; a larger value shows more ground.
void Manager::setMinimapSize() {
    Camera* cam = miniMapCamera.get();
    Slider* slider = minimapZoomSlider.get();
    if (cam && slider) cam->orthographicSize = slider->value;
}

// Loads the active scene again by its name, so the battle begins anew with its start panel and
// cleared flags.
void Manager::restart() { game().scenes().load(game().scenes().activeName()); }

void Manager::playSfx(ClipRef sfx) {
    SceneObject* holder = world().find(names::kManager);
    AudioSource* source = holder ? holder->getComponent<AudioSource>() : nullptr;
    // Without an audio source on the object named names::kManager the tap stays silent, and
    // startGame() goes on as usual.
    if (!source) return;
    source->clip = sfx;
    if (!source->isPlaying()) source->play();
}

} // namespace cb
