#include "campaign/character.h"
#include "common/amounts.h"

#include "campaign/castle.h"
#include "campaign/character_manager.h"
#include "campaign/manager.h"
#include "battle/search_grid.h"
#include "campaign/walk_area.h"
#include "common/names.h"
#include "campaign/mobile.h"
#include "platform/world/animation.h"
#include "platform/world/audio.h"
#include "platform/world/camera.h"
#include "platform/world/effects.h"
#include "platform/world/navigation.h"
#include "platform/world/physics.h"
#include "platform/ui/controls.h"

#include <limits>

namespace cb {

namespace {

// The primary pointer: the left mouse button, or the first finger on a touch screen.
bool primaryPointerWentDown(const Input& in) {
    if (in.mouseButtonDown(0)) return true;
    // Only the frame in which the touch begins counts, so a finger held down gives one order and
    // not one per frame.
    return in.touchCount() > 0 && in.touch(0).phase == TouchPhase::Began;
}

} // namespace

void Character::describe(Describer<Character>& d) {
    d.field("lives", &Character::lives, "remaining lives; dies below 1")
        .within(-kMaxStrength, kMaxStrength)
        .field("damage", &Character::damage, "lives taken from the target per second of game time while in reach")
        .within(0, kMaxStrength)
        .field("minAttackDistance", &Character::minAttackDistance, "engage distance, world units")
        .field("castleStoppingDistance", &Character::castleStoppingDistance, "reach at a castle part, added to its size")
        .field("addGold", &Character::addGold, "kill bonus paid into the player's gold")
        .within(0, kMaxGold)
        .field("attackTag", &Character::attackTag, "tag of the soldiers this one fights")
        .field("attackCastleTag", &Character::attackCastleTag, "tag of the castle parts this one besieges")
        .field("dieParticles", &Character::dieParticles, "death burst, used when there is no ragdoll")
        .field("ragdoll", &Character::ragdoll, "body left behind at death")
        .field("attackAudio", &Character::attackAudio, "played while attacking")
        .field("runAudio", &Character::runAudio, "played while moving")
        .field("selected", &Character::selected, "chosen for move orders")
        .field("wizard", &Character::wizard, "summons skeletons")
        .field("spawnEffect", &Character::spawnEffect, "effect played while summoning")
        .field("skeleton", &Character::skeleton, "the summoned soldier")
        .field("skeletonAmount", &Character::skeletonAmount, "skeletons per summoning")
        .within(0, kMaxCount)
        .field("newSkeletonsWaitTime", &Character::newSkeletonsWaitTime, "seconds between summonings and between checks")
        .operation("findClosestCastle", &Character::findClosestCastle)
        .operation("findCurrentTarget", &Character::findCurrentTarget)
        .operation("checkForClickedPosition", &Character::checkForClickedPosition)
        .operation("spawnSkeleton", &Character::spawnSkeleton)
        .operation("die", &Character::die)
        .operation("spawnSkeletons", &Character::spawnSkeletons);
}

// ---------------------------------------------------------------------------------------------
// Readers

std::span<SceneObject* const> Character::enemies() const {
    // Without a grid the span is empty, although findCurrentTarget() can still find enemies by
    // scanning the world.
    if (SearchGrid* g = grid()) return g->inSearchOrder(attackTag);
    return {};
}
NavMeshAgent* Character::agent() const { return agent_.get(); }

SearchGrid* Character::grid() const {
    // The service lives as long as its game, longer than any component of it.
    if (!grid_) grid_ = SearchGrid::of(game());
    return grid_;
}
AudioSource* Character::source() const { return source_.get(); }
ParticleSystem* Character::dustEffect() const { return dustEffect_.get(); }
WalkArea* Character::area() const { return area_.get(); }

// ---------------------------------------------------------------------------------------------
// Start

void Character::start() {
    SearchGrid::install(game());
    SceneObject& self = object();

    source_ = Ref<AudioSource>(self.getComponent<AudioSource>());
    selected = false;
    goingToClickedPos = false;

    agent_ = Ref<NavMeshAgent>(self.getComponent<NavMeshAgent>());
    std::vector<Animator*> found;
    self.getComponentsInChildren(found);
    animators_.clear();
    attacking_.clear();
    for (Animator* a : found) animators_.emplace_back(a);

    health_ = Ref<SceneObject>(self.findChild(kHealthChild));
    healthbar_ = Ref<SceneObject>(health_ ? health_->findChild(kHealthbarChild) : nullptr);
    slider_ = Ref<Slider>(healthbar_ ? healthbar_->getComponent<Slider>() : nullptr);
    if (health_) health_->setActive(false);
    selectedObject = Ref<SceneObject>(self.findChild(kSelectedChild));
    if (selectedObject) selectedObject->setActive(false);

    if (slider_) slider_->maxValue = lives;
    startLives_ = lives;
    defaultStoppingDistance_ = agent_ ? agent_->stoppingDistance : 0;

    findClosestCastle();

    if (SceneObject* dust = self.findChild(kDustChild)) dustEffect_ = Ref<ParticleSystem>(dust->getComponent<ParticleSystem>());
    if (wizard) spawnSkeletons();
    area_ = Ref<WalkArea>(world().findObjectOfType<WalkArea>());
}

// ---------------------------------------------------------------------------------------------
// Searches

void Character::findClosestCastle() {
    const Vec3 p = object().position();
    SceneObject* best = nullptr;
    if (SearchGrid* g = grid()) {
        best = g->nearest(attackCastleTag, p);
    } else {
        float bestD = std::numeric_limits<float>::infinity();
        world().forEachWithTag(attackCastleTag, [&](SceneObject& o) {
            float d = distance(o.position(), p);
            if (d < bestD) {
                bestD = d;
                best = &o;
            }
        });
    }
    // With no part carrying the tag the old value stays (empty once its part is gone).
    if (!best) return;
    castle = Ref<SceneObject>(best);
    // The position is copied, so march() still has a point to walk to after the part itself is
    // destroyed.
    castleAttackPosition = best->position();
}

void Character::findCurrentTarget() {
    // Taking candidates in search order, each one nearer than all before it replaces the target
    // as long as the target held is empty or more than 2 units away. So a target within 2 units
    // stays; otherwise the result is the earliest candidate within 2 units (every candidate
    // before it is farther, so it is nearer than all of them, and it then stays), or, when there
    // is none, the nearest candidate, the earliest of equally near ones.
    const Vec3 p = object().position();
    SceneObject* held = currentTarget.get();
    if (held && !(distance(held->position(), p) > kKeepTargetDistance)) return;
    SceneObject* pick = nullptr;
    if (SearchGrid* g = grid()) {
        pick = g->earliestWithinOrNearest(attackTag, p, kKeepTargetDistance);
    } else {
        float best = std::numeric_limits<float>::infinity();
        world().forEachWithTag(attackTag, [&](SceneObject& o) {
            float d = distance(o.position(), p);
            if (!(d < best)) return;
            best = d;
            if (!pick || distance(pick->position(), p) > kKeepTargetDistance) pick = &o;
        });
    }
    if (pick) currentTarget = Ref<SceneObject>(pick);
}

void Character::searchAll(std::vector<Character*>& soldiers, SearchGrid& grid) {
    // Each search reads the grid and the positions of the searcher and of its target, and writes
    // only the searcher's own target, so the searches may run side by side and still choose what
    // one after the other would. What reading may still write is done here first, in order:
    // every position read is brought up to date (a position kept from an earlier read is
    // refreshed by the next one), and the grids of the tags asked about are built, as the first
    // search of each would build it. Soldiers that keep a target within reach are left out.
    size_t kept = 0;
    const std::string* lastTag = nullptr;
    for (Character* c : soldiers) {
        const Vec3 p = c->object().position();
        SceneObject* held = c->currentTarget.get();
        if (held && !(distance(held->position(), p) > kKeepTargetDistance)) continue;
        c->grid_ = &grid;
        if (!lastTag || *lastTag != c->attackTag) {
            grid.prepare(c->attackTag);
            lastTag = &c->attackTag;
        }
        soldiers[kept++] = c;
    }
    soldiers.resize(kept);
    if (soldiers.empty()) return;
    soldiers.front()->game().workers().forEach(soldiers.size(), kSearchesPerChunk, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) soldiers[i]->findCurrentTarget();
    });
}

// ---------------------------------------------------------------------------------------------
// Frame step

void Character::update() {
    SceneObject& self = object();
    const Vec3 position = self.position();
    const float frameTime = game().clock().deltaTime();

    // 1. Castle
    bool free = false;
    if (!castle) {
        // update() searches again only when the part held is gone, so a soldier on the march does
        // not switch to another part that has become nearer.
        findClosestCastle();
        // Stays true for this frame even if the searches here find a new part or enemy; unless a
        // move order is running, the march or fight then begins in the next frame.
        free = true;
    }

    // 2. Health bar (shown from the first change on, never hidden again)
    if (lives != startLives_) showHealth(position);

    // 3. Target
    if (!currentTarget) findCurrentTarget();
    else free = false;

    // 4. Death
    if (lives < 1) die();

    // 5. Dust
    if (ParticleSystem* dust = dustEffect_.get()) {
        // The dust follows the attack flag and not actual movement, so it also plays while the
        // soldier stands idle. The isPlaying() tests keep it from being started or stopped anew
        // each frame.
        bool attacking = firstAttacking();
        if (!attacking && !dust->isPlaying()) dust->play();
        else if (dust->isPlaying() && attacking) dust->stop();
    }

    // 6. Move order
    checkForClickedPosition();

    // 7. Behaviour
    if (free && !goingToClickedPos) {
        // With nothing to fight or besiege the rest of the step is skipped. Without a WalkArea the
        // agent simply keeps its last instructions.
        if (area_) roam(position);
        return;
    }
    NavMeshAgent* agent = agent_.get();
    // Must come before reach() is used below, since roam() may have left a shorter stopping
    // distance on the agent.
    if (agent && agent->stoppingDistance != defaultStoppingDistance_) agent->stoppingDistance = defaultStoppingDistance_;

    if (goingToClickedPos) {
        // The agent halts around its stopping distance, so waiting for the exact point might never
        // end the order. With a stopping distance of 2, the order ends once the soldier is less
        // than 3 units away.
        if (distance(position, targetPosition_) < reach() + 1) {
            goingToClickedPos = false;
            if (!wizardSpawns_ && agent) agent->isStopped = false;
        }
        // An order takes precedence over everything below: until it ends, the soldier walks past
        // enemies and castle parts without attacking them.
        return;
    }
    if (SceneObject* target = currentTarget.get()) {
        float d = distance(target->position(), position);
        // With the default of 8, an enemy at 7.9 units is fought, while one at 8 stays the current
        // target but the soldier marches on.
        if (d < minAttackDistance) {
            fight(*target, position, d, frameTime);
            return;
        }
    }
    march(position, frameTime);
}

void Character::showHealth(Vec3 position) {
    SceneObject* bar = health_.get();
    if (!bar) return;
    if (!bar->activeSelf()) bar->setActive(true);
    SearchGrid* g = grid();
    Camera* cam = g ? g->mainCamera() : Camera::main();
    // Looking at the soldier's mirror image of the camera turns the bar along the line of sight.
    if (cam) bar->lookAt(position * 2.0f - cam->object().position());
    if (Slider* s = slider_.get()) s->setValue(lives);
}

void Character::fight(SceneObject& target, Vec3 position, float targetDistance, float frameTime) {
    NavMeshAgent* agent = agent_.get();
    if (!wizardSpawns_ && agent) agent->isStopped = false;
    const Vec3 at = target.position();
    goTo(at);
    const float stop = reach();
    if (targetDistance <= stop) {
        face({at.x, position.y, at.z});
        setAttacking(true);
        switchClip(attackAudio);
        if (Character* enemy = soldierOf(target)) enemy->lives -= frameTime * damage;
    }
    if (targetDistance > stop && !wizardSpawns_ && firstAttacking()) {
        setAttacking(false);
        switchClip(runAudio);
    }
}

void Character::march(Vec3 position, float frameTime) {
    NavMeshAgent* agent = agent_.get();
    if (!wizardSpawns_ && agent) agent->isStopped = false;
    goTo(castleAttackPosition);
    Castle* part = castle ? castlePart() : nullptr;
    const float size = part ? part->size : 0;
    // The test of castle is needed because castleAttackPosition outlives the part; without it the
    // soldier would go on attacking an empty spot. With castleStoppingDistance 2 and a part of
    // size 3, the attack begins at 5 units.
    if (castle && distance(position, castleAttackPosition) <= castleStoppingDistance + size) {
        // The reach at a part can be larger than the agent's own stopping distance, so the agent
        // has to be halted here or it would keep walking toward the point.
        if (agent) agent->isStopped = true;
        setAttacking(true);
        if (part) part->lives -= frameTime * damage;
        switchClip(attackAudio);
    } else if (!wizardSpawns_) {
        if (agent) agent->isStopped = false;
        setAttacking(false);
        switchClip(runAudio);
    }
}

void Character::roam(Vec3 position) {
    NavMeshAgent* agent = agent_.get();
    // Only ever lowers the distance: an agent set to 6 roams with 2, one set to 1.5 keeps 1.5.
    if (agent && agent->stoppingDistance > kRoamStoppingDistance) agent->stoppingDistance = kRoamStoppingDistance;
    // The redraw distance of 3 is larger than the roaming reach of 2, so a new point is drawn
    // before the agent comes to a halt at the old one.
    if (randomTarget_ == Vec3{} || distance(position, randomTarget_) < kRoamNewPointDistance)
        if (WalkArea* a = area_.get()) randomTarget_ = getRandomPosition(*a);
    // The zero point means no ground was found; another point is drawn next frame.
    if (randomTarget_ == Vec3{}) return;
    if (firstAttacking()) {
        setAttacking(false);
        switchClip(runAudio);
    }
    if (agent) agent->isStopped = false;
    goTo(randomTarget_);
}

Vec3 Character::getRandomPosition(const WalkArea& walk) {
    Random& random = game().random();
    const Vec3 c = walk.center, size = walk.area;
    float x = c.x + random.range(-size.x / 2, size.x / 2);
    float z = c.z + random.range(-size.z / 2, size.z / 2);
    Physics* physics = physicsOf(game());
    if (!physics) return {};
    // The ground under the point: soldiers standing there are looked through.
    auto hit = physics->raycast(Ray{{x, c.y + size.y / 2, z}, {0, -1, 0}}, size.y, Triggers::Ignore, QueryGroups::Scenery);
    return hit ? hit->point : Vec3{};
}

// ---------------------------------------------------------------------------------------------
// Move orders

void Character::checkForClickedPosition() {
    if (!selected) return;
    const Input& in = game().input();
    // On a touch layout (an object named "Mobile") the panel's switch turns taps into orders.
    bool given = world().find(names::kMobile) ? primaryPointerWentDown(in) && Mobile::switches().selectionModeMove
                                              : in.mouseButtonDown(1);
    if (!given) return;

    std::optional<SearchGrid::PointerHit> hit;
    if (SearchGrid* g = grid()) {
        hit = g->pointerHit();
    } else if (physicsOf(game())) {
        if (auto h = raycastFromPointer()) hit = SearchGrid::PointerHit{Ref<SceneObject>(h->object), h->point};
    }
    if (!hit || !hit->object || !hit->object->compareTag(names::kBattleGround)) return;

    const Vec3 point = hit->point;
    if (NavMeshAgent* agent = agent_.get()) agent->isStopped = false;
    goTo(point);
    CharacterManager::Shared& commander = CharacterManager::shared();
    commander.clickedPos = point;
    targetPosition_ = point;
    goingToClickedPos = true;

    setAttacking(false);
    switchClip(runAudio);

    if (SceneObject* marker = commander.target.get()) {
        marker->setPosition(point);
        marker->setActive(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Death

void Character::die() {
    // The frame step finds the soldier below 1 life only once (it is gone before the next one);
    // this keeps a second call in the same frame from paying the bonus twice.
    if (dying_) return;
    dying_ = true;
    // update() does not return after calling die(), so the soldier still goes through the rest of
    // its step in this frame.
    startSequence(deathSequence());
}

Sequence Character::deathSequence() {
    SceneObject& self = object();
    if (!ragdoll) {
        SceneObject* holder = world().find(names::kManager);
        instantiate(dieParticles, self.position() + Vec3{0, 2, 0}, self.rotation(), holder);
    } else {
        instantiate(ragdoll, self.position(), self.rotation());
    }
    CharacterManager::shared().gold += addGold;
    if (self.compareTag(names::kEnemy)) Manager::shared().enemiesKilled += 1;

    // Every other soldier looks again; this one still carries its tag and may be chosen, and its
    // choosers look again once it is gone. In a burst of deaths within one stretch of the frame
    // the soldiers look once: nothing has moved and no tagged set has changed since the first
    // pass, so a second one would choose as the first did.
    SearchGrid* searches = grid();
    if (!searches || searches->beginSearchPass()) {
        std::vector<Character*> local;
        std::vector<Character*>& soldiers = searches ? searches->soldierScratch() : local;
        soldiers.clear();
        world().findObjectsOfType(soldiers);
        std::erase(soldiers, this);
        if (searches) searchAll(soldiers, *searches);
        else
            for (Character* c : soldiers) c->findCurrentTarget();
        soldiers.clear();
        if (searches) searches->endSearchPass();
    }

    co_await endOfFrame();
    world().destroy(object());
}

// ---------------------------------------------------------------------------------------------
// Summoning

void Character::spawnSkeletons() { startSequence(summoningSequence()); }

// Asked only before a summoning begins: one that is already under way runs to its end even if an
// enemy comes within the engage distance.
bool Character::summoningHeld() const {
    if (firstAttacking()) return true;
    SceneObject* target = currentTarget.get();
    return target && distance(target->position(), object().position()) < minAttackDistance;
}

Sequence Character::summoningSequence() {
    if (ParticleSystem* fx = spawnEffect.get()) fx->stop();
    while (true) {
        while (summoningHeld()) co_await wait(newSkeletonsWaitTime);

        // From here until the flag is cleared, fight() and march() leave the halted agent alone,
        // so the wizard stands still while it summons.
        wizardSpawns_ = true;
        if (NavMeshAgent* agent = agent_.get()) agent->isStopped = true;
        if (!animators_.empty())
            if (Animator* a = animators_.front().get()) a->setBool(names::kSpawning, true);
        co_await wait(0.5f);

        if (ParticleSystem* fx = spawnEffect.get()) fx->play();
        // One summoning spreads its skeletons over 2 seconds.
        for (int32_t i = 0; i < skeletonAmount; ++i) {
            spawnSkeleton();
            // With 4 skeletons each wait is 0.5 seconds, the one after the last included. With an
            // amount of 0 the loop body never runs, so there is no division by zero.
            co_await wait(2.0f / static_cast<float>(skeletonAmount));
        }
        if (ParticleSystem* fx = spawnEffect.get()) fx->stop();
        co_await wait(0.5f);

        wizardSpawns_ = false;
        if (!animators_.empty())
            if (Animator* a = animators_.front().get()) a->setBool(names::kSpawning, false);
        // With a wait time of 5 and at least one skeleton, a round takes about 0.5 + 2 + 0.5 + 5 =
        // 8 seconds, plus any time it is held back.
        co_await wait(newSkeletonsWaitTime);
    }
}

void Character::spawnSkeleton() {
    Random& random = game().random();
    const Vec3 p = object().position();
    // Offsets are along the world axes, so the skeleton appears 1 to 2 units towards +x and up to
    // half a unit either way in z, whichever way the wizard faces.
    float a = random.range(1.0f, 2.0f);
    float b = random.range(-0.5f, 0.5f);
    instantiate(skeleton, {p.x + a, p.y, p.z + b}, Quat::identity());
}

// ---------------------------------------------------------------------------------------------
// Helpers

void Character::face(Vec3 point) {
    // As SceneObject::lookAt, which a soldier in a fight asks for every frame, mostly towards the
    // same point from the same place: the rotation looked up for a direction is kept, and when
    // the direction and the rotation it gave are both unchanged there is nothing to set.
    SceneObject& self = object();
    const Vec3 d = point - self.position();
    if (!(d.sqrLength() > 1e-12f)) return;
    const bool sameDirection = faced_ && sameBits(d, facedDirection_);
    if (sameDirection && !self.parent() && sameBits(self.localRotation(), facedSet_)) return;
    if (!sameDirection) facedLook_ = Quat::lookRotation(d, Vec3::up());
    self.setRotation(facedLook_);
    faced_ = true;
    facedDirection_ = d;
    facedSet_ = self.localRotation();
}

void Character::goTo(Vec3 point) {
    NavMeshAgent* agent = agent_.get();
    if (!agent) return;
    // asked_ tells whether askedDestination_ holds a real request; without it, a first request for
    // the zero point would pass for a repeat and be dropped.
    if (asked_ && point == askedDestination_) return;
    agent->setDestination(point);
    asked_ = true;
    askedDestination_ = point;
}

float Character::reach() const {
    NavMeshAgent* agent = agent_.get();
    // The fallback is the value noted in start(), which is 0 for a soldier that had no agent then.
    return agent ? agent->stoppingDistance : defaultStoppingDistance_;
}

int Character::attackingIndex(size_t i, const Animator& a) const {
    // Looked up by name once per animator and controller, not on every frame.
    if (attacking_.size() != animators_.size()) attacking_.assign(animators_.size(), {});
    AttackingIndex& cached = attacking_[i];
    if (cached.controller != a.controllerInUse() || !cached.known) {
        cached.controller = a.controllerInUse();
        cached.index = a.parameterIndex(names::kAttacking);
        cached.known = true;
    }
    return cached.index;
}

bool Character::firstAttacking() const {
    if (animators_.empty()) return false;
    Animator* a = animators_.front().get();
    return a && a->getBool(attackingIndex(0, *a));
}

void Character::setAttacking(bool on) {
    for (size_t i = 0; i < animators_.size(); ++i)
        if (Animator* a = animators_[i].get()) a->setBool(attackingIndex(i, *a), on);
}

void Character::switchClip(ClipRef clip) {
    AudioSource* s = source_.get();
    // fight() and march() ask for a clip every frame; returning when it is already set keeps the
    // sound from starting over each time.
    if (!s || s->clip == clip) return;
    s->clip = clip;
    s->play();
}

Character* Character::soldierOf(SceneObject& target) {
    // The component is looked up again when the target changes or the stored reference is empty,
    // so a target without a Character is looked up on every call.
    if (!(soldierOfObject_ == Ref<SceneObject>(&target)) || !soldierOfCharacter_) {
        soldierOfObject_ = Ref<SceneObject>(&target);
        soldierOfCharacter_ = Ref<Character>(target.getComponent<Character>());
    }
    return soldierOfCharacter_.get();
}

Castle* Character::castlePart() {
    SceneObject* part = castle.get();
    if (!part) return nullptr;
    // Compared with castle itself, so once findClosestCastle() has chosen another part, the next
    // call fetches that part's component and march() does not wear down the old one.
    if (!(castlePartObject_ == castle) || !castlePart_) {
        castlePartObject_ = castle;
        castlePart_ = Ref<Castle>(part->getComponent<Castle>());
    }
    return castlePart_.get();
}

} // namespace cb
