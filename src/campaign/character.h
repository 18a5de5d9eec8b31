#pragma once
// The soldier of a campaign battle, shared by the player's troops, the enemy waves and summoned
// skeletons; its side is given by tags ("Knight" fights "Enemy" and besieges "Enemy Castle", and
// the other way round). It finds the nearest enemy, walks over the navigation mesh, fights what
// comes within its engage distance, otherwise marches on the nearest castle part and wears it
// down at its damage rate, and dies below 1 life, paying its kill bonus.
// Relies on: the template's children "Health" (with "Healthbar" carrying a Slider) and
// "selected object", a NavMeshAgent and at least one Animator; optionally a WalkArea in the scene.

#include "platform/game.h"

namespace cb {

class NavMeshAgent;
class Animator;
class AudioSource;
class ParticleSystem;
class WalkArea;

class Character : public Component {
public:
    static constexpr const char* kKind = "Character";
    static void describe(Describer<Character>& d);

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

    // The rest of the run-time state follows, private.
};

} // namespace cb
