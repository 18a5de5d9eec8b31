#pragma once
// The soldier of a campaign battle, shared by the player's troops, the enemy waves and summoned
// skeletons; its side is given by tags ("Knight" fights "Enemy" and besieges "Enemy Castle", and
// the other way round). It finds the nearest enemy, walks over the navigation mesh, fights what
// comes within its engage distance, otherwise marches on the nearest castle part and wears it
// down at its damage rate, and dies below 1 life, paying its kill bonus.
// Relies on: the template's children "Health" (with "Healthbar" carrying a Slider) and
// "selected object", a NavMeshAgent and at least one Animator; optionally a WalkArea in the scene.
// A missing part of the template is skipped rather than fatal.

#include "platform/core/game.h"

#include <span>
#include <vector>

namespace cb {

class NavMeshAgent;
class Animator;
class AudioSource;
class ParticleSystem;
class WalkArea;
class Castle;
class Slider;
class SearchGrid;

class Character : public Component {
public:
    static constexpr const char* kKind = "Character";
    static void describe(Describer<Character>& d);

    // Children found by name.
    static constexpr const char* kHealthChild = "Health";
    static constexpr const char* kHealthbarChild = "Healthbar";
    static constexpr const char* kSelectedChild = "selected object";
    static constexpr const char* kDustChild = "dust";
    // A target this close (world units) is kept by the target search whatever else is nearer.
    static constexpr float kKeepTargetDistance = 2;
    // Roaming: the reach used while roaming, and the distance at which a new point is drawn.
    static constexpr float kRoamStoppingDistance = 2;
    static constexpr float kRoamNewPointDistance = 3;

    // Set on each soldier template
    float lives = 100;
    float damage = 10;                  // lives per second of game time while in reach
    float minAttackDistance = 8;        // engage distance
    float castleStoppingDistance = 2;   // reach at a castle part, added to the part's size
    int32_t addGold = 20;               // kill bonus
    std::string attackTag;
    std::string attackCastleTag;
    TemplateRef dieParticles;
    TemplateRef ragdoll;
    ClipRef attackAudio;
    ClipRef runAudio;
    bool selected = false;
    bool wizard = false;
    Ref<ParticleSystem> spawnEffect;
    TemplateRef skeleton;
    int32_t skeletonAmount = 0;
    float newSkeletonsWaitTime = 5;

    // Operations other components call
    void findClosestCastle();
    void findCurrentTarget();
    void checkForClickedPosition();
    Vec3 getRandomPosition(const WalkArea& area);
    void spawnSkeleton();
    void die();
    void spawnSkeletons();

    void start() override;
    void update() override;

    // Run-time state that other components read
    Ref<SceneObject> currentTarget;
    Vec3 castleAttackPosition;
    Ref<SceneObject> selectedObject;
    Ref<SceneObject> castle;
    bool goingToClickedPos = false;

    // The rest of the run-time state, readable.
    // The candidates a target search sees now (objects tagged `attackTag`, search order); valid
    // within the step. The searches share one list per tag rather than each keeping a copy.
    std::span<SceneObject* const> enemies() const;
    NavMeshAgent* agent() const;
    const std::vector<Ref<Animator>>& animators() const { return animators_; }
    AudioSource* source() const;
    SceneObject* health() const { return health_.get(); }
    SceneObject* healthbar() const { return healthbar_.get(); }
    ParticleSystem* dustEffect() const;
    WalkArea* area() const;
    float startLives() const { return startLives_; }
    float defaultStoppingDistance() const { return defaultStoppingDistance_; }
    bool wizardSpawns() const { return wizardSpawns_; }
    Vec3 targetPosition() const { return targetPosition_; }
    Vec3 randomTarget() const { return randomTarget_; }

private:
    // Searches handed to a worker thread at a time in a pass over every soldier.
    static constexpr size_t kSearchesPerChunk = 64;
    // findCurrentTarget() for every one of `soldiers`, on the game's worker threads; leaves in
    // the list the soldiers that searched.
    static void searchAll(std::vector<Character*>& soldiers, SearchGrid& grid);
    Sequence deathSequence();
    Sequence summoningSequence();
    void showHealth(Vec3 position);
    void roam(Vec3 position);
    void fight(SceneObject& target, Vec3 position, float targetDistance, float frameTime);
    void march(Vec3 position, float frameTime);
    // Sets the agent's destination. Asking again for the point already asked for changes
    // nothing, so it is not passed on (a repeated request would make the crowd plan anew).
    void goTo(Vec3 point);
    // Turns the soldier to look at a point (as SceneObject::lookAt does).
    void face(Vec3 point);
    float reach() const;
    bool firstAttacking() const;
    int attackingIndex(size_t i, const Animator& a) const;
    void setAttacking(bool on);
    void switchClip(ClipRef clip);
    bool summoningHeld() const;
    Character* soldierOf(SceneObject& target);
    // The game's search grid; nullptr until the first soldier has started.
    SearchGrid* grid() const;
    Castle* castlePart();

    std::vector<Ref<Animator>> animators_;
    Ref<NavMeshAgent> agent_;
    Ref<AudioSource> source_;
    Ref<SceneObject> health_;
    Ref<SceneObject> healthbar_;
    Ref<Slider> slider_;
    Ref<ParticleSystem> dustEffect_;
    Ref<WalkArea> area_;
    float startLives_ = 0;
    float defaultStoppingDistance_ = 0;
    bool wizardSpawns_ = false;
    Vec3 targetPosition_;
    Vec3 randomTarget_;
    bool dying_ = false;

    // Looked-up components of the current target and castle part, kept while those stay.
    Ref<SceneObject> soldierOfObject_;
    Ref<Character> soldierOfCharacter_;
    Ref<SceneObject> castlePartObject_;
    Ref<Castle> castlePart_;
    bool asked_ = false;
    Vec3 askedDestination_;
    // The last face(): the direction, the rotation looked up for it and the local rotation set.
    bool faced_ = false;
    Vec3 facedDirection_;
    Quat facedLook_;
    Quat facedSet_;
    mutable SearchGrid* grid_ = nullptr;
    // Per animator, the index of its Attacking parameter in the controller it uses.
    struct AttackingIndex {
        const void* controller = nullptr;
        int index = -1;
        bool known = false;
    };
    mutable std::vector<AttackingIndex> attacking_;
};

} // namespace cb
