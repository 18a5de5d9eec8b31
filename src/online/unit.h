#pragma once
// A unit of an online battle: every deployable kind and the wizards' skeletons. All units are
// made and owned by the master client, which simulates them (targets, walking, damage, castle
// attacks, summoning, death) and streams health, position, rotation, the attack state and, for
// archers, the arrow force. The client side's copy runs the same update for a warm-up second,
// then only glides towards the streamed position. `local` says the unit fights for this device's
// player: set by `SpawnUnit` on the master, by "SetLocalState" on the client side.
// Relies on: a NavMeshAgent, animators on it or its children, a NetworkView; optionally a filled
// health bar image and a selection indicator.

#include "platform/core/game.h"
#include "platform/rooms/rooms.h"

#include <vector>

namespace cb {

class NavMeshAgent;
class Animator;
class ParticleSystem;

class Unit : public Component, public Streamed {
public:
    static constexpr const char* kKind = "Unit";
    static void describe(Describer<Unit>& d);

    static constexpr const char* kSetLocalState = "SetLocalState";
    static constexpr const char* kStartSkeletonSpawner = "StartSkeletonSpawner";
    static constexpr float kWarmUp = 1;
    static constexpr float kOrderStoppingDistance = 2;
    static constexpr float kTurnRate = 4;
    // Client side: a copy closes its distance to the streamed position at least at that
    // distance per this many seconds (a little under two packet intervals at three a second).
    static constexpr float kCatchUpSeconds = 0.6f;

    // Configuration
    float health = 100;
    float damage = 10;
    float minAttackDistance = 20;
    float castleStoppingDistance = 3;
    TemplateRef dieEffect;
    Ref<SceneObject> healthBar;
    Color masterClientColor{0.82f, 0.14f, 0.12f, 1};
    Color clientColor{0.16f, 0.36f, 0.86f, 1};
    std::string clientCastle = "Client castle";
    std::string masterClientCastle = "Master castle";
    std::string clientUnit = "Client unit";
    std::string masterClientUnit = "Master unit";
    std::string unitType;
    Ref<SceneObject> selectedObject;
    bool wizard = false;
    Ref<ParticleSystem> spawnEffect;
    int32_t skeletonCount = 2;
    float skeletonDelay = 10;

    // Run-time state
    std::string attackTag, castleAttackTag;
    float startHealth = 0;
    float defaultStoppingDistance = 0;
    Ref<SceneObject> enemyCastle;
    Ref<NavMeshAgent> agent;
    std::vector<Ref<Animator>> anims;
    bool selected = false;
    bool local = false;
    Vec3 arrowForce;
    bool master = false;
    bool archer = false;
    bool wizardSpawns = false;
    bool clientStarted = false;
    Vec3 position;
    Quat rotation;
    Vec3 lastPosition;
    float lastSerializeTime = 0;
    float clientSpeed = 0;
    Vec3 clickedPosition;

    void SetLocalState(bool isLocal);
    void StartSkeletonSpawner();
    void Die();
    void MoveToClick(Vec3 target);

    void start() override;
    void update() override;
    void onDestroy() override;
    void serialize(StateStream& stream) override;

    bool firstAttacking() const;
    void setAttacking(bool on);
    // Stream packets read on this copy (tests).
    int packetsRead() const { return packetsRead_; }

private:
    void applySide();
    void unitUpdate();
    void navigate();
    void attackCastle();
    void setAttackState(bool on);
    void face(Vec3 target);
    void updateArrowForce(Vec3 target);
    SceneObject* nearestWithTag(const std::string& tag) const;
    Sequence warmUp();
    Sequence summoningLoop();
    Sequence summoning();
    void spawnState(bool on);

    void refuse(const char* what, const std::string& why);

    int packetsRead_ = 0;
    bool dying_ = false;
    bool foreign_ = false;  // not made by the master client: never runs
};

} // namespace cb
