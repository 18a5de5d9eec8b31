#pragma once
// One player's battle controller in an online battle, on the root of each castle object. Both
// castles exist on both devices: one is this device's own (`LocalCastle`), the other the copy of
// the opponent's. The master client simulates everything (units, damage, broken parts, the end of
// the battle); the client side renders what it is streamed and sends three requests: deploy
// ("ClientSpawn"), move order ("MoveSelectedRPC") and bomb ("BombRPC").
//
// Gold, the own-half rule and the bomb charge live on each player's own device. The master client
// does not trust a request because it arrived: it carries out a request only when it comes from
// the client side's own player on the client side's own castle and its values are in range (a
// roster index, a finite point on the client's half of the battle ground, its own living units,
// one bomb per charge time); anything else is dropped with one log line.
//
// Relies on: a NetworkView and a BoxSelectUnits on the same object (NetworkView first, so the
// owner is known at creation), castle parts as direct children, one child holding the camera
// rig, and a GameUI in the battle scene.

#include "common/troop.h"
#include "platform/core/game.h"
#include "platform/rooms/rooms.h"

#include <string>
#include <vector>

namespace cb {

class GameUI;
class BoxSelectUnits;
class NetworkView;
class Unit;

// One destructible part of a castle, held by value in the controller.
struct CastlePart {
    static void describe(Describer<CastlePart>& d);
    Ref<SceneObject> castlePart;  // the intact part, a direct child of the castle object
    TemplateRef fractured;        // the broken version, made in its place
    float strength = 100;         // remaining strength; never below 0
    bool destroyed = false;       // replaced by its broken version on this device (run-time)
};

class CastleMultiplayer : public Component, public Streamed {
public:
    static constexpr const char* kKind = "CastleMultiplayer";
    static void describe(Describer<CastleMultiplayer>& d);

    // Remote call names.
    static constexpr const char* kClientSpawn = "ClientSpawn";
    static constexpr const char* kMoveSelectedRPC = "MoveSelectedRPC";
    static constexpr const char* kBombRPC = "BombRPC";
    static constexpr const char* kDestroyCastlePart = "DestroyCastlePart";
    static constexpr const char* kDeployModeWarning = "Deploy mode warning";
    static constexpr const char* kClientKillNotification = "ClientKillNotification";
    static constexpr const char* kEndBattleClient = "EndBattleClient";
    static constexpr const char* kDisconnect = "Disconnect";
    // Beyond the battle's ten calls (see SENDERS.md): the master's answer to a refused deploy, and
    // the client's surrender.
    static constexpr const char* kSpawnRefused = "SpawnRefused";
    static constexpr const char* kSurrender = "Surrender";

    // A deploy point is raised this much above the ground hit.
    static constexpr float kSpawnRaise = 0.25f;
    // The middle strip (|x| below this) belongs to neither half.
    static constexpr float kHalfLimit = 2;
    // How far a deploy point may lie below the ground, or above it past the raise (metres).
    static constexpr float kGroundSlack = 0.5f;
    static constexpr float kBombMarkerHeight = 75;
    // Client side: the shown totals fall at the measured rate for at most this long after the
    // last castle packet (about one packet interval; later, with no packet, they go back to the
    // streamed totals), and close any gap to the streamed totals within this time (seconds).
    static constexpr float kStrengthLookAhead = 0.4f;
    static constexpr float kStrengthHealSeconds = 0.25f;
    // A tap shorter than this in selection mode flashes the selection-mode label.
    static constexpr float kShortTap = 0.3f;
    // The master takes the client's n-th bomb once the battle's time could have charged n bombs
    // less this share of one (the charge is timed on the client, a little ahead of the master).
    static constexpr float kBombIntervalSlack = 0.9f;
    static constexpr Color kButtonAffordable = Color::white();
    static constexpr Color kButtonTooDear{0.7f, 0.7f, 0.7f, 1};
    static constexpr Color kRed{1, 0, 0, 1};
    static constexpr Color kBlue{0, 0, 1, 1};
    static constexpr Color kCyan{0, 1, 1, 1};

    // Class-wide: the castle object owned by this device; empty until it exists.
    struct Shared {
        static constexpr const char* kOwner = "CastleMultiplayer";
        static void describe(Describer<Shared>& d);
        Ref<SceneObject> LocalCastle;
        // What this device has shown of the battle (for the record; they outlive the castles).
        int32_t killNoticesShown = 0;
        // The client side's own units the master removed as dead (its "units lost").
        int32_t ownUnitsLost = 0;
        int32_t masterPartsBroken = 0, clientPartsBroken = 0;
    };
    static Shared& shared() { return classWide<Shared>(); }
    static CastleMultiplayer* localController();
    // Leaves the room after the end: the results stand over the battlefield as it was, the
    // castles (this device's camera with its own) and the units standing still in the battle
    // scene, which they go with.
    static void leaveKeepingTheField(World& world, Rooms& rooms);

    // Configuration
    std::vector<Troop> troops;
    // The unit buttons' pictures on the master side, in roster order (its units wear its colours);
    // a troop without one keeps its own buttonImage.
    std::vector<PictureRef> masterSideButtonImages;
    std::vector<CastlePart> castleParts;
    TemplateRef skeleton;
    float maxGold = 1000;
    float goldDelay = 1;
    float goldAmount = 10;
    TemplateRef spawnEffect;
    bool ownHalfOnly = true;
    bool highlightSelectedButton = true;
    Color buttonHighlight{1, 0.85f, 0, 1};
    float bombLoadingSpeed = 0.05f;
    float bombRange = 10;
    TemplateRef bombExplosion;
    std::string clientCastle = "Client castle";
    std::string masterClientCastle = "Master castle";
    std::string clientUnit = "Client unit";
    std::string masterClientUnit = "Master unit";
    Color clientColor{0.16f, 0.36f, 0.86f, 1};
    Color masterClientColor{0.82f, 0.14f, 0.12f, 1};
    Color loseColor{0.6f, 0.1f, 0.1f, 0.9f};
    Color victoryColor{0.1f, 0.5f, 0.2f, 0.9f};
    std::string toggleSelectionMode = "space";
    std::string clearSelection = "c";
    TemplateRef spawnCircle;
    // Battle-scene objects whose children X1, X2, Z1 and Z2 bound the own camera rig of each side
    // (its CameraBorderRestrict), set when the battle starts; empty or missing: no bounds.
    std::string masterSideCameraBounds;
    std::string clientSideCameraBounds;

    // Run-time state
    bool master = false;
    Ref<GameUI> gameUI;
    Ref<BoxSelectUnits> boxSelection;
    int32_t selectedUnit = 0;
    float gold = 0;
    float battleDuration = 0;
    float masterCastleStrengthStart = 0, clientCastleStrengthStart = 0;
    float masterCastleStrength = 0, clientCastleStrength = 0;
    float lastMasterCastleStrength = 0, lastClientCastleStrength = 0;
    float strengthbarSpeedMaster = 0, strengthbarSpeedClient = 0;
    float lastSerializeTime = 0;
    int32_t masterKills = 0, clientKills = 0;
    bool battleEnded = false;
    float clickTime = 0;
    float bombProgress = 0;
    bool selectionMode = false;

    // Operations (Part of the battle flow)
    void Initialize();
    void SelectUnit(int32_t unit);
    void SpawnUnit(Vec3 position, bool masterClient, int32_t selected);
    void ClientSpawn(Vec3 position, int32_t selected);
    // Client side: the master refused a deploy of roster entry `selected`; its price comes back.
    void SpawnRefused(int32_t selected);
    void AddGold();
    void UpdateUnitButtons();
    void AddCharacterButtons();
    void SetFlagColors();
    // Gives the own camera rig's bounds limiter the markers of this castle's side.
    void BindCameraBounds();
    void TrySpawn();
    bool CanSpawn(float xPos);
    void EnemySide(bool side);
    void GoldWarning();

    // Selection, move orders, bomb
    void ChangeSelectionMode();
    void ClearSelection();
    std::vector<Unit*> SelectedUnits() const;
    void MoveSelected(Vec3 targetPosition, const std::vector<Unit*>& units);
    void MoveSelectedRPC(Vec3 targetPosition, IntArray ids);
    Vec3 MousePositionInWorld(bool groundOnly);
    bool IsPointerOverUIObject() const;
    void PlaceBomb();
    void SpawnBombMaster(Vec3 position);
    void SpawnBomb(Vec3 spawnPosition, const std::string& targetTag);
    void BombRPC(Vec3 position);

    // Strength, kills, end of battle
    float TotalStrength() const;
    void CollectCastleStrengths(bool initialization);
    void AttackCastle(SceneObject& part, float damage);
    void CheckCastle(int32_t castlePartIndex);
    void DestroyCastlePart(int32_t castlePartIndex);
    void DestroyUnit(SceneObject& unit, const std::string& type, const TemplateRef& dieEffect);
    void UnitKilled(const std::string& tag, const std::string& type);
    void KillNotification(const std::string& unitType);
    void ClientKillNotification(std::string type);
    void EndBattle(bool masterWon);
    void EndBattleLocally(float duration, bool masterWon, int32_t masterKillCount, int32_t clientKillCount);
    void EndBattleClient(float duration, bool masterWon, int32_t masterKillCount, int32_t clientKillCount);
    void Disconnect();
    // This device's player gives up: the battle ends with the opponent as the winner, both
    // devices show the results and leave the room (castle_surrender.cpp).
    static void SurrenderBattle();
    // How long a client that gave up waits for the master's end of the battle (seconds).
    static constexpr float kSurrenderWait = 3;
    // Master client, on the client side's castle: its owner gave up.
    void Surrender();

    // The results panel's duration text: "mm:ss" (minutes not cut at 99).
    static std::string durationText(float seconds);

    void awake() override;
    // A castle that comes into existence after "StartGame" (its making was still on its way when
    // the master started the battle) takes part in the battle at once: without it, its battle
    // clock never runs and the master refuses every bomb of its owner.
    void start() override;
    void update() override;
    void serialize(StateStream& stream) override;

    // Readers
    bool ownedHere() const;
    // The castle belongs to the master side (owned here on the master, or not owned here on the client).
    bool masterSide() const;
    NetworkView* view() const;
    int refusedRequests() const { return refused_; }

    int clientBombs() const { return clientBombs_; }

private:
    void castleUpdate();
    void uiUpdate();
    void checkSelectionModeLabel();
    void bombStep();
    void moveOrder();
    void estimateCastleStrength(float m, float c);
    // Client side: the shown totals follow the streamed ones (castle_strength_display.cpp).
    void showStreamedStrengths(float dt);
    // After a packet: the totals fell this much since the one before.
    void planHealing(float fellMaster, float fellClient);
    // The request came from the client side's own player on this, the client side's castle.
    bool requestFromOwner(const char* call);
    void refuse(const char* call, const std::string& why);
    // The call came from the master client (else refused with a log line).
    bool fromMaster(const char* call);
    // A deploy point of the client side on its half (with ownHalfOnly) of the battle ground.
    bool onOwnGround(Vec3 p) const;
    const Unit* livingClientUnit(int32_t viewId) const;
    Sequence enemySideSequence(bool side);
    Sequence goldWarningSequence();
    Sequence deployModeWarningSequence();  // "Deploy mode warning" under the game panel, optional
    Sequence selectionLabelSequence();
    Sequence surrenderWait();
    bool touchLayout() const;
    bool pointerWentDown() const;

    int refused_ = 0;
    int clientBombs_ = 0;  // bombs of the client side carried out (master client)
    // Client side, on its own castle: the master's battle time in the last castle packet, this
    // castle's battleDuration when it came, and the bombs sent so far.
    float masterClock_ = -1, masterClockAt_ = 0;
    int bombsSent_ = 0;
    // Client side: how fast the shown totals close the gap to the streamed ones (strength/s).
    float healSpeedMaster_ = 0, healSpeedClient_ = 0;
    // Client side: how far the totals fell between the last two packets; the shown ones run on
    // at most this far past the last packet.
    float fellMaster_ = 0, fellClient_ = 0;
};

} // namespace cb
