#include "campaign/character_manager.h"
#include "common/amounts.h"
#include "platform/core/reflection.h"

#include "campaign/button_stats.h"
#include "campaign/deploy_ground.h"
#include "campaign/character.h"
#include "common/settings_menu.h"
#include "common/names.h"
#include "common/number_format.h"
#include "common/pref_keys.h"
#include "campaign/mobile.h"
#include "platform/world/camera.h"
#include "platform/world/effects.h"
#include "platform/world/navigation.h"
#include "platform/ui/immediate.h"
#include "platform/ui/event_system.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"

#include <algorithm>
#include <cmath>

namespace cb {

namespace {

// Grey of a unit button whose troop the player cannot afford.
constexpr Color kUnaffordableTint{0.7f, 0.7f, 0.7f, 1};
// The selection button while selection mode is on; white while it is off.
constexpr Color kSelectionOnTint{1, 0, 0, 1};
// The bomb bar while charging, and once full.
constexpr Color kBombChargingColor{1, 0, 0, 1};
constexpr Color kBombChargedColor{0, 1, 1, 1};
// Pointer images point with their top-left corner.
constexpr Vec2 kPointerHotSpot{0, 0};

// The primary pointer is the left mouse button or the first finger (touch layouts feed fingers
// only); its screen position is the first finger's while one is down, else the mouse's.
Vec2 pointerPosition(const Input& in) { return in.touchCount() > 0 ? in.touch(0).position : in.mousePosition(); }

bool fingerLifted(const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; }

bool primaryWentDown(const Input& in) {
    return in.mouseButtonDown(0) || (in.touchCount() > 0 && in.touch(0).phase == TouchPhase::Began);
}

bool primaryReleased(const Input& in) { return in.mouseButtonUp(0) || (in.touchCount() > 0 && fingerLifted(in.touch(0))); }

bool primaryHeld(const Input& in) { return in.mouseButton(0) || (in.touchCount() > 0 && !fingerLifted(in.touch(0))); }

// The picture of a unit button: the Image on the button itself, else the first one below it.
Image* pictureOf(const SceneObject& o) {
    if (auto* img = o.getComponent<Image>()) return img;
    return o.getComponentInChildren<Image>(true);
}

Outline* outlineOf(const SceneObject& o) { return o.getComponentInChildren<Outline>(true); }

// The soldier component of a troop template, on its root or a child.
const Character* soldierOf(const TemplateRef& t) {
    if (!t || !t->root()) return nullptr;
    return t->root()->getComponentInChildren<Character>(true);
}

// The object that carries the settings component, under which drag previews go; without one in
// the scene, callers fall back to the button's canvas.
SceneObject* settingsObject() { return SettingsMenuShared::carrierObject(); }

Vec2 divided(Vec2 v, Vec2 unit) {
    return {unit.x != 0 ? v.x / unit.x : 0, unit.y != 0 ? v.y / unit.y : 0};
}

// Places an element so that its pivot sits on a screen point, with anchors at the parent's
// bottom-left corner (so the point does not depend on the parent's own anchors).
void placePivotAt(SceneObject& element, RectTransform& rt, Vec2 screenPoint) {
    SceneObject* parent = element.parent();
    UiPlacement pp = parent ? placementOf(*parent) : UiPlacement{};
    rt.setAnchors({0, 0}, {0, 0});
    rt.anchoredPosition = divided(screenPoint - pp.rect.min(), pp.unit);
}

} // namespace

void CharacterManager::Shared::describe(Describer<Shared>& d) {
    d.field("startGold", &Shared::startGold, "gold when a battle starts")
        .within(0, kMaxGold)
        .field("clickedPos", &Shared::clickedPos, "the last move-order point")
        .field("gold", &Shared::gold, "the player's gold")
        .within(0, kMaxGold)
        .field("target", &Shared::target, "the move marker")
        .field("selectionMode", &Shared::selectionMode, "selection mode is on");
}

void CharacterManager::describe(Describer<CharacterManager>& d) {
    d.field("rectangleStyle", &CharacterManager::rectangleStyle, "look of the selection box")
        .field("newUnitEffect", &CharacterManager::newUnitEffect, "effect placed where a troop is deployed")
        .field("cursorTexture", &CharacterManager::cursorTexture, "pointer image outside selection mode")
        .field("cursorTexture1", &CharacterManager::cursorTexture1, "pointer image in selection mode")
        .field("highlightSelectedButton", &CharacterManager::highlightSelectedButton, "the chosen unit button shows its outline")
        .field("buttonHighlight", &CharacterManager::buttonHighlight, "outline colour of every unit button")
        .field("button", &CharacterManager::button, "unit button template")
        .field("bombLoadingSpeed", &CharacterManager::bombLoadingSpeed, "bomb charge per second")
        .field("BombRange", &CharacterManager::BombRange, "bomb size")
        .field("bombExplosion", &CharacterManager::bombExplosion, "placed where the bomb falls")
        .field("deselectKey", &CharacterManager::deselectKey, "key that clears the selection")
        .field("mobileDragInput", &CharacterManager::mobileDragInput, "deploy by dragging a unit button (touch layouts)")
        .field("originalPreviewSize", &CharacterManager::originalPreviewSize, "the drag preview keeps the button's size")
        .field("dragPreviewSize", &CharacterManager::dragPreviewSize, "drag preview width and height in canvas units")
        .field("troops", &CharacterManager::troops, "the roster, in roster order")
        .operation("addCharacterButtons", &CharacterManager::addCharacterButtons)
        .operation("selectUnit", &CharacterManager::selectUnit)
        .operation("AddGold", &CharacterManager::AddGold)
        .operation("GoldWarning", &CharacterManager::GoldWarning)
        .operation("AddedGoldText", &CharacterManager::AddedGoldText)
        .operation("selectCharacters", &CharacterManager::selectCharacters)
        .operation("placeBomb", &CharacterManager::placeBomb);
}

// ---------------------------------------------------------------------------------------------
// Creation and start

void CharacterManager::awake() {
    World& w = world();
    characterParent_ = w.createObject(std::string(names::kCharacters));

    selectButton_ = w.find("Character selection button");
    shared().target = w.find("target");
    characterList_ = w.find("Character buttons");
    characterList2_ = w.find("Character buttons2");
    goldText_ = w.find("gold text");
    addedGoldText_ = w.find("added gold text");
    goldWarning_ = w.find("gold warning");
    bombLoadingBar_ = w.find("Loading bar");
    bombButton_ = w.find("Bomb button");
    bombRange_ = w.find("Bomb range");
    groundWarning_ = w.find(kGroundWarning);

    sceneDragInput_ = mobileDragInput;
    sceneHighlight_ = highlightSelectedButton;
    if (mobileDragInput) {
        // The drag panel is authored switched off, and tag lookups see active objects only. It
        // belongs to the touch layout, so switched on it shows only while that layout runs.
        SceneObject* panel = w.findWithTag(names::kMobileUnitsButton);
        if (!panel)
            for (SceneObject* o : w.allObjects())
                if (o->compareTag(names::kMobileUnitsButton) && !o->removing()) {
                    panel = o;
                    break;
                }
        if (panel) panel->setActive(true);
    }
    followLayout();
}

void CharacterManager::followLayout() {
    // Drag deployment is the touch panel's: the scene's choice holds while the panel is there.
    const bool touch = world().find(names::kMobile) != nullptr;
    mobileDragInput = sceneDragInput_ && touch;
    highlightSelectedButton = sceneHighlight_ && !mobileDragInput;
}

void CharacterManager::screenChanged(const ScreenChange& change) {
    if (!change.layoutChanged) return;
    // A unit dragged from the bar when the layout changes is dropped where it is, deploying
    // nothing; gold, troops, the chosen unit, the selection and an armed bomb stay as they are.
    if (SceneObject* preview = dragPreview_.get()) world().destroy(*preview);
    dragPreview_.reset();
    canDrag_ = false;
    followLayout();
    // The chosen unit's outline shows where the layout marks it (the desktop's), and not where
    // dragging takes its place.
    const Troop* chosen = troopAt(selectedUnit_);
    for (const Troop& t : troops)
        if (SceneObject* b = t.button.get())
            if (Outline* outline = outlineOf(*b)) outline->setEnabled(highlightSelectedButton && &t == chosen);
}

void CharacterManager::start() {
    if (SceneObject* marker = shared().target.get()) marker->setActive(false);
    // Selection mode outlives the scene, so a battle may begin with it on: the pointer and the
    // selection button show the mode the player is in rather than always the plain look.
    showSelectionMode();
    shared().gold = shared().startGold;
    if (SceneObject* o = addedGoldText_.get()) o->setActive(false);
    if (SceneObject* o = goldWarning_.get()) o->setActive(false);
    if (SceneObject* o = groundWarning_.get()) o->setActive(false);
    repeat(&CharacterManager::AddGold, kFirstGoldDelay, kGoldPeriod);
    if (SceneObject* o = bombRange_.get()) o->setActive(false);
    isPlacingBomb_ = false;
}

// ---------------------------------------------------------------------------------------------
// Gold

void CharacterManager::AddGold() {
    shared().gold += kGoldPerTick;
    AddedGoldText();
}

void CharacterManager::AddedGoldText() {
    if (addedGoldText_) startSequence(addedGoldSequence());
}

Sequence CharacterManager::addedGoldSequence() {
    Ref<SceneObject> notice = addedGoldText_;
    if (SceneObject* o = notice.get()) o->setActive(true);
    co_await wait(0.7f);
    if (SceneObject* o = notice.get()) o->setActive(false);
}

void CharacterManager::GoldWarning() {
    SceneObject* o = goldWarning_.get();
    // A warning asked for while one shows neither restarts nor extends it.
    if (!o || o->activeSelf()) return;
    startSequence(goldWarningSequence());
}

Sequence CharacterManager::goldWarningSequence() {
    Ref<SceneObject> notice = goldWarning_;
    if (SceneObject* o = notice.get()) o->setActive(true);
    co_await wait(2.0f);
    if (SceneObject* o = notice.get()) o->setActive(false);
}

// ---------------------------------------------------------------------------------------------
// Roster

const Troop* CharacterManager::troopAt(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= troops.size()) return nullptr;
    return &troops[static_cast<size_t>(index)];
}

bool CharacterManager::canAfford(int32_t index) const {
    const Troop* t = troopAt(index);
    return t && shared().gold >= t->troopCosts;
}

void CharacterManager::addCharacterButtons() {
    if (!button || !button->root()) return;
    World& w = world();
    bool shop = w.find(names::kUnitShop) != nullptr;
    Prefs& prefs = game().prefs();
    for (size_t i = 0; i < troops.size(); ++i) {
        int32_t index = static_cast<int32_t>(i);
        Troop& troop = troops[i];
        // With a unit shop only unlocked kinds get a button (exactly 1; entry 0 always).
        if (shop && index != 0 && prefs.getInt(keys::unit(index)) != 1) continue;

        SceneObject* list = (index <= kLastIndexOfFirstList ? characterList_ : characterList2_).get();
        SceneObject& copy = w.instantiate(*button->root(), list);
        if (Outline* outline = outlineOf(copy)) {
            outline->effectColor = buttonHighlight;
            outline->setEnabled(index == 0 && highlightSelectedButton);
        }
        if (Image* picture = pictureOf(copy)) picture->picture = troop.buttonImage;
        copy.setName(std::to_string(index));
        std::string label = "Price: " + formatNumber(troop.troopCosts);
        const Character* soldier = soldierOf(troop.deployableTroops);
        if (soldier) label += "\n Damage: " + formatNumber(soldier->damage) + "\n Lives: " + formatNumber(soldier->lives);
        setTextOf(copy, std::move(label));
        // The stats pop-up's heading and reach, where the button template has them (after the
        // stats text, which stays the first text of the button).
        if (SceneObject* name = copy.findChild("Stats/Unit name"); name && troop.deployableTroops)
            setTextOf(*name, troop.deployableTroops->root()->name());
        if (SceneObject* reach = copy.findChild("Stats/Unit reach"); reach && soldier) {
            std::string line = "Range: " + formatNumber(soldier->minAttackDistance);
            if (const auto* agent = soldier->object().getComponent<NavMeshAgent>()) line += "   Speed: " + formatNumber(agent->speed);
            setTextOf(*reach, std::move(line));
        }
        troop.button = copy.ref();
    }
}

void CharacterManager::selectUnit(int32_t unit) {
    const Troop* chosen = troopAt(unit);
    // An index outside the roster chooses nothing (every frame step prices the chosen entry).
    if (!chosen) return;
    if (highlightSelectedButton) {
        for (const Troop& t : troops)
            if (SceneObject* b = t.button.get())
                if (Outline* outline = outlineOf(*b)) outline->setEnabled(false);
        if (SceneObject* b = chosen->button.get())
            if (Outline* outline = outlineOf(*b)) outline->setEnabled(true);
    }
    selectedUnit_ = unit;
    if (mobileDragInput && !isPlacingBomb_ && shared().gold >= chosen->troopCosts) makeDragPreview(*chosen);
}

void CharacterManager::makeDragPreview(const Troop& troop) {
    SceneObject* source = troop.button.get();
    if (!source) return;
    // A new press replaces a preview that was never released.
    if (SceneObject* old = dragPreview_.get()) world().destroy(*old);
    dragPreview_.reset();

    UiPlacement from = placementOf(*source);
    SceneObject* parent = settingsObject();
    if (!parent && from.canvas) parent = &from.canvas->object();
    SceneObject& copy = world().instantiate(*source, parent);
    if (auto* stats = copy.getComponent<buttonStats>()) world().destroy(*stats);
    // The preview follows the finger; it must never take the finger's hits itself, or the finger
    // would always count as over the interface.
    CanvasGroup* group = copy.getComponent<CanvasGroup>();
    if (!group) group = copy.addComponent<CanvasGroup>();
    group->blocksRaycasts = false;

    RectTransform* rt = copy.getComponent<RectTransform>();
    if (!rt) rt = copy.addComponent<RectTransform>();
    copy.setLocalScale(Vec3::one());
    UiPlacement at = parent ? placementOf(*parent) : UiPlacement{};
    float d = static_cast<float>(dragPreviewSize);
    rt->sizeDelta = originalPreviewSize ? divided(from.rect.size(), at.unit) : Vec2{d, d};
    Vec2 pivotPoint{from.rect.x + from.rect.width * rt->pivot.x, from.rect.y + from.rect.height * rt->pivot.y};
    placePivotAt(copy, *rt, pivotPoint);

    dragPreview_ = copy.ref();
    canDrag_ = true;
}

// ---------------------------------------------------------------------------------------------
// Deployment

bool CharacterManager::IsPointerOverUIObject() const {
    return !raycastAll(pointerPosition(game().input())).empty();
}

void CharacterManager::CreateUnit(const RayHit& hit) {
    const Troop* troop = troopAt(selectedUnit_);
    if (!troop || !troop->deployableTroops || !troop->deployableTroops->root()) return;
    Quat turn = troop->deployableTroops->root()->rotation();
    SceneObject* soldier = instantiate(troop->deployableTroops, hit.point, turn);
    instantiate(newUnitEffect, hit.point, Quat::lookRotation(hit.normal));
    if (soldier && characterParent_) soldier->setParent(characterParent_.get(), true);
    shared().gold -= troop->troopCosts;
    for (Character* c : world().findObjectsOfType<Character>()) c->findCurrentTarget();
}

// ---------------------------------------------------------------------------------------------
// Frame step

void CharacterManager::update() {
    World& w = world();
    const Input& in = game().input();

    bombChargeStep();

    if (SceneObject* o = goldText_.get()) setTextOf(*o, "Your Gold: " + formatNumber(shared().gold));

    // One ray through the pointer serves every later step of this frame. Only a press, a move
    // order, an armed bomb or the end of a drag reads it; in any other frame it is not cast (a
    // cast brings every collider up to date first, which the physics step does anyway).
    const bool hitRead = primaryWentDown(in) || in.mouseButtonDown(1) || isPlacingBomb_ ||
                         (primaryReleased(in) && mobileDragInput && canDrag_);
    std::optional<RayHit> hit;
    if (hitRead) hit = raycastFromScreen(pointerPosition(in));
    // The press that drops or disarms the bomb must not also begin a selection box.
    const bool aimingAtPress = isPlacingBomb_;

    if (primaryWentDown(in)) {
        bool overUi = pointerOverInterface();
        const Troop* chosen = troopAt(selectedUnit_);
        bool affordable = chosen && shared().gold >= chosen->troopCosts;
        if (chosen && !affordable && !overUi) GoldWarning();
        if (hit) {
            bool deployAllowed = !w.find(names::kMobile) || Mobile::switches().deployMode;
            if (hit->object && hit->object->compareTag(names::kBattleGround) && !shared().selectionMode &&
                !isPlacingBomb_ && !overUi && affordable && deployAllowed && !IsPointerOverUIObject())
                CreateUnit(*hit);
            else if (!shared().selectionMode && !isPlacingBomb_ && !overUi && affordable && deployAllowed && refusedGround(*hit))
                GroundWarning(kCannotDeployThere);
            bombDropStep(*hit);
        }
    }
    moveOrderWarningStep(hit);

    bombMarkerStep(hit);
    selectionBoxStep(aimingAtPress);

    knights_.clear();
    w.forEachWithTag(names::kKnight, [this](SceneObject& o) { knights_.push_back(o.ref()); });
    deselectKeyStep();

    selectionKeyStep();

    tintButtons();

    if (primaryReleased(in) && mobileDragInput && canDrag_) releaseDrag(hit);
    if (primaryHeld(in) && canDrag_ && dragPreview_) followDrag();
}

void CharacterManager::tintButtons() {
    for (const Troop& t : troops) {
        SceneObject* b = t.button.get();
        if (!b) continue;
        if (Image* picture = pictureOf(*b)) picture->color = shared().gold < t.troopCosts ? kUnaffordableTint : Color::white();
    }
}

void CharacterManager::releaseDrag(const std::optional<RayHit>& hit) {
    canDrag_ = false;
    if (SceneObject* preview = dragPreview_.get()) world().destroy(*preview);
    dragPreview_.reset();
    // Any collider will do and the price is not asked again: the press already checked it.
    const Input& in = game().input();
    if (hit && in.touchCount() > 0 && !isPointerOverElement(in.touch(0).fingerId)) CreateUnit(*hit);
}

// ---------------------------------------------------------------------------------------------
// Selection

void CharacterManager::selectCharacters() {
    Shared& s = shared();
    s.selectionMode = !s.selectionMode;
    showSelectionMode();
    if (s.selectionMode) {
        // Selecting and deploying exclude each other on touch layouts: the panel's own switch
        // turns deploy mode off (and restyles its button).
        if (SceneObject* panel = world().find(names::kMobile); panel && Mobile::switches().deployMode)
            if (Mobile* mobile = panel->getComponent<Mobile>()) mobile->toggleDeployMode();
        return;
    }
    deselectAll();
    if (SceneObject* marker = s.target.get()) marker->setActive(false);
    // A box still held when the mode goes off would select again what was just let go.
    visible_ = isDown_ = false;
}

void CharacterManager::showSelectionMode() {
    bool on = shared().selectionMode;
    if (SceneObject* b = selectButton_.get())
        if (Image* picture = pictureOf(*b)) picture->color = on ? kSelectionOnTint : Color::white();
    gui::setPointerImage(on ? cursorTexture1 : cursorTexture, kPointerHotSpot);
}

void CharacterManager::deselectAll() {
    for (const Ref<SceneObject>& k : knights_) {
        SceneObject* o = k.get();
        Character* soldier = o ? o->getComponent<Character>() : nullptr;
        if (!soldier) continue;
        soldier->selected = false;
        if (SceneObject* mark = soldier->selectedObject.get()) mark->setActive(false);
    }
}

void CharacterManager::selectionBoxStep(bool aimingAtPress) {
    const Input& in = game().input();
    if (primaryWentDown(in) && shared().selectionMode && !aimingAtPress &&
        (!world().find(names::kMobile) || !Mobile::switches().selectionModeMove)) {
        mouseDownPos_ = pointerPosition(in);
        visible_ = isDown_ = true;
    }
    if (!isDown_) return;
    mouseLastPos_ = pointerPosition(in);
    if (primaryReleased(in)) visible_ = isDown_ = false;
}

void CharacterManager::deselectKeyStep() {
    if (!deselectKey.empty() && game().input().keyDown(deselectKey)) deselectAll();
}

void CharacterManager::selectionKeyStep() {
    if (game().input().keyDown(kSelectionKey)) selectCharacters();
}

void CharacterManager::onGui() {
    if (!visible_) return;
    const float screenHeight = static_cast<float>(game().screen().height);
    // Screen points have their origin at the bottom-left, interface boxes at the top-left.
    const GuiRect box{std::min(mouseDownPos_.x, mouseLastPos_.x), screenHeight - std::max(mouseDownPos_.y, mouseLastPos_.y),
                      std::abs(mouseDownPos_.x - mouseLastPos_.x), std::abs(mouseDownPos_.y - mouseLastPos_.y)};
    gui::box(box, rectangleStyle);

    Camera* cam = Camera::main();
    if (!cam) return;
    for (const Ref<SceneObject>& k : knights_) {
        SceneObject* o = k.get();
        Character* soldier = o ? o->getComponent<Character>() : nullptr;
        if (!soldier) continue;
        Vec3 s = cam->worldToScreenPoint(o->position());
        // Behind the camera the projection comes out mirrored and can land inside the box.
        if (s.z <= 0) continue;
        float x = s.x, y = screenHeight - s.y;
        // Left and top edges belong to the box, right and bottom ones do not.
        if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) {
            soldier->selected = true;
            if (SceneObject* mark = soldier->selectedObject.get()) mark->setActive(true);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Bomb

void CharacterManager::placeBomb() {
    isPlacingBomb_ = true;
    armedInFrame_ = game().clock().frameCount();
}

bool CharacterManager::pointerOverInterface() const {
    // The primary pointer's own test: the first finger while one is down (touch layouts feed
    // fingers, and a mouse resting over a button must not refuse a finger's tap on the field),
    // else the mouse.
    const Input& in = game().input();
    if (in.touchCount() > 0) return isPointerOverElement(in.touch(0).fingerId);
    return isPointerOverElement();
}

bool CharacterManager::refusedGround(const RayHit& hit) const {
    // A tap on a collider that is not the battle ground (the ground where troops cannot go, a
    // castle, the scenery) is refused, and the player is told why. Over the interface nothing is
    // said.
    return hit.object && !hit.object->compareTag(names::kBattleGround) && !IsPointerOverUIObject();
}

void CharacterManager::moveOrderWarningStep(const std::optional<RayHit>& hit) {
    if (!hit) return;
    const Input& in = game().input();
    // The soldiers take a move order from a right click, or on touch layouts from a tap in move
    // mode; one aimed off the battle ground is refused by each of them without a word, so the
    // commander says why.
    const bool touchOrder = Mobile::present() && Mobile::switches().selectionModeMove && primaryWentDown(in);
    const bool order = touchOrder || in.mouseButtonDown(1);
    if (!order || !refusedGround(*hit) || pointerOverInterface()) return;
    bool anySelected = false;
    for (const Ref<SceneObject>& k : knights_)
        if (SceneObject* o = k.get())
            if (Character* soldier = o->getComponent<Character>(); soldier && soldier->selected) anySelected = true;
    if (anySelected) GroundWarning(kCannotMoveThere);
}

void CharacterManager::GroundWarning(std::string_view why) {
    SceneObject* o = groundWarning_.get();
    if (!o) return;
    setTextOf(*o, DeployGround::fill(world(), why));
    // A new refusal restarts the notice with its own words.
    groundWarningShownAt_ = game().clock().time();
    if (!o->activeSelf()) startSequence(groundWarningSequence());
}

Sequence CharacterManager::groundWarningSequence() {
    Ref<SceneObject> notice = groundWarning_;
    if (SceneObject* o = notice.get()) o->setActive(true);
    while (game().clock().time() - groundWarningShownAt_ < kGroundWarningSeconds) co_await nextFrame();
    if (SceneObject* o = notice.get()) o->setActive(false);
}

void CharacterManager::bombChargeStep() {
    if (bombProgress_ < 1) {
        float gained = game().clock().deltaTime() * bombLoadingSpeed;
        if (std::isfinite(gained)) bombProgress_ = std::clamp(bombProgress_ + gained, 0.0f, 1.0f);
    }
    showBombCharge();
}

void CharacterManager::showBombCharge() {
    // Full is exactly 1, reached in the frame that fills the bar, so no reader ever sees more.
    const bool charged = bombProgress_ >= 1;
    if (SceneObject* bar = bombLoadingBar_.get())
        if (Image* picture = pictureOf(*bar)) {
            picture->color = charged ? kBombChargedColor : kBombChargingColor;
            picture->setFillAmount(bombProgress_);
        }
    if (SceneObject* b = bombButton_.get())
        if (Button* press = b->getComponent<Button>()) press->interactable = charged;
}

void CharacterManager::bombDropStep(const RayHit& hit) {
    if (!isPlacingBomb_) return;
    // The press of a click that armed the bomb in this very frame neither drops nor disarms it.
    if (armedInFrame_ == game().clock().frameCount()) return;
    if (!pointerOverInterface()) {
        dropBomb(hit.point);
    } else if (hit.object && hit.object->compareTag(names::kBattleGround)) {
        // Pressing the interface with the field under it disarms; the charge stays full.
        isPlacingBomb_ = false;
        hideBombMarker();
    }
}

void CharacterManager::dropBomb(Vec3 point) {
    instantiate(bombExplosion, point, Quat::identity());
    bombProgress_ = 0;
    isPlacingBomb_ = false;
    hideBombMarker();
    // The bar and the button show the empty charge at once, not a frame later.
    showBombCharge();
    const float radius = BombRange * 0.5f;
    // Each struck soldier dies in its own next frame step, which pays its bonus and counts it.
    world().forEachWithTag(names::kEnemy, [&](SceneObject& o) {
        if (distance(o.position(), point) > radius) return;
        if (Character* soldier = o.getComponent<Character>()) soldier->lives = 0;
    });
}

void CharacterManager::hideBombMarker() {
    if (SceneObject* marker = bombRange_.get()) marker->setActive(false);
}

void CharacterManager::bombMarkerStep(const std::optional<RayHit>& hit) {
    if (!isPlacingBomb_ || !hit || pointerOverInterface()) return;
    SceneObject* marker = bombRange_.get();
    if (!marker) return;
    marker->setPosition({hit->point.x, kBombMarkerHeight, hit->point.z});
    if (Light* light = marker->getComponent<Light>()) light->spotAngle = BombRange;
    // The ring on the ground under the light is as wide as the bomb kills.
    if (SceneObject* ring = marker->findChild(kKillRadius)) ring->setLocalScale({BombRange, 1, BombRange});
    marker->setActive(true);
}

void CharacterManager::followDrag() {
    SceneObject* preview = dragPreview_.get();
    RectTransform* rt = preview->getComponent<RectTransform>();
    if (!rt) return;
    const Input& in = game().input();
    placePivotAt(*preview, *rt, pointerPosition(in));
    bool overField = in.touchCount() == 0 || !isPointerOverElement(in.touch(0).fingerId);
    if (Image* picture = pictureOf(*preview)) picture->setEnabled(overField);
}

} // namespace cb
