/*
 * Runs one player's castle in a two-sided online battle: gold, deploying, move orders, the bomb,
 * castle damage and the result. Control depends on whether the castle is owned here and whether
 * this device is the master client. The owned castle reads input; on the client it sends requests,
 * which the master's copy of that castle checks before it carries them out. The master decides
 * damage and the end of the battle, and sends them back by RPC and a state stream. awake comes
 * before Initialize, and update does nothing until Initialize has found the battle UI.
 */
#include "online/castle_multiplayer.h"
#include "common/amounts.h"

#include "common/names.h"
#include "common/number_format.h"
#include "controls/camera_border_restrict.h"
#include "online/battle_hold.h"
#include "online/archer.h"
#include "online/box_select_units.h"
#include "online/game_ui.h"
#include "online/initialize_game.h"
#include "online/mobile_multiplayer.h"
#include "online/unit.h"
#include "platform/core/reflection.h"
#include "platform/ui/controls.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphics.h"
#include "platform/world/camera.h"
#include "platform/world/effects.h"
#include "platform/world/navigation.h"
#include "platform/world/physics.h"

#include <cctype>
#include <cmath>

namespace cb {

namespace {

// Tested before coordinates from another device are used: NaN makes an ordering comparison false,
// so range checks alone would not stop it.
bool finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

std::string vecText(Vec3 p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

} // namespace

// The strings are written apart from the member names, so renaming a member leaves its described
// name as it was until the string is changed too.
void CastlePart::describe(Describer<CastlePart>& d) {
    d.field("castlePart", &CastlePart::castlePart, "the intact part, a direct child of the castle")
        .field("fractured", &CastlePart::fractured, "broken version, made in its place")
        .field("strength", &CastlePart::strength, "remaining strength; its scene value is the start")
        .within(-kMaxStrength, kMaxStrength)
        .field("destroyed", &CastlePart::destroyed, "replaced by its broken version here");
}

// These values exist once for the device and not once per castle, so the code of either castle can
// reach the player's own one through LocalCastle.
void CastleMultiplayer::Shared::describe(Describer<Shared>& d) {
    d.field("LocalCastle", &Shared::LocalCastle, "the castle object owned by this device")
        .field("killNoticesShown", &Shared::killNoticesShown, "kill notices shown on this device")
        .field("ownUnitsLost", &Shared::ownUnitsLost, "client side: its own units the master removed as dead")
        .field("masterPartsBroken", &Shared::masterPartsBroken, "master side's castle parts broken here")
        .field("clientPartsBroken", &Shared::clientPartsBroken, "client side's castle parts broken here");
}

// gameUI, boxSelection, refused_ and the bomb bookkeeping (clientBombs_, bombsSent_, masterClock_,
// masterClockAt_) are not described here; they are filled in while the game runs.
void CastleMultiplayer::describe(Describer<CastleMultiplayer>& d) {
    d.field("troops", &CastleMultiplayer::troops, "the roster in button order")
        .field("masterSideButtonImages", &CastleMultiplayer::masterSideButtonImages,
               "unit button pictures on the master side, in roster order")
        .field("castleParts", &CastleMultiplayer::castleParts, "the destructible parts")
        .field("skeleton", &CastleMultiplayer::skeleton, "unit summoned by wizards")
        .field("maxGold", &CastleMultiplayer::maxGold, "gold cap")
        .within(0, kMaxGold)
        .field("goldDelay", &CastleMultiplayer::goldDelay, "seconds between gold ticks")
        .field("goldAmount", &CastleMultiplayer::goldAmount, "gold per tick")
        .within(0, kMaxGold)
        .field("spawnEffect", &CastleMultiplayer::spawnEffect, "networked effect at every spawn")
        .field("ownHalfOnly", &CastleMultiplayer::ownHalfOnly, "deploy only on the own half")
        .field("highlightSelectedButton", &CastleMultiplayer::highlightSelectedButton, "outline the chosen unit button")
        .field("buttonHighlight", &CastleMultiplayer::buttonHighlight, "outline colour of the unit buttons")
        .field("bombLoadingSpeed", &CastleMultiplayer::bombLoadingSpeed, "bomb charge per second")
        .field("bombRange", &CastleMultiplayer::bombRange, "marker cone in degrees; kill zone diameter")
        .field("bombExplosion", &CastleMultiplayer::bombExplosion, "networked effect where the bomb falls")
        .field("clientCastle", &CastleMultiplayer::clientCastle, "tag of the client side's castle parts")
        .field("masterClientCastle", &CastleMultiplayer::masterClientCastle, "tag of the master side's castle parts")
        .field("clientUnit", &CastleMultiplayer::clientUnit, "tag of the client side's units")
        .field("masterClientUnit", &CastleMultiplayer::masterClientUnit, "tag of the master side's units")
        .field("clientColor", &CastleMultiplayer::clientColor, "client side's bar colour")
        .field("masterClientColor", &CastleMultiplayer::masterClientColor, "master side's bar colour")
        .field("loseColor", &CastleMultiplayer::loseColor, "results panel on defeat")
        .field("victoryColor", &CastleMultiplayer::victoryColor, "results panel on victory")
        .field("toggleSelectionMode", &CastleMultiplayer::toggleSelectionMode, "key: selection mode")
        .field("clearSelection", &CastleMultiplayer::clearSelection, "key: clear the selection")
        .field("spawnCircle", &CastleMultiplayer::spawnCircle, "local marker at each deploy point")
        .field("masterSideCameraBounds", &CastleMultiplayer::masterSideCameraBounds,
               "battle-scene object whose children X1, X2, Z1, Z2 bound the master side's camera")
        .field("clientSideCameraBounds", &CastleMultiplayer::clientSideCameraBounds,
               "battle-scene object whose children X1, X2, Z1, Z2 bound the client side's camera")
        .field("master", &CastleMultiplayer::master, "this device is the master client")
        .field("selectedUnit", &CastleMultiplayer::selectedUnit, "roster index deployed next")
        .field("gold", &CastleMultiplayer::gold, "current gold")
        .within(0, kMaxGold)
        .field("battleDuration", &CastleMultiplayer::battleDuration, "seconds since initialisation")
        .field("masterCastleStrengthStart", &CastleMultiplayer::masterCastleStrengthStart, "")
        .field("clientCastleStrengthStart", &CastleMultiplayer::clientCastleStrengthStart, "")
        .field("masterCastleStrength", &CastleMultiplayer::masterCastleStrength, "")
        .field("clientCastleStrength", &CastleMultiplayer::clientCastleStrength, "")
        .field("lastMasterCastleStrength", &CastleMultiplayer::lastMasterCastleStrength, "")
        .field("lastClientCastleStrength", &CastleMultiplayer::lastClientCastleStrength, "")
        .field("strengthbarSpeedMaster", &CastleMultiplayer::strengthbarSpeedMaster, "")
        .field("strengthbarSpeedClient", &CastleMultiplayer::strengthbarSpeedClient, "")
        .field("lastSerializeTime", &CastleMultiplayer::lastSerializeTime, "")
        .field("masterKills", &CastleMultiplayer::masterKills, "client-side units that died")
        .within(0, kMaxTally)
        .field("clientKills", &CastleMultiplayer::clientKills, "master-side units that died")
        .within(0, kMaxTally)
        .field("battleEnded", &CastleMultiplayer::battleEnded, "the results are shown")
        .field("clickTime", &CastleMultiplayer::clickTime, "")
        .field("bombProgress", &CastleMultiplayer::bombProgress, "bomb charge; 1 is full")
        .field("selectionMode", &CastleMultiplayer::selectionMode, "selection mode is on")
        .operation("Initialize", &CastleMultiplayer::Initialize)
        .operation("SelectUnit", &CastleMultiplayer::SelectUnit)
        .operation("AddGold", &CastleMultiplayer::AddGold)
        .operation("ChangeSelectionMode", &CastleMultiplayer::ChangeSelectionMode)
        .operation("ClearSelection", &CastleMultiplayer::ClearSelection)
        .operation("PlaceBomb", &CastleMultiplayer::PlaceBomb);
}

// Goes through the object reference and gives null as long as no own castle has registered itself
// in awake, so callers must check the result.
CastleMultiplayer* CastleMultiplayer::localController() {
    SceneObject* o = shared().LocalCastle.get();
    return o ? o->getComponent<CastleMultiplayer>() : nullptr;
}

NetworkView* CastleMultiplayer::view() const { return object().getComponent<NetworkView>(); }

// A castle without a NetworkView counts as not owned.
bool CastleMultiplayer::ownedHere() const {
    NetworkView* v = view();
    return v && v->isMine();
}

// Gives the same answer for a castle on both devices. On the master its own castle yields true ==
// true; on the client the master's castle yields false == false. The client's castle compares
// unequal on either device, so the result is false there.
bool CastleMultiplayer::masterSide() const { return ownedHere() == master; }

bool CastleMultiplayer::touchLayout() const { return world().find(MobileMultiplayer::kObjectName) != nullptr; }

// Only the first touch is looked at, so a second finger going down does not count as a new press.
bool CastleMultiplayer::pointerWentDown() const {
    const Input& in = game().input();
    if (in.mouseButtonDown(0)) return true;
    return in.touchCount() > 0 && in.touch(0).phase == TouchPhase::Began;
}

// ---------------------------------------------------------------------------------------------
// Creation and initialisation

void CastleMultiplayer::awake() {
    boxSelection = Ref<BoxSelectUnits>(object().getComponent<BoxSelectUnits>());
    if (BoxSelectUnits* b = boxSelection.get()) b->setEnabled(false);
    Rooms* rooms = Rooms::of(game());
    master = rooms && rooms->isMasterClient();
    bool mine = ownedHere();
    if (mine) shared().LocalCastle = object().ref();
    const bool ofMaster = mine == master;
    if (Recolour* r = object().getComponent<Recolour>()) r->apply(ofMaster ? names::kMasterSideLook : names::kClientSideLook);
    for (SceneObject* child : object().children()) {
        // A child that carries a camera gets no side tag. On the other player's castle it is also
        // switched off, so that this device keeps only its own view.
        if (child->getComponentInChildren<Camera>(true)) {
            if (!mine) child->setActive(false);
            continue;
        }
        // BoxSelectUnits reads this tag from a castle part to learn the player's side, so tagging
        // has to come before Initialize.
        child->setTag(ofMaster ? masterClientCastle : clientCastle);
    }
    // Carries the castle over scene changes; leaveKeepingTheField takes this back once the battle
    // is over.
    world().keepAcrossLoads(object());
}

void CastleMultiplayer::start() {
    // A castle that is already set up is left alone, as a second Initialize would add the gold
    // timer and the buttons again. One that appears after the start signal initialises itself
    // here.
    if (gameUI) return;
    const InitializeGame* starter = world().findObjectOfType<InitializeGame>();
    if (starter && starter->startGameReceived()) Initialize();
}

// Sets gameUI first because the later steps and update depend on it. The other player's castle
// stops after the flags: it keeps gameUI, so that the client's copy of the master's castle can
// draw the strength bars, but it gets no gold timer, unit buttons or click handlers.
void CastleMultiplayer::Initialize() {
    GameUI* ui = world().findObjectOfType<GameUI>();
    gameUI = Ref<GameUI>(ui);
    if (!ui) {
        game().log().line("CastleMultiplayer: the battle scene has no GameUI; the castle stays idle");
        return;
    }
    // The left bar is this device's own side, so the colours swap between the two devices.
    setImageColor(ui->leftCastleStrengthBar, master ? masterClientColor : clientColor);
    setImageColor(ui->rightCastleStrengthBar, master ? clientColor : masterClientColor);
    const bool mine = ownedHere();
    // Start strengths are measured on the master's own castle only. The client takes its start
    // values from the first streamed state, in estimateCastleStrength.
    if (mine && master) CollectCastleStrengths(true);
    SetFlagColors();
    if (!mine) return;
    BindCameraBounds();

    // The first gold comes after 1 second, further ticks goldDelay seconds apart.
    repeat(&CastleMultiplayer::AddGold, 1.0f, goldDelay);
    AddCharacterButtons();
    if (BoxSelectUnits* b = boxSelection.get()) b->Initialize(*ui, *this);
    if (SceneObject* sb = ui->selectionButton.get())
        if (Button* b = sb->getComponent<Button>())
            b->clicked.add(*this, [this] { ChangeSelectionMode(); });
    if (SceneObject* bb = ui->bombButton.get())
        if (Button* b = bb->getComponent<Button>())
            b->clicked.add(*this, [this] { PlaceBomb(); });
    if (SceneObject* marker = ui->bombRange.get()) {
        Light* light = marker->getComponent<Light>();
        // Falls back to a light on a child, inactive ones included. The cone takes bombRange as an
        // angle, while SpawnBomb uses half of the same number as a distance.
        if (!light) light = marker->getComponentInChildren<Light>(true);
        if (light) light->spotAngle = bombRange;
    }
    setShown(ui->boxSelectTarget, false);
}

// Colours the flags on this castle's side of x = 0, red for the master side and blue for the
// client side. Dividing x by its absolute value leaves the sign: a castle at -12 gives -1, which
// matches a flag at -30 but not one at 8.
void CastleMultiplayer::SetFlagColors() {
    const Color c = masterSide() ? Color{1, 0, 0, 1} : Color{0, 0, 1, 1};
    const float cx = object().position().x;
    const float side = cx / std::fabs(cx);
    world().forEachWithTag(names::kFlag, [&](SceneObject& flag) {
        float fx = flag.position().x;
        if (fx / std::fabs(fx) != side) return;  // also skips a castle or flag standing at x = 0
        std::vector<MeshRenderer*> meshes;
        flag.getComponentsInChildren(meshes, true);
        for (MeshRenderer* m : meshes) m->material.color = c;
    });
}

// Finds the markers by name because they stand in the battle scene and not under the castle. A
// blank name, a missing object or a missing child makes that limit an empty reference, which also
// clears one set earlier.
void CastleMultiplayer::BindCameraBounds() {
    CameraBorderRestrict* limiter = object().getComponentInChildren<CameraBorderRestrict>();
    if (!limiter) return;
    const std::string& name = masterSide() ? masterSideCameraBounds : clientSideCameraBounds;
    SceneObject* bounds = name.empty() ? nullptr : world().find(name);
    auto marker = [&](const char* child) {
        SceneObject* m = bounds ? bounds->findChild(child) : nullptr;
        return m ? m->ref() : Ref<SceneObject>{};
    };
    limiter->X1 = marker("X1");
    limiter->X2 = marker("X2");
    limiter->Z1 = marker("Z1");
    limiter->Z2 = marker("Z2");
    limiter->restrict();
}

// Builds a button for each roster entry and stores it in the entry, where SelectUnit and
// UpdateUnitButtons look for it. The roster index becomes the button's name and is the number
// later sent to the master, so both devices need the same roster order.
void CastleMultiplayer::AddCharacterButtons() {
    GameUI* ui = gameUI.get();
    if (!ui || !ui->button) return;
    SceneObject* list = ui->characterList.get();
    for (size_t i = 0; i < troops.size(); ++i) {
        Troop& troop = troops[i];
        SceneObject* b = instantiate(ui->button, list);
        if (!b) continue;
        if (Outline* o = b->getComponent<Outline>()) {
            o->effectColor = buttonHighlight;
            o->setEnabled(i == 0 && highlightSelectedButton);
        }
        // The side picture is optional: a short list or an empty slot falls back to the entry's
        // own buttonImage.
        if (Image* img = b->getComponent<Image>())
            img->picture = masterSide() && i < masterSideButtonImages.size() && masterSideButtonImages[i]
                               ? masterSideButtonImages[i]
                               : troop.buttonImage;
        b->setName(std::to_string(i));
        if (Button* btn = b->getComponent<Button>()) {
            // The handler keeps a reference instead of the pointer and reads the name at click
            // time. The end check wants the whole name to be a number: "3" selects entry 3, "3x"
            // selects nothing.
            Ref<SceneObject> self = b->ref();
            btn->clicked.add(*this, [this, self] {
                if (SceneObject* o = self.get()) {
                    char* end = nullptr;
                    long n = std::strtol(o->name().c_str(), &end, 10);
                    if (end && *end == '\0') SelectUnit(static_cast<int32_t>(n));
                }
            });
        }
        // The figures are read from the template itself; a template without a Unit shows zeros.
        float dmg = 0, hp = 0;
        if (troop.deployableTroops)
            if (SceneObject* root = troop.deployableTroops->root())
                if (Unit* u = root->getComponentInChildren<Unit>(true)) {
                    dmg = u->damage;
                    hp = u->health;
                }
        if (Text* t = b->getComponentInChildren<Text>(true))
            t->setText("Price: " + std::to_string(troop.troopCosts) + "\n Damage: " + formatNumber(dmg) + "\n Health: " +
                       formatNumber(hp));
        troop.button = b->ref();
    }
    UpdateUnitButtons();
}

// All outlines are cleared first so that at most one button is lit. The index is stored as given,
// because TrySpawn tests its range before using it.
void CastleMultiplayer::SelectUnit(int32_t unit) {
    if (highlightSelectedButton) {
        for (Troop& t : troops)
            if (SceneObject* b = t.button.get())
                if (Outline* o = b->getComponent<Outline>()) o->setEnabled(false);
        if (unit >= 0 && static_cast<size_t>(unit) < troops.size())
            if (SceneObject* b = troops[static_cast<size_t>(unit)].button.get())
                if (Outline* o = b->getComponent<Outline>()) o->setEnabled(true);
    }
    selectedUnit = unit;
}

// ---------------------------------------------------------------------------------------------
// Gold

void CastleMultiplayer::AddGold() {
    if (gold >= maxGold) return;
    // The last tick is cut to fit the cap: with gold 95, goldAmount 10 and maxGold 100 it adds 5.
    gold += gold + goldAmount > maxGold ? maxGold - gold : goldAmount;
    UpdateUnitButtons();
}

// Has to follow each change of gold: castleUpdate refreshes the gold bar every frame, but not the
// button colours.
void CastleMultiplayer::UpdateUnitButtons() {
    for (Troop& t : troops)
        if (SceneObject* b = t.button.get())
            if (Image* img = b->getComponent<Image>())
                img->setColor(gold >= static_cast<float>(t.troopCosts) ? kButtonAffordable : kButtonTooDear);
}

// ---------------------------------------------------------------------------------------------
// Deploying

void CastleMultiplayer::TrySpawn() {
    // Takes one press as a deploy or, failing that, as a bomb drop. CanSpawn refuses while the
    // bomb marker is shown, which lets the press fall through to the bomb part at the end.
    if (!physicsOf(game())) return;
    std::optional<RayHit> hit = raycastFromPointer();
    // CanSpawn stands last because it can start a warning on screen, and that should happen only
    // for a press that hit the battle ground.
    if (hit && hit->object && hit->object->compareTag(names::kBattleGround) && CanSpawn(hit->point.x)) {
        if (selectedUnit < 0 || static_cast<size_t>(selectedUnit) >= troops.size()) return;
        const Troop& troop = troops[static_cast<size_t>(selectedUnit)];
        if (gold < static_cast<float>(troop.troopCosts)) {
            GoldWarning();
            return;
        }
        if (spawnCircle) instantiate(spawnCircle, hit->point, Quat::identity());
        // The raise is already in the position the client sends, which is why onOwnGround allows
        // for kSpawnRaise above the surface.
        const Vec3 p = hit->point + Vec3{0, kSpawnRaise, 0};
        if (master) SpawnUnit(p, true, selectedUnit);
        else if (NetworkView* v = view()) v->rpc(kClientSpawn, RpcTarget::Master, p, selectedUnit);
        // On the client the price is taken at once, before the master has answered. If the master
        // refuses the position, SpawnRefused adds the price back.
        gold -= static_cast<float>(troop.troopCosts);
        UpdateUnitButtons();
        return;
    }
    if (GameUI* ui = gameUI.get(); ui && shown(ui->bombRange) && hit && hit->object) {
        const SceneObject& o = *hit->object;
        // A bomb may also be aimed at a unit of either side. A hit on anything else leaves the
        // marker up for another try.
        if (o.compareTag(names::kBattleGround) || o.compareTag(clientUnit) || o.compareTag(masterClientUnit))
            SpawnBombMaster(hit->point);
    }
}

// The silent refusals come first, so the deploy switch and wrong side warnings appear only when
// the player is really trying to deploy.
bool CastleMultiplayer::CanSpawn(float xPos) {
    if (BoxSelectUnits* b = boxSelection.get(); b && b->enabled()) return false;
    if (GameUI* ui = gameUI.get(); ui && shown(ui->bombRange)) return false;
    if (IsPointerOverUIObject()) return false;
    if (touchLayout() && !MobileMultiplayer::switches().deployMode) {
        startSequence(deployModeWarningSequence());
        return false;
    }
    if (!ownHalfOnly) return true;
    const float cx = object().position().x;
    // A castle at negative x accepts xPos up to -kHalfLimit, one at positive x accepts it from
    // kHalfLimit on, and one at exactly 0 is not limited. onOwnGround applies the same limits on
    // the master, so the two must be changed together.
    if ((xPos > -kHalfLimit && cx < 0) || (xPos < kHalfLimit && cx > 0)) {
        EnemySide(cx < 0);
        return false;
    }
    return true;
}

void CastleMultiplayer::EnemySide(bool side) { startSequence(enemySideSequence(side)); }

Sequence CastleMultiplayer::enemySideSequence(bool side) {
    GameUI* ui = gameUI.get();
    // Warning 1 is for a castle at negative x, warning 0 for the other; a list that is too short
    // shows nothing.
    size_t i = side ? 1 : 0;
    if (!ui || i >= ui->wrongSideWarnings.size()) co_return;
    // Held as a reference across the wait, as the object may be gone by the time the sequence
    // resumes.
    Ref<SceneObject> warning = ui->wrongSideWarnings[i];
    setShown(warning, true);
    co_await wait(1.0f);
    setShown(warning, false);
}

Sequence CastleMultiplayer::deployModeWarningSequence() {
    // The touch panel's deploy switch is off: the tap is refused, and the player is told why.
    GameUI* ui = gameUI.get();
    SceneObject* panel = ui ? ui->gamePanel.get() : nullptr;
    SceneObject* found = panel ? panel->findChild(kDeployModeWarning) : nullptr;
    // A warning already on screen is left to its own timer, so repeated taps do not start a second
    // one.
    if (!found || found->activeSelf()) co_return;
    Ref<SceneObject> warning = found->ref();
    found->setActive(true);
    co_await wait(1.5f);
    if (SceneObject* o = warning.get()) o->setActive(false);
}

void CastleMultiplayer::GoldWarning() { startSequence(goldWarningSequence()); }

Sequence CastleMultiplayer::goldWarningSequence() {
    GameUI* ui = gameUI.get();
    // Further presses without enough gold neither stack nor prolong the two second notice.
    if (!ui || shown(ui->goldWarning)) co_return;
    Ref<SceneObject> warning = ui->goldWarning;
    setShown(warning, true);
    co_await wait(2.0f);
    setShown(warning, false);
}

// Creates the unit as a networked object, which only the master does; on the client the call
// returns without effect. A selected value of -1 means the skeleton, 0 and up the roster.
// ClientSpawn refuses negative values, so a client's request cannot name the skeleton.
void CastleMultiplayer::SpawnUnit(Vec3 position, bool masterClient, int32_t selected) {
    Rooms* rooms = Rooms::of(game());
    if (!rooms || !master) return;
    // A quarter turn from the castle's own rotation, so the facing of the units follows the castle
    // they come from.
    const Quat rotation = object().rotation() * Quat::angleAxis(-90, Vec3::up());
    const TemplateRef* t = nullptr;
    if (selected == -1) t = &skeleton;
    else if (selected >= 0 && static_cast<size_t>(selected) < troops.size())
        t = &troops[static_cast<size_t>(selected)].deployableTroops;
    if (!t || !*t) return;
    SceneObject* unit = rooms->instantiate((*t)->name(), position, rotation);
    if (spawnEffect) rooms->instantiate(spawnEffect->name(), position, Quat::identity());
    // The client's units are made on this device too, so local is what marks those spawned for the
    // master's player.
    if (unit && masterClient)
        if (Unit* u = unit->getComponent<Unit>()) u->local = true;
}

// ---------------------------------------------------------------------------------------------
// Requests from the client side, checked on the master client

bool CastleMultiplayer::requestFromOwner(const char* call) {
    // Common gate for ClientSpawn, MoveSelectedRPC and BombRPC. It passes only on the master, for
    // the client side's castle, when the sender is the actor that owns it. After a true result
    // Rooms is known to exist, which MoveSelectedRPC relies on.
    Rooms* rooms = Rooms::of(game());
    NetworkView* v = view();
    if (!rooms || !v || !rooms->isMasterClient()) {
        refuse(call, "this device is not the master client");
        return false;
    }
    const int sender = rooms->rpcSender();
    if (v->isMine() || masterSide()) {
        refuse(call, "sent to the master side's castle");
        return false;
    }
    // Sender 0 is refused by itself, so it can never match an owner that is also 0.
    if (sender == 0 || sender != v->ownerActor()) {
        refuse(call, "sender " + std::to_string(sender) + " does not own this castle");
        return false;
    }
    return true;
}

// Only counts and logs. Whether to stop is up to the caller: MoveSelectedRPC goes on after
// reporting foreign ids.
void CastleMultiplayer::refuse(const char* call, const std::string& why) {
    ++refused_;
    game().log().line(std::string("CastleMultiplayer: refused \"") + call + "\": " + why);
}

bool CastleMultiplayer::onOwnGround(Vec3 p) const {
    // Has to come first: with NaN both half tests below are false and would let the point through.
    if (!finite(p)) return false;
    if (ownHalfOnly) {
        const float cx = object().position().x;
        if (cx < 0 && p.x > -kHalfLimit) return false;
        if (cx > 0 && p.x < kHalfLimit) return false;
    }
    // The point must lie over the battle ground and near its surface. Decided from the ground's
    // own shape: whatever stands there (a unit of either side, or the master's copy of one where
    // the client's lagging copy is not) is no reason to refuse an honest deploy.
    bool on = false;
    world().forEachWithTag(names::kBattleGround, [&](SceneObject& o) {
        // One matching piece of ground is enough, so the remaining ones are skipped.
        if (on) return;
        if (const GroundCollider* g = o.getComponent<GroundCollider>(); g && g->covers(p)) {
            // The point arrives already raised by TrySpawn, so heights from kGroundSlack below the
            // surface up to kSpawnRaise + kGroundSlack above it pass. With a raise of 1 and a
            // slack of 0.5, for instance, that is -0.5 to 1.5.
            const float above = p.y - g->heightAt(p);
            on = above >= -kGroundSlack && above <= kSpawnRaise + kGroundSlack;
        }
    });
    return on;
}

void CastleMultiplayer::ClientSpawn(Vec3 position, int32_t selected) {
    if (!requestFromOwner(kClientSpawn)) return;
    // Such an index has no price to look up, so no refund is sent, unlike for a refused position.
    if (selected < 0 || static_cast<size_t>(selected) >= troops.size()) {
        refuse(kClientSpawn, "roster index " + std::to_string(selected) + " out of range");
        return;
    }
    if (!onOwnGround(position)) {
        refuse(kClientSpawn, "position " + vecText(position) + " is not on the client side's battle ground");
        // The client paid when it sent the request: it gets the price back.
        if (NetworkView* v = view()) v->rpc(kSpawnRefused, RpcTarget::Others, selected);
        return;
    }
    SpawnUnit(position, false, selected);
}

// Runs on the client's own castle, whose gold paid for the order. Only the index is sent; the
// price is looked up again in the local roster.
void CastleMultiplayer::SpawnRefused(int32_t selected) {
    if (!fromMaster(kSpawnRefused)) return;
    if (!ownedHere() || master) {
        refuse(kSpawnRefused, "not this device's castle");
        return;
    }
    if (selected < 0 || static_cast<size_t>(selected) >= troops.size()) return;
    gold += static_cast<float>(troops[static_cast<size_t>(selected)].troopCosts);
    UpdateUnitButtons();
}

// A masterActor of 0 is ruled out before the comparison, otherwise a sender of 0 would match it.
bool CastleMultiplayer::fromMaster(const char* call) {
    Rooms* rooms = Rooms::of(game());
    if (rooms && rooms->masterActor() != 0 && rooms->rpcSender() == rooms->masterActor()) return true;
    refuse(call, "not sent by the master client");
    return false;
}

// Gives null unless the id leads to a unit that is not being removed, has health above 0 and
// carries the client side's tag. The tag test keeps a client's order from moving the master's
// units.
const Unit* CastleMultiplayer::livingClientUnit(int32_t viewId) const {
    Rooms* rooms = Rooms::of(game());
    NetworkView* v = rooms ? rooms->view(viewId) : nullptr;
    if (!v || v->object().removing()) return nullptr;
    const Unit* u = v->object().getComponent<Unit>();
    if (!u || u->health <= 0 || !v->object().compareTag(clientUnit)) return nullptr;
    return u;
}

void CastleMultiplayer::MoveSelectedRPC(Vec3 targetPosition, IntArray ids) {
    if (!requestFromOwner(kMoveSelectedRPC)) return;
    if (!finite(targetPosition)) {
        refuse(kMoveSelectedRPC, "target " + vecText(targetPosition) + " is not finite");
        return;
    }
    std::vector<Unit*> units;
    int foreign = 0;
    Rooms* rooms = Rooms::of(game());
    // Ids that no longer resolve are dropped silently. Ids that lead to something other than a
    // living client unit are counted and logged once after the loop, and the remaining units still
    // get the order.
    for (int32_t id : ids) {
        NetworkView* v = rooms->view(id);
        if (!v || v->object().removing()) continue;  // died in the meantime
        // The lookup hands out a const pointer; the cast gives back the write access MoveSelected
        // needs to set clickedPosition.
        if (const Unit* u = livingClientUnit(id)) units.push_back(const_cast<Unit*>(u));
        else ++foreign;
    }
    if (foreign > 0) refuse(kMoveSelectedRPC, std::to_string(foreign) + " id(s) not of the client side's living units skipped");
    MoveSelected(targetPosition, units);
}

void CastleMultiplayer::BombRPC(Vec3 position) {
    if (!requestFromOwner(kBombRPC)) return;
    if (!finite(position)) {
        refuse(kBombRPC, "position " + vecText(position) + " is not finite");
        return;
    }
    // No more bombs than the battle's time so far could have charged. Counted, not spaced: a
    // lossy link holds the reliable calls back and then hands over two honest bombs at once.
    // The battle's time is the master's own castle's (this copy of the client's castle may have
    // come into the battle a little after it started).
    const CastleMultiplayer* own = localController();
    const float elapsed = own ? std::max(own->battleDuration, battleDuration) : battleDuration;
    const float charges = bombLoadingSpeed > 0 ? elapsed * bombLoadingSpeed : 0;
    // clientBombs_ counts the bombs accepted so far. At a loading speed of 0.05, 50 seconds make
    // 2.5 charges; with two bombs already accepted, that is compared with 2 + kBombIntervalSlack.
    if (charges < static_cast<float>(clientBombs_) + kBombIntervalSlack) {
        refuse(kBombRPC, "bomb " + std::to_string(clientBombs_ + 1) + " after " + std::to_string(elapsed) +
                             " s; the charge takes " + std::to_string(bombLoadingSpeed > 0 ? 1 / bombLoadingSpeed : 0) + " s");
        return;
    }
    // Raised only after the checks, so a refused request uses up no charge.
    ++clientBombs_;
    SpawnBomb(position, masterClientUnit);
}

// ---------------------------------------------------------------------------------------------
// Frame flow

void CastleMultiplayer::update() {
    // battleDuration stands still during a hold as well, and with it the bomb charge and the count
    // of charges BombRPC allows.
    if (!gameUI || battleEnded || BattleHold::holding(game())) return;
    battleDuration += game().clock().deltaTime();
    // On the master both calls run on its own castle. On the client they split: its own castle
    // handles input, and its copy of the master's castle draws the strength bars. The master's
    // copy of the client's castle runs neither and only advances its battleDuration.
    if (ownedHere()) castleUpdate();
    if (masterSide()) uiUpdate();
}

void CastleMultiplayer::castleUpdate() {
    const Input& in = game().input();
    const bool moveMode = touchLayout() && MobileMultiplayer::switches().selectionModeMove;
    bool boxOn = boxSelection && boxSelection->enabled();
    // With the touch panel's move switch on, a press skips deploying and becomes a move order in
    // the second branch. With it off, a move order takes the right button. Either way box
    // selection must be enabled.
    if (pointerWentDown() && !moveMode) {
        if (!IsPointerOverUIObject()) TrySpawn();
    } else if ((in.mouseButtonDown(1) || pointerWentDown()) && boxOn) {
        moveOrder();
    }
    checkSelectionModeLabel();
    bombStep();
    GameUI* ui = gameUI.get();
    if (ui) {
        setFill(ui->goldBar, maxGold > 0 ? gold / maxGold : 0);
        setText(ui->goldText, formatNumber(gold));
    }
    // If both keys go down in one frame, the mode toggle wins.
    if (!toggleSelectionMode.empty() && in.keyDown(toggleSelectionMode)) ChangeSelectionMode();
    else if (!clearSelection.empty() && in.keyDown(clearSelection)) ClearSelection();
}

// ---------------------------------------------------------------------------------------------
// Selection and move orders

void CastleMultiplayer::ChangeSelectionMode() {
    // The enabled state of the box component is the real switch; selectionMode and the button
    // colour are copied from it. Leaving the mode also drops the selection and hides the move
    // marker.
    BoxSelectUnits* b = boxSelection.get();
    if (!b) return;
    b->setEnabled(!b->enabled());
    selectionMode = b->enabled();
    if (GameUI* ui = gameUI.get()) setImageColor(ui->selectionButton, selectionMode ? kRed : Color::white());
    if (!selectionMode) {
        ClearSelection();
        if (GameUI* ui = gameUI.get()) setShown(ui->boxSelectTarget, false);
    }
    // On the touch layout selecting and deploying are not meant to be on together, so entering
    // selection toggles the panel's deploy mode if that is on.
    if (touchLayout() && selectionMode && MobileMultiplayer::switches().deployMode)
        if (MobileMultiplayer* panel = world().findObjectOfType<MobileMultiplayer>()) panel->ToggleDeployMode();
}

void CastleMultiplayer::ClearSelection() {
    for (Unit* u : world().findObjectsOfType<Unit>()) u->selected = false;
}

// The pointers are meant for use at once; a unit can be destroyed later, so do not store the list.
std::vector<Unit*> CastleMultiplayer::SelectedUnits() const {
    std::vector<Unit*> out;
    for (Unit* u : world().findObjectsOfType<Unit>())
        if (u->selected) out.push_back(u);
    return out;
}

void CastleMultiplayer::MoveSelected(Vec3 targetPosition, const std::vector<Unit*>& units) {
    for (Unit* u : units) u->clickedPosition = targetPosition;
}

void CastleMultiplayer::moveOrder() {
    GameUI* ui = gameUI.get();
    if (ui && !shown(ui->boxSelectTarget)) setShown(ui->boxSelectTarget, true);
    const Vec3 p = MousePositionInWorld(true);
    // A zero vector is how MousePositionInWorld reports no usable hit, so a point at exactly the
    // origin is ignored as well.
    if (p == Vec3{}) return;
    if (ui)
        if (SceneObject* marker = ui->boxSelectTarget.get()) marker->setPosition(p);
    std::vector<Unit*> units = SelectedUnits();
    // The master sets the targets directly. The client sends view ids, since pointers mean nothing
    // on another device, and the master looks each one up. Units without a view are left out of
    // the order.
    if (master) {
        MoveSelected(p, units);
        return;
    }
    IntArray ids;
    for (Unit* u : units)
        if (NetworkView* v = u->object().getComponent<NetworkView>()) ids.push_back(v->viewId);
    if (NetworkView* v = view()) v->rpc(kMoveSelectedRPC, RpcTarget::Master, p, ids);
}

Vec3 CastleMultiplayer::MousePositionInWorld(bool groundOnly) {
    if (!physicsOf(game())) return {};
    auto hit = raycastFromPointer();
    if (!hit || !hit->object) return {};
    const SceneObject& o = *hit->object;
    const bool ground = o.compareTag(names::kBattleGround);
    // Only one hit is examined, so a castle part under the pointer yields the zero vector even if
    // ground lies behind it. With groundOnly a unit does the same; the bomb marker passes false
    // and can therefore rest on units.
    if (!ground && !o.compareTag(clientUnit) && !o.compareTag(masterClientUnit)) return {};
    if (groundOnly && !ground) return {};
    return hit->point;
}

bool CastleMultiplayer::IsPointerOverUIObject() const {
    EventSystem* es = EventSystem::of(game());
    if (!es) return false;
    // Either test is enough to keep a press from reaching the world. Without an event system
    // nothing counts as UI.
    return es->isPointerOverElement() || !es->raycastAll(game().input().mousePosition()).empty();
}

void CastleMultiplayer::checkSelectionModeLabel() {
    BoxSelectUnits* b = boxSelection.get();
    if (b && b->enabled()) {
        const Input& in = game().input();
        // clickTime is reset on press and grows each frame, so on release it is the length of the
        // press. Below kShortTap it was a tap and not a drag, and the label is shown.
        if (in.mouseButtonDown(0)) clickTime = 0;
        else if (clickTime < kShortTap && in.mouseButtonUp(0))
            if (GameUI* ui = gameUI.get(); ui && ui->selectionModeLabel && !shown(ui->selectionModeLabel))
                startSequence(selectionLabelSequence());
    }
    clickTime += game().clock().deltaTime();
}

Sequence CastleMultiplayer::selectionLabelSequence() {
    Ref<SceneObject> label = gameUI ? gameUI->selectionModeLabel : Ref<SceneObject>();
    setShown(label, true);
    co_await wait(1.0f);
    setShown(label, false);
}

// ---------------------------------------------------------------------------------------------
// Bomb

void CastleMultiplayer::bombStep() {
    GameUI* ui = gameUI.get();
    if (!ui) return;
    // While aiming, the marker follows the pointer at a fixed height and the charge is left alone;
    // it is full by then, because PlaceBomb demands 1.
    if (shown(ui->bombRange)) {
        const Vec3 p = MousePositionInWorld(false);
        if (p != Vec3{})
            if (SceneObject* marker = ui->bombRange.get()) marker->setPosition({p.x, kBombMarkerHeight, p.z});
        return;
    }
    if (bombProgress < 1) {
        // At a bombLoadingSpeed of 0.05 a full charge takes 20 seconds.
        bombProgress += game().clock().deltaTime() * bombLoadingSpeed;
        if (!master && masterClock_ >= 0) {
            // No further than the master's battle time (as last streamed, run on here) has charged.
            const float masterNow = masterClock_ + (battleDuration - masterClockAt_);
            bombProgress = std::min(bombProgress, std::max(0.0f, masterNow * bombLoadingSpeed - static_cast<float>(bombsSent_)));
        }
        // The bar's colour doubles as the charged flag, so it is set only on a change. The switch
        // to cyan also trims an overshoot such as 1.02 back to 1.
        if (imageColor(ui->bombLoadingBar) != kRed) setImageColor(ui->bombLoadingBar, kRed);
    } else if (imageColor(ui->bombLoadingBar) != kCyan) {
        bombProgress = 1;
        setImageColor(ui->bombLoadingBar, kCyan);
    }
    setFill(ui->bombLoadingBar, bombProgress);
}

void CastleMultiplayer::PlaceBomb() {
    if (bombProgress < 1) return;
    if (GameUI* ui = gameUI.get()) setShown(ui->bombRange, true);
}

void CastleMultiplayer::SpawnBombMaster(Vec3 position) {
    // The charge is spent and the marker hidden on either side. The master then drops the bomb on
    // the client's units at once. The client asks for it, and bombsSent_ records the request so
    // that bombStep can take it off the charges the master's clock allows.
    bombProgress = 0;
    if (GameUI* ui = gameUI.get()) setShown(ui->bombRange, false);
    if (master) SpawnBomb(position, clientUnit);
    else if (NetworkView* v = view()) {
        ++bombsSent_;
        v->rpc(kBombRPC, RpcTarget::Master, position);
    }
}

void CastleMultiplayer::SpawnBomb(Vec3 spawnPosition, const std::string& targetTag) {
    Rooms* rooms = Rooms::of(game());
    if (!rooms || !master) return;
    if (bombExplosion) rooms->instantiate(bombExplosion->name(), spawnPosition, Quat::identity());
    // Here bombRange is a diameter: 30 kills units up to 15 away, the edge included. Only units
    // with targetTag are tested, so a bomb spares the side that dropped it.
    const float reach = bombRange * 0.5f;
    for (SceneObject* o : world().findAllWithTag(targetTag))
        if (distance(o->position(), spawnPosition) <= reach)
            if (Unit* u = o->getComponent<Unit>()) u->Die();
}

// ---------------------------------------------------------------------------------------------
// Strength, kills and the end of the battle

float CastleMultiplayer::TotalStrength() const {
    float s = 0;
    for (const CastlePart& p : castleParts) s += p.strength;
    return s;
}

void CastleMultiplayer::CollectCastleStrengths(bool initialization) {
    // Runs on the master's own castle, so this is the master side and the other castle found is
    // the client side.
    std::vector<CastleMultiplayer*> all = world().findObjectsOfType<CastleMultiplayer>();
    for (CastleMultiplayer* c : all) {
        const float s = c->TotalStrength();
        if (c == this) {
            masterCastleStrength = s;
            if (initialization) masterCastleStrengthStart = s;
        } else {
            clientCastleStrength = s;
            if (initialization) clientCastleStrengthStart = s;
        }
        // The castle at zero loses: if it is not this one, the master has won. EndBattle sets
        // battleEnded on every castle, so when both reach zero in one frame the first in the list
        // decides and one result is sent.
        if (s <= 0 && !battleEnded) EndBattle(c != this);
    }
}

void CastleMultiplayer::AttackCastle(SceneObject& part, float damage) {
    // Damage is the master's: a client's copy of a unit in its warm-up second hits nothing.
    if (!master) return;
    for (size_t i = 0; i < castleParts.size(); ++i) {
        CastlePart& p = castleParts[i];
        // Parts are matched by object identity; an object not in castleParts takes no damage.
        if (p.castlePart.get() != &part) continue;
        // damage is per second: 20 at a frame time of 0.05 takes off 1. The floor at 0 keeps an
        // overkilled part from pulling down the total that the other parts still hold.
        p.strength -= game().clock().deltaTime() * damage;
        if (p.strength < 0) p.strength = 0;
        CheckCastle(static_cast<int32_t>(i));
        return;
    }
}

void CastleMultiplayer::CheckCastle(int32_t castlePartIndex) {
    if (castlePartIndex < 0 || static_cast<size_t>(castlePartIndex) >= castleParts.size()) return;
    if (castleParts[static_cast<size_t>(castlePartIndex)].strength > 0) return;
    // Sent to all devices, this one included, so that one method swaps the part everywhere.
    // DestroyCastlePart ignores repeats, should more damage land before the part is gone.
    if (NetworkView* v = view()) v->rpc(kDestroyCastlePart, RpcTarget::All, castlePartIndex);
}

void CastleMultiplayer::DestroyCastlePart(int32_t castlePartIndex) {
    // Parts break only by the master's word: it alone applies damage.
    if (!fromMaster(kDestroyCastlePart)) return;
    if (castlePartIndex < 0 || static_cast<size_t>(castlePartIndex) >= castleParts.size()) return;
    CastlePart& p = castleParts[static_cast<size_t>(castlePartIndex)];
    // A repeated call must not make a second fractured copy or count the part twice.
    if (p.destroyed) return;
    SceneObject* intact = p.castlePart.get();
    if (intact && p.fractured) instantiate(p.fractured, intact->position(), intact->rotation());
    p.destroyed = true;
    // The client applies no damage itself, so this is where its copy of the part drops to zero.
    p.strength = 0;
    ++(masterSide() ? shared().masterPartsBroken : shared().clientPartsBroken);
    // Comes last because the fractured version takes its place and rotation from the intact part.
    if (intact) world().destroy(*intact);
}

void CastleMultiplayer::DestroyUnit(SceneObject& unit, const std::string& type, const TemplateRef& dieEffect) {
    NetworkView* v = unit.getComponent<NetworkView>();
    Rooms* rooms = Rooms::of(game());
    // Only the device that owns the unit goes on, so a death is counted once.
    if (!v || !v->isMine() || !rooms) return;
    if (dieEffect) rooms->instantiate(dieEffect->name(), unit.position() + Vec3{0, 2, 0}, unit.rotation());
    // The tag is read here and the position above, both before the unit is destroyed.
    UnitKilled(unit.tag(), type);
    rooms->destroy(unit);
}

void CastleMultiplayer::UnitKilled(const std::string& tag, const std::string& type) {
    if (tag == clientUnit) {
        // The master's kill is booked on its own castle, whichever castle was called, because
        // EndBattle sends the tallies from there. In the other branch the kill belongs to the
        // client, so the notice goes to the other device.
        CastleMultiplayer* local = localController();
        if (!local) local = this;
        local->masterKills += 1;
        local->KillNotification(type);
    } else {
        clientKills += 1;
        if (NetworkView* v = view()) v->rpc(kClientKillNotification, RpcTarget::Others, type);
    }
}

void CastleMultiplayer::KillNotification(const std::string& unitType) {
    // Counted before the label checks, so the number also rises when no label can be shown.
    ++shared().killNoticesShown;
    GameUI* ui = gameUI.get();
    if (!ui) ui = world().findObjectOfType<GameUI>();
    if (!ui || !ui->killLabel) return;
    SceneObject* label = instantiate(ui->killLabel, ui->killList.get());
    if (!label) return;
    std::string upper = unitType;
    // toupper is defined only for values in the unsigned char range, so a negative char must be
    // converted first.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (Text* t = label->getComponentInChildren<Text>(true)) t->setText("ENEMY " + upper + " KILLED");
}

void CastleMultiplayer::ClientKillNotification(std::string type) {
    if (fromMaster(kClientKillNotification)) KillNotification(type);
}

void CastleMultiplayer::EndBattle(bool masterWon) {
    // The master shows its own result first, which sets battleEnded, and then sends it to the
    // client. Disconnect goes out last because it keeps the field only where battleEnded is
    // already set.
    EndBattleLocally(battleDuration, masterWon, masterKills, clientKills);
    if (NetworkView* v = view()) {
        v->rpc(kEndBattleClient, RpcTarget::Others, battleDuration, masterWon, masterKills, clientKills);
        v->rpc(kDisconnect, RpcTarget::All);
    }
}

std::string CastleMultiplayer::durationText(float seconds) {
    // 125.7 seconds give 2 minutes and 5.7 seconds, shown as 02:05; fractions are cut, not
    // rounded.
    const int m = static_cast<int>(seconds / 60);
    const float s = std::fmod(seconds, 60.0f);
    return (m < 10 ? "0" : "") + std::to_string(m) + (s < 10 ? ":0" : ":") + std::to_string(static_cast<int>(s));
}

void CastleMultiplayer::EndBattleLocally(float duration, bool masterWon, int32_t masterKillCount, int32_t clientKillCount) {
    GameUI* ui = gameUI.get();
    if (!ui) ui = world().findObjectOfType<GameUI>();
    // Turns the result into this device's view: masterWon is a victory on the master and a defeat
    // on the client. The kill counts swap in the same way, since one side's kills are the other
    // side's losses.
    const bool lost = master ? !masterWon : masterWon;
    if (ui) {
        setImageColor(ui->battleResultPanel, lost ? loseColor : victoryColor);
        setText(ui->battleResultTitle, lost ? "DEFEAT" : "VICTORY");
        setText(ui->battleResultKilledEnemies, std::to_string(master ? masterKillCount : clientKillCount));
        setText(ui->battleResultKilledAllies, std::to_string(master ? clientKillCount : masterKillCount));
        setText(ui->battleResultDuration, durationText(duration));
        setShown(ui->gamePanel, false);
        setShown(ui->battleResultPanel, true);
    }
    // Each castle's update tests its own flag, so it has to be set on all of them to stop the
    // battle here.
    for (CastleMultiplayer* c : world().findObjectsOfType<CastleMultiplayer>()) c->battleEnded = true;
}

void CastleMultiplayer::EndBattleClient(float duration, bool masterWon, int32_t masterKillCount, int32_t clientKillCount) {
    Rooms* rooms = Rooms::of(game());
    // Only the master client decides the end of a battle.
    if (rooms && (rooms->isMasterClient() || rooms->rpcSender() != rooms->masterActor())) {
        refuse(kEndBattleClient, "not sent by the master client");
        return;
    }
    EndBattleLocally(duration, masterWon, masterKillCount, clientKillCount);
}

void CastleMultiplayer::Disconnect() {
    if (!fromMaster(kDisconnect)) return;
    Rooms* rooms = Rooms::of(game());
    if (!rooms) return;
    // After a finished battle the units and castles stay in view with the results; otherwise the
    // room is simply left.
    if (battleEnded) leaveKeepingTheField(world(), *rooms);
    else rooms->leaveRoom();
}

void CastleMultiplayer::leaveKeepingTheField(World& w, Rooms& rooms) {
    for (CastleMultiplayer* c : w.findObjectsOfType<CastleMultiplayer>()) w.releaseAtNextLoad(c->object());
    for (Unit* u : w.findObjectsOfType<Unit>()) {
        // Units, their navigation agents and archers are switched off before the room is left, so
        // that the kept field stands still.
        u->setEnabled(false);
        if (NavMeshAgent* a = u->object().getComponent<NavMeshAgent>()) a->setEnabled(false);
        if (Archer* archer = u->object().getComponent<Archer>()) archer->setEnabled(false);
    }
    rooms.leaveRoomKeepingObjects();
}

void CastleMultiplayer::uiUpdate() {
    GameUI* ui = gameUI.get();
    if (master) {
        // Measuring can end the battle within this call; the return then leaves the bars and
        // numbers as they were.
        CollectCastleStrengths(false);
        if (battleEnded) return;
    } else {
        showStreamedStrengths(game().clock().deltaTime());
    }
    if (!ui) return;
    const float own = master ? masterCastleStrength : clientCastleStrength;
    const float other = master ? clientCastleStrength : masterCastleStrength;
    const float ownStart = master ? masterCastleStrengthStart : clientCastleStrengthStart;
    const float otherStart = master ? clientCastleStrengthStart : masterCastleStrengthStart;
    // The cast cuts the fraction, so a castle with 0.4 left shows 0 while the battle still goes
    // on.
    setText(ui->leftCastleStrengthText, std::to_string(static_cast<long>(own)));
    setText(ui->rightCastleStrengthText, std::to_string(static_cast<long>(other)));
    // A start of zero, as on the client before the first streamed state, gives an empty bar
    // instead of a division by zero.
    setFill(ui->leftCastleStrengthBar, ownStart > 0 ? own / ownStart : 0);
    setFill(ui->rightCastleStrengthBar, otherStart > 0 ? other / otherStart : 0);
}

void CastleMultiplayer::serialize(StateStream& s) {
    // Only the master's own castle writes and only the client's copy of it reads, so the state
    // flows one way. The values must be read in the order in which they are written.
    if (s.isWriting()) {
        if (!(ownedHere() && master)) return;
        s.serialize(masterCastleStrength);
        s.serialize(clientCastleStrength);
        s.serialize(battleDuration);
        return;
    }
    if (ownedHere() || master) return;
    float m = 0, c = 0, t = 0;
    s.serialize(m);
    s.serialize(c);
    s.serialize(t);
    // A packet that is too short is dropped before any of its values are stored.
    if (s.overrun()) return;
    estimateCastleStrength(m, c);
    // The client's bomb charges on the master's battle time, which the master checks its bombs
    // against: a device that held a little later than the other (a stall is noticed after a
    // moment) would otherwise charge ahead of it, and have an honest bomb refused.
    if (CastleMultiplayer* own = localController(); own && own != this && std::isfinite(t) && t >= 0) {
        // Stored on the client's own castle, because bombStep runs there, together with that
        // castle's battle time so that the clock can be run on between packets.
        own->masterClock_ = t;
        own->masterClockAt_ = own->battleDuration;
    }
}

void CastleMultiplayer::estimateCastleStrength(float m, float c) {
    const float now = static_cast<float>(game().clock().time());
    // A start strength of 0 marks the first state: its values become both the full bar and the
    // current strength. Later ones give the speed of loss: 500 to 480 within 0.1 seconds is 200
    // per second. Requiring now to be later also prevents a division by zero when two states
    // arrive at the same clock time.
    if (masterCastleStrengthStart == 0) {
        masterCastleStrengthStart = masterCastleStrength = m;
        clientCastleStrengthStart = clientCastleStrength = c;
    } else if (lastSerializeTime != 0 && now > lastSerializeTime) {
        strengthbarSpeedMaster = (lastMasterCastleStrength - m) / (now - lastSerializeTime);
        strengthbarSpeedClient = (lastClientCastleStrength - c) / (now - lastSerializeTime);
    }
    // Worked out before the last values are overwritten, as planHealing is given the change since
    // the previous state.
    const float fellMaster = lastMasterCastleStrength - m, fellClient = lastClientCastleStrength - c;
    lastSerializeTime = now;
    lastClientCastleStrength = c;
    lastMasterCastleStrength = m;
    planHealing(fellMaster, fellClient);
}

} // namespace cb
