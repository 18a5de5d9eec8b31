/*
 * Runs one soldier of the online battle on both devices. On the master, update walks it to a move
 * order, or else to the nearest enemy unit or castle part, takes health from what it reaches and
 * has it removed at zero health. The other device's copy decides nothing after a short warm-up:
 * serialize stores the master's values as targets and update glides towards them. Side and
 * summoning arrive as remote calls, accepted from the master only. start sets `master`, on which
 * nearly every later branch depends, and `local` has to be set on the master before start sends it
 * out.
 */
#include "online/unit.h"
#include "battle/launch_force.h"
#include "common/amounts.h"

#include "common/names.h"
#include "online/archer.h"
#include "online/castle_multiplayer.h"
#include "platform/core/reflection.h"
#include "platform/ui/graphics.h"
#include "platform/world/animation.h"
#include "platform/world/camera.h"
#include "platform/world/effects.h"
#include "platform/world/navigation.h"

#include <algorithm>
#include <limits>

namespace cb {

namespace {

// Normalised linear interpolation of rotations, along the shorter way round.
Quat nlerp(Quat a, Quat b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negative are the same rotation, so a negative dot product flips b;
    // unflipped, the blend would take the long way round.
    float k = dot < 0 ? -1.0f : 1.0f;
    Quat q{a.x + (k * b.x - a.x) * t, a.y + (k * b.y - a.y) * t, a.z + (k * b.z - a.z) * t, a.w + (k * b.w - a.w) * t};
    return q.normalized();
}

} // namespace

void Unit::describe(Describer<Unit>& d) {
    d.field("health", &Unit::health, "starting health; afterwards the current health")
        .within(-kMaxStrength, kMaxStrength)
        .field("damage", &Unit::damage, "damage per second to a unit or castle part in reach")
        .field("minAttackDistance", &Unit::minAttackDistance, "enemies farther than this are ignored")
        .field("castleStoppingDistance", &Unit::castleStoppingDistance, "a castle part this near is attacked")
        .field("dieEffect", &Unit::dieEffect, "networked effect at death")
        .field("healthBar", &Unit::healthBar, "filled image; its great-grandparent is the billboard")
        .field("masterClientColor", &Unit::masterClientColor, "bar colour of master-side units")
        .field("clientColor", &Unit::clientColor, "bar colour of client-side units")
        .field("clientCastle", &Unit::clientCastle, "")
        .field("masterClientCastle", &Unit::masterClientCastle, "")
        .field("clientUnit", &Unit::clientUnit, "")
        .field("masterClientUnit", &Unit::masterClientUnit, "")
        .field("unitType", &Unit::unitType, "kind name in kill notices")
        .field("selectedObject", &Unit::selectedObject, "shown while selected")
        .field("wizard", &Unit::wizard, "summons skeletons")
        .field("spawnEffect", &Unit::spawnEffect, "played while summoning")
        .field("skeletonCount", &Unit::skeletonCount, "skeletons per summoning")
        .within(0, kMaxCount)
        .field("skeletonDelay", &Unit::skeletonDelay, "seconds between summoning attempts")
        .field("attackTag", &Unit::attackTag, "")
        .field("castleAttackTag", &Unit::castleAttackTag, "")
        .field("startHealth", &Unit::startHealth, "")
        .field("selected", &Unit::selected, "")
        .field("local", &Unit::local, "belongs to this device's player")
        .field("master", &Unit::master, "")
        .field("archer", &Unit::archer, "")
        .field("clientStarted", &Unit::clientStarted, "")
        .field("clientSpeed", &Unit::clientSpeed, "")
        .field("clickedPosition", &Unit::clickedPosition, "move order; zero for none")
        .operation("Die", &Unit::Die);
}

void Unit::start() {
    Rooms* rooms = Rooms::of(game());
    master = rooms && rooms->isMasterClient();
    archer = object().getComponent<Archer>() != nullptr;
    std::vector<Animator*> found;
    object().getComponentsInChildren(found, true);
    anims.clear();
    for (Animator* a : found) anims.emplace_back(a);
    agent = Ref<NavMeshAgent>(object().getComponent<NavMeshAgent>());
    startHealth = health;
    // Units are the master's alone: one network-instantiated by anyone else (a modified client
    // making its own army) never fights; the master removes it on every device.
    if (NetworkView* v = object().getComponent<NetworkView>(); v && rooms && v->ownerActor() != rooms->masterActor()) {
        // From here on update returns at once and serialize drops what it reads. The return below
        // also comes before any side is sent or sequence started.
        foreign_ = true;
        if (master) {
            refuse("a unit", "made by player " + std::to_string(v->ownerActor()) + ", not by the master client; removed");
            rooms->destroy(object());
        }
        return;
    }
    if (!master) {
        // Gives update a target before the first packet: the copy holds its spawn pose instead of
        // gliding to a default position.
        position = lastPosition = object().position();
        rotation = object().rotation();
        startSequence(warmUp());
        return;
    }
    // Kept because a move order overwrites the agent's stopping distance, and unitUpdate has to
    // put it back on arrival.
    if (NavMeshAgent* a = agent.get()) defaultStoppingDistance = a->stoppingDistance;
    // Sent negated, as the other device sees ownership the other way round. For the master's own
    // unit, local is true here and false there; applySide compares it with `master` (true here,
    // false there), so both devices arrive at the master side.
    if (NetworkView* v = object().getComponent<NetworkView>()) v->rpc(kSetLocalState, RpcTarget::Others, !local);
    applySide();
    if (wizard) startSequence(summoningLoop());
}

// Until the wait ends, update sends the client's copy through unitUpdate like a master unit. Then
// the stream takes over, and the agent is switched off so that it does not steer against the
// streamed positions.
Sequence Unit::warmUp() {
    co_await wait(kWarmUp);
    clientStarted = true;
    if (NavMeshAgent* a = agent.get()) a->setEnabled(false);
}

void Unit::SetLocalState(bool isLocal) {
    Rooms* rooms = Rooms::of(game());
    // The master client alone says whose a unit is.
    if (rooms && (rooms->isMasterClient() || rooms->rpcSender() != rooms->masterActor())) {
        refuse(kSetLocalState, "not sent by the master client");
        return;
    }
    local = isLocal;
    applySide();
}

void Unit::applySide() {
    // A unit fights for the master side when it is local on the master, or not local on the client.
    const bool ofMaster = local == master;
    // The tag is how other units find this one: nearestWithTag searches for it, so a wrong tag
    // would make friends targets and hide the unit from its enemies.
    object().setTag(ofMaster ? masterClientUnit : clientUnit);
    attackTag = ofMaster ? clientUnit : masterClientUnit;
    castleAttackTag = ofMaster ? clientCastle : masterClientCastle;
    if (Recolour* r = object().getComponent<Recolour>()) r->apply(ofMaster ? names::kMasterSideLook : names::kClientSideLook);
    if (SceneObject* bar = healthBar.get()) {
        const Color c = ofMaster ? masterClientColor : clientColor;
        if (Image* i = bar->getComponent<Image>()) i->setColor(c);
        std::vector<MeshRenderer*> meshes;
        bar->getComponents(meshes);
        for (MeshRenderer* m : meshes) m->material.color = c;
    }
}

// Only stores the order; unitUpdate carries it out. The zero vector means no order, so a target of
// exactly (0, 0, 0) leaves the unit choosing its own enemies.
void Unit::MoveToClick(Vec3 target) { clickedPosition = target; }

// The attack state lives in the animators, not in a field. The first one answers for all, since
// setAttacking writes the same value to each; a unit without animators always reads as not
// attacking.
bool Unit::firstAttacking() const {
    if (anims.empty()) return false;
    Animator* a = anims.front().get();
    return a && a->getBool(names::kAttacking);
}

void Unit::setAttacking(bool on) {
    for (auto& r : anims)
        if (Animator* a = r.get()) a->setBool(names::kAttacking, on);
}

void Unit::refuse(const char* what, const std::string& why) {
    game().log().line(std::string("Unit: refused \"") + what + "\": " + why);
}

void Unit::update() {
    if (foreign_) return;
    const float dt = game().clock().deltaTime();
    SceneObject& self = object();
    if (!master && clientStarted) {
        const Vec3 at = self.position();
        const Vec3 to = position - at;
        const float d = to.length();
        // At least fast enough to close the distance in about a packet interval: a copy that fell
        // behind (a unit that stopped, a lost packet) comes to the streamed place instead of
        // standing off it; while the unit walks the measured speed is the larger.
        const float step = std::max(clientSpeed, d / kCatchUpSeconds) * dt;
        // Lands exactly on the target when it is within one step, which also avoids dividing by a
        // zero distance. Otherwise it covers step / d of the way: 4 units off with a step of 1, a
        // quarter.
        self.setPosition(d <= step || d == 0 ? position : at + to * (step / d));
        self.setRotation(nlerp(self.rotation(), rotation, kTurnRate * dt));
    } else {
        unitUpdate();
    }
    if (startHealth > 0)
        if (SceneObject* bar = healthBar.get()) {
            // 150 of 200 health fills 0.75. The clamp matters because damage can push health below
            // zero before the unit is removed.
            const float fill = std::clamp(health / startHealth, 0.0f, 1.0f);
            // An interface image fills; a bar drawn in the world shortens towards its left end.
            if (Image* i = bar->getComponent<Image>()) i->setFillAmount(fill);
            else if (Vec3 sc = bar->localScale(); sc.x != fill) bar->setLocalScale({fill, sc.y, sc.z});
        }
    // The point looked at is the camera mirrored through the unit: with the unit at x = 3 and the
    // camera at x = 10, it is 2 * 3 - 10 = -4. The billboard therefore looks away from the camera,
    // not at it.
    if (SceneObject* bar = healthBar.get())
        if (SceneObject* p = bar->parent())
            if (SceneObject* gp = p->parent())
                if (SceneObject* ggp = gp->parent())
                    if (Camera* cam = Camera::mainOf(game())) ggp->lookAt(self.position() * 2.0f - cam->object().position());
    if (SceneObject* s = selectedObject.get(); s && s->activeSelf() != selected) s->setActive(selected);
}

void Unit::unitUpdate() {
    NavMeshAgent* a = agent.get();
    // A move order goes before fighting: while one is set, navigate is not called, so the unit
    // walks past enemies without hitting them.
    if (clickedPosition == Vec3{}) {
        navigate();
    } else if (a) {
        a->setDestination(clickedPosition);
        // A stopping distance other than the order's marks an order not yet taken up; the agent
        // may also still be halted from attacking a castle.
        if (a->stoppingDistance != kOrderStoppingDistance) {
            a->isStopped = false;
            a->stoppingDistance = kOrderStoppingDistance;
        }
        if (distance(object().position(), clickedPosition) < a->stoppingDistance + 0.1f) {
            // Has to be restored with the order's end, because navigate uses the agent's stopping
            // distance as the unit's striking reach.
            a->stoppingDistance = defaultStoppingDistance;
            clickedPosition = {};
        } else if (firstAttacking()) {
            setAttacking(false);
        }
    } else {
        // Without an agent the unit cannot walk, so the order is dropped and the next frame goes
        // back to navigate.
        clickedPosition = {};
    }
    // Checked every frame, whichever branch ran above. On the client Die returns at once, so a
    // copy at zero health waits for the master to remove it.
    if (health <= 0) Die();
}

SceneObject* Unit::nearestWithTag(const std::string& tag) const {
    if (tag.empty()) return nullptr;
    const Vec3 p = object().position();
    SceneObject* best = nullptr;
    float bestD = std::numeric_limits<float>::infinity();
    world().forEachWithTag(tag, [&](SceneObject& o) {
        // An object being removed can still carry its tag; skipping it keeps units from turning on
        // something already gone. On equal distances the first one visited stays, and null means
        // that none is left.
        if (o.removing()) return;
        float d = distance(o.position(), p);
        if (d < bestD) {
            bestD = d;
            best = &o;
        }
    });
    return best;
}

void Unit::navigate() {
    SceneObject* target = nearestWithTag(attackTag);
    const Vec3 p = object().position();
    NavMeshAgent* a = agent.get();
    // Despite its name, minAttackDistance is the farthest at which an enemy unit is noticed;
    // beyond it the unit goes for the castle.
    if (target && distance(target->position(), p) <= minAttackDistance) {
        const Vec3 at = target->position();
        const float d = distance(at, p);
        if (a) {
            a->setDestination(at);
            // attackCastle halts the agent while it strikes, so a unit that turns from a castle to
            // an enemy has to be released here.
            if (a->isStopped) a->isStopped = false;
        }
        const float reach = a ? a->stoppingDistance : defaultStoppingDistance;
        // With a stopping distance of 2, blows land below 2.1; the margin covers an agent that
        // comes to rest right at its stopping distance.
        const bool attacking = d < reach + 0.1f;
        if (attacking) {
            // Scaled by frame time, so that damage 10 takes 0.2 in a frame of 0.02 s and 10 in a
            // second at any frame rate. The enemy's own update notices when its health has run
            // out.
            if (Unit* enemy = target->getComponent<Unit>()) enemy->health -= game().clock().deltaTime() * damage;
            face(at);
        }
        if (firstAttacking() != attacking) setAttacking(attacking);
        if (archer) updateArrowForce(at);
        return;
    }
    attackCastle();
}

void Unit::attackCastle() {
    // Stays with one part until it is gone, rather than searching for the nearest every frame.
    SceneObject* part = enemyCastle.get();
    if (part && part->removing()) part = nullptr;
    if (!part) {
        // Only picks the part; walking and striking begin with the next call. When no part is left
        // the reference stays empty and the search repeats.
        enemyCastle = Ref<SceneObject>(nearestWithTag(castleAttackTag));
        return;
    }
    const Vec3 at = part->position();
    if (archer) updateArrowForce(at);
    if (distance(at, object().position()) < castleStoppingDistance) {
        // The castle's controller sits on the part's parent and takes the blow. Damage is passed
        // as it stands, not multiplied by frame time as navigate does for units.
        if (SceneObject* castle = part->parent())
            if (CastleMultiplayer* c = castle->getComponent<CastleMultiplayer>()) c->AttackCastle(*part, damage);
        face(at);
        setAttackState(true);
    } else {
        if (NavMeshAgent* a = agent.get()) a->setDestination(at);
        setAttackState(false);
    }
}

void Unit::setAttackState(bool on) {
    if (firstAttacking() != on) setAttacking(on);
    // Halts the agent during the attack and releases it when the part is out of reach; writing
    // only on a change leaves a settled agent alone.
    if (NavMeshAgent* a = agent.get(); a && a->isStopped != on) a->isStopped = on;
}

void Unit::face(Vec3 target) {
    const Vec3 p = object().position();
    // A target straight above or below gives no horizontal direction to turn to. Below, the unit's
    // own height is used, so that it turns without tilting.
    if (Vec3{target.x - p.x, 0, target.z - p.z} == Vec3{}) return;
    object().lookAt({target.x, p.y, target.z});
}

void Unit::updateArrowForce(Vec3 target) {
    arrowForce = arrowLaunchForce(object().position(), target);
}

// ---------------------------------------------------------------------------------------------
// Summoning

Sequence Unit::summoningLoop() {
    while (true) {
        // A round that falls during an attack is skipped, not saved up. The call goes to all
        // devices, the master included, and each runs its own summoning.
        if (!firstAttacking())
            if (NetworkView* v = object().getComponent<NetworkView>()) v->rpc(kStartSkeletonSpawner, RpcTarget::All);
        // A delay of zero or less becomes one second, so that a unit set up without one does not
        // summon without pause.
        co_await wait(skeletonDelay > 0 ? skeletonDelay : 1.0f);
    }
}

void Unit::StartSkeletonSpawner() {
    Rooms* rooms = Rooms::of(game());
    if (rooms && rooms->rpcSender() != rooms->masterActor()) {
        refuse(kStartSkeletonSpawner, "not sent by the master client");
        return;
    }
    startSequence(summoning());
}

void Unit::spawnState(bool on) {
    wizardSpawns = on;
    // The enabled check matters on the client, where warmUp has switched the agent off.
    if (NavMeshAgent* a = agent.get(); a && a->enabled()) a->isStopped = on;
    if (!anims.empty())
        if (Animator* a = anims.front().get()) a->setBool(names::kSpawning, on);
}

Sequence Unit::summoning() {
    spawnState(true);
    co_await wait(0.5f);
    if (ParticleSystem* fx = spawnEffect.get()) fx->play();
    // The client only shows the pose, for 0.5 + 0.5 = 1 second; the skeletons are made by the
    // master alone.
    if (!master) {
        if (ParticleSystem* fx = spawnEffect.get()) fx->stop();
        co_await wait(0.5f);
        spawnState(false);
        co_return;
    }
    for (int32_t i = 0; i < skeletonCount; ++i) {
        Random& random = game().random();
        const float r1 = random.range(1.0f, 2.0f);
        const float r2 = random.range(-0.5f, 0.5f);
        SceneObject& self = object();
        // Between 1 and 2 units ahead of the summoner and up to half a unit to either side, so
        // that skeletons do not all appear on one spot.
        const Vec3 point = self.position() + self.forward() * r1 + self.right() * r2;
        // Looked up afresh in each round, as the controller may have gone during the wait.
        if (CastleMultiplayer* c = CastleMultiplayer::localController()) c->SpawnUnit(point, local, -1);
        // Spreads the skeletons over 2 seconds in total: 4 of them come 0.5 s apart. With a count
        // of zero the loop never runs, so nothing is divided by it.
        co_await wait(2.0f / static_cast<float>(skeletonCount));
    }
    if (ParticleSystem* fx = spawnEffect.get()) fx->stop();
    co_await wait(0.5f);
    spawnState(false);
}

// ---------------------------------------------------------------------------------------------
// Death and the stream

void Unit::Die() {
    // unitUpdate calls this every frame while health is at or below zero; dying_ lets only the
    // first successful call through.
    if (dying_ || !master) return;
    SceneObject* castlePart = world().findWithTag(local ? masterClientCastle : clientCastle);
    SceneObject* castle = castlePart ? castlePart->parent() : nullptr;
    CastleMultiplayer* c = castle ? castle->getComponent<CastleMultiplayer>() : nullptr;
    if (!c) {
        // Every part of the own side's castle is gone: any controller on this device removes it.
        c = CastleMultiplayer::localController();
    }
    // With no controller to do the removal, dying_ stays false and the next frame tries again.
    if (!c) return;
    dying_ = true;
    c->DestroyUnit(object(), unitType, dieEffect);
}

void Unit::onDestroy() {
    // The client side counts its own losses: the master removes a unit of its only when it dies
    // (a leave removes them otherwise), and tells the client the count only at the end.
    if (master || !local) return;
    // Counts only a removal that came over the network; a unit that goes in another way is no
    // loss.
    if (const NetworkView* v = object().getComponent<NetworkView>(); v && v->removedOverTheNetwork()) ++CastleMultiplayer::shared().ownUnitsLost;
}

void Unit::serialize(StateStream& s) {
    // Each device tells from its own copy whether the fifth value is there.
    archer = object().getComponent<Archer>() != nullptr;
    if (s.isWriting()) {
        Vec3 p = object().position();
        Quat q = object().rotation();
        bool attacking = firstAttacking();
        // The reading side below takes the values in exactly this order, so a change here needs
        // the same change there.
        s.serialize(health);
        s.serialize(p);
        s.serialize(q);
        s.serialize(attacking);
        if (archer) s.serialize(arrowForce);
        return;
    }
    // Read into locals first: a packet that ends early, or one this device must not believe, is
    // discarded whole and leaves the unit's state untouched.
    float h = 0;
    Vec3 p;
    Quat q;
    bool attacking = false;
    Vec3 force;
    s.serialize(h);
    s.serialize(p);
    s.serialize(q);
    s.serialize(attacking);
    if (archer) s.serialize(force);
    // Only the master's copy is the truth: the master never takes a unit's state from a stream.
    if (s.overrun() || master || foreign_) return;
    ++packetsRead_;
    health = h;
    position = p;
    rotation = q;
    if (!anims.empty()) setAttacking(attacking);
    if (archer) arrowForce = force;
    const float now = static_cast<float>(game().clock().time());
    // Measured over no less than the stream's own interval: two packets read in quick succession
    // (held up and then let through together) are not a sprint.
    Rooms* rooms = Rooms::of(game());
    const float interval = rooms && rooms->streamRate() > 0 ? 1.0f / static_cast<float>(rooms->streamRate()) : 0.0f;
    // The first packet has nothing to measure against, and one read at the same clock time keeps
    // the old speed. At 10 packets a second the interval is 0.1 s: a move of 0.5 read 0.02 s after
    // the last gives a speed of 5, not 25.
    if (lastSerializeTime != 0 && now > lastSerializeTime)
        clientSpeed = distance(position, lastPosition) / std::max(now - lastSerializeTime, interval);
    lastSerializeTime = now;
    lastPosition = position;
}

} // namespace cb
