#pragma once
// The player's side of a campaign battle: the troop roster, gold and its income, the unit bar and
// deployment (a tap on the battle ground places a copy of the chosen troop where the pointer
// points and charges its price; on touch layouts a unit button can also be dragged onto the
// field). Lives on the object "Manager" beside the mission component.
// It also commands the soldiers already on the field: selection mode, the selection box drawn in
// the interface pass, the deselect key, and the bomb (charge bar, arming, the aiming light, the
// drop that kills nearby enemies).
// Relies on: a main camera, the named interface objects looked up at creation (each optional),
// and soldier templates that carry a Character on themselves or a child.

#include "common/troop.h"
#include "platform/core/game.h"
#include "platform/world/physics.h"
#include "platform/ui/immediate.h"

#include <optional>
#include <string_view>

namespace cb {

class CharacterManager : public Component {
public:
    static constexpr const char* kKind = "CharacterManager";
    static void describe(Describer<CharacterManager>& d);

    // Class-wide: one copy per running game, shared with the soldiers.
    struct Shared {
        static constexpr const char* kOwner = "CharacterManager";
        static void describe(Describer<Shared>& d);
        int32_t startGold = 500;
        Vec3 clickedPos;              // the last move-order point
        int32_t gold = 0;
        Ref<SceneObject> target;      // the move marker "target"
        bool selectionMode = false;
    };
    static Shared& shared() { return classWide<Shared>(); }

    // Gold added by each tick of the income timer, and the timer's pace in seconds of game time.
    static constexpr int32_t kGoldPerTick = 100;
    static constexpr float kFirstGoldDelay = 1;
    static constexpr float kGoldPeriod = 5;
    // Unit buttons with a roster index up to this one go to the first list, later ones to the second.
    static constexpr int32_t kLastIndexOfFirstList = 10;
    // The key that switches selection mode.
    static constexpr const char* kSelectionKey = "space";
    // Height of the bomb's aiming light above the field.
    static constexpr float kBombMarkerHeight = 75;
    // The optional child of the bomb marker that rings the kill radius on the ground (a shape
    // one unit across, scaled to BombRange).
    static constexpr const char* kKillRadius = "Kill radius";
    // The notice that says why a tap on the field did nothing ("ground warning", optional), its
    // texts and how long it shows, in game time.
    static constexpr const char* kGroundWarning = "ground warning";
    // "{ground}" is the level's own deployment ground (deploy_ground.h).
    static constexpr std::string_view kCannotDeployThere = "Troops deploy only on your side: the {ground}";
    static constexpr std::string_view kCannotMoveThere = "Soldiers can only be sent onto the {ground}";
    static constexpr float kGroundWarningSeconds = 2;

    // Configuration, set on the scene
    GuiStyle rectangleStyle;             // look of the selection box
    TemplateRef newUnitEffect;           // placed where a troop is deployed
    PictureRef cursorTexture;            // pointer image outside selection mode
    PictureRef cursorTexture1;           // pointer image in selection mode
    bool highlightSelectedButton = true;
    Color buttonHighlight{1, 0.85f, 0, 1};  // outline colour of every unit button
    TemplateRef button;                  // one unit button: picture, outline, a text, a buttonStats
    float bombLoadingSpeed = 0.1f;       // bomb charge per second
    float BombRange = 10;                // aiming light's cone in degrees; twice the kill radius in units
    TemplateRef bombExplosion;
    std::string deselectKey;             // key name that clears the selection
    bool mobileDragInput = false;        // deploy by dragging a unit button (touch layouts only)
    bool originalPreviewSize = true;     // the drag preview keeps the unit button's size
    int32_t dragPreviewSize = 100;       // canvas units, when originalPreviewSize is off
    std::vector<Troop> troops;           // the roster

    // Operations
    void addCharacterButtons();
    void selectUnit(int32_t unit);
    void CreateUnit(const RayHit& hit);
    bool IsPointerOverUIObject() const;
    void AddGold();
    void GoldWarning();
    void AddedGoldText();
    void GroundWarning(std::string_view why);
    void selectCharacters();
    void placeBomb();

    void awake() override;
    void start() override;
    void update() override;
    void onGui() override;
    // A change of layout: drag deployment and the unit outline follow the touch panel's presence.
    void screenChanged(const ScreenChange& change) override;

    // Run-time state that other components and tests read
    int32_t selectedUnit() const { return selectedUnit_; }
    bool isPlacingBomb() const { return isPlacingBomb_; }
    bool canDrag() const { return canDrag_; }
    SceneObject* dragPreview() const { return dragPreview_.get(); }
    SceneObject* characterParent() const { return characterParent_.get(); }
    const std::vector<Ref<SceneObject>>& knights() const { return knights_; }
    Vec2 mouseDownPos() const { return mouseDownPos_; }
    Vec2 mouseLastPos() const { return mouseLastPos_; }
    bool visible() const { return visible_; }
    bool isDown() const { return isDown_; }
    float bombProgress() const { return bombProgress_; }
    SceneObject* bombRange() const { return bombRange_.get(); }

private:
    Sequence goldWarningSequence();
    Sequence addedGoldSequence();
    Sequence groundWarningSequence();
    bool refusedGround(const RayHit& hit) const;
    void moveOrderWarningStep(const std::optional<RayHit>& hit);
    const Troop* troopAt(int32_t index) const;
    bool canAfford(int32_t index) const;
    void makeDragPreview(const Troop& troop);
    void tintButtons();
    void releaseDrag(const std::optional<RayHit>& hit);
    void followDrag();

    // Steps of the selection box and the bomb, in their places in the frame step.
    void bombChargeStep();
    void showBombCharge();
    void bombDropStep(const RayHit& hit);
    void dropBomb(Vec3 point);
    void hideBombMarker();
    void bombMarkerStep(const std::optional<RayHit>& hit);
    void selectionBoxStep(bool aimingAtPress);
    void deselectKeyStep();
    void selectionKeyStep();
    void showSelectionMode();
    void deselectAll();
    bool pointerOverInterface() const;

    Vec2 mouseDownPos_, mouseLastPos_;
    bool visible_ = false, isDown_ = false;
    std::vector<Ref<SceneObject>> knights_;
    int32_t selectedUnit_ = 0;
    Ref<SceneObject> goldText_, goldWarning_, addedGoldText_, characterList_, characterList2_, characterParent_,
        selectButton_, bombLoadingBar_, bombButton_;
    float bombProgress_ = 0;
    bool isPlacingBomb_ = false;
    // The frame the bomb was armed in: a quick click presses and releases the bomb button in one
    // frame, and that press must not count as the press that disarms it again.
    std::optional<uint64_t> armedInFrame_;
    Ref<SceneObject> bombRange_;
    Ref<SceneObject> groundWarning_;
    double groundWarningShownAt_ = 0;
    bool canDrag_ = false;
    // The scene's own mobileDragInput and highlightSelectedButton, which the layout narrows.
    bool sceneDragInput_ = false, sceneHighlight_ = true;
    void followLayout();
    Ref<SceneObject> dragPreview_;
};

} // namespace cb
