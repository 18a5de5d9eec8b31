// Attackers at the castle parts of the real battle scene: every melee kind and siege engine of
// the roster, sent at every part of each of the seven castle sets and down each lane of the
// field, must come within its siege reach of the part it marches on and wear it down. Guards
// against parts whose nearest walkable point (plus the attacker's own stopping distance) lies
// beyond that reach, where attackers would stand still for good.

#include "battle_fixture.h"

#include "campaign/castle.h"
#include "campaign/character.h"
#include "common/names.h"
#include "platform/core/assets.h"

namespace cb::test {
namespace {

class SiegeReach : public BattleTest {
protected:
    void SetUp() override { assetDir = CASTLE_ASSET_DIR; }

    SceneObject* send(const std::string& troop, Vec3 at) {
        const Template* t = game->assets().templateNamed("battle/troop_" + troop);
        if (!t) return nullptr;
        return within([&] { return cb::instantiate(TemplateRef(t), at, Quat::euler(0, 90, 0)); });
    }

    struct Sent {
        Ref<SceneObject> unit;
        std::string what;
        bool reached = false;
    };

    // Runs up to a minute of battle until every attacker has been in reach of its part, where it
    // damages it: within its siege reach plus the part's size of the part's centre.
    void watch(std::vector<Sent>& sent, int set) {
        for (int frame = 0; frame < static_cast<int>(60 / dt); ++frame) {
            frames(1);
            bool all = true;
            for (Sent& s : sent) {
                SceneObject* u = s.unit.get();
                Character* c = u ? u->getComponentInChildren<Character>() : nullptr;
                if (!s.reached && c && c->castle) {
                    const Castle* part = c->castle->getComponent<Castle>();
                    float d = distance(c->object().position(), c->castleAttackPosition);
                    s.reached = part && d <= c->castleStoppingDistance + part->size;
                }
                all = all && s.reached;
            }
            if (all) break;
        }
        frames(10);
        for (const Sent& s : sent) {
            std::string where = " (gone)";
            if (SceneObject* u = s.unit.get()) {
                Character* c = u->getComponentInChildren<Character>();
                Vec3 p = c->object().position();
                where = " (stands at " + std::to_string(p.x) + ", " + std::to_string(p.z) + ", " +
                        std::to_string(distance(p, c->castleAttackPosition)) + " from " +
                        (c->castle ? c->castle->name() : std::string("no part")) + ")";
            }
            EXPECT_TRUE(s.reached) << "castle set " << set << ": " << s.what << " never came in reach" << where;
        }
    }
};

// A level that shows each castle set.
constexpr struct {
    int set;
    const char* level;
} kSets[] = {{1, "1"}, {2, "3"}, {3, "5"}, {4, "7"}, {5, "8"}, {6, "9"}, {7, "2"}};

constexpr const char* kAttackers[] = {"swordsman", "spearman", "axeman", "knight", "horseman", "halberdier",
                                      "champion", "battering_ram", "catapult", "war_machine"};

TEST_F(SiegeReach, EveryMeleeKindAndEngineReachesAndDamagesEveryPartOfEverySet) {
    for (auto& row : kSets) {
        prefs = {{"CurrentLevel", row.level}};
        load("scene1", [&] {
            // No waves: nothing but the castle stands in the attackers' way.
            if (SceneObject* spawner = world().find("Enemy spawner")) spawner->setActive(false);
        });
        Game::Scope scope(*game);  // handles resolve in the running game
        startBattle();
        frames(1);
        std::vector<SceneObject*> parts = world().findAllWithTag(names::kEnemyCastle);
        ASSERT_FALSE(parts.empty()) << "castle set " << row.set;
        // No part may fall while the test watches it (its attackers would turn to the next one):
        // every part is made strong, and given back what each round of attackers took.
        const std::vector<float> whole(parts.size(), 1e5f);
        for (SceneObject* part : parts) part->getComponent<Castle>()->lives = 1e5f;
        auto give = [&](const std::vector<Sent>& sent) {
            within([&] {
                for (const Sent& s : sent)
                    if (SceneObject* u = s.unit.get()) world().destroy(*u);
            });
            for (size_t i = 0; i < parts.size(); ++i) parts[i]->getComponent<Castle>()->lives = whole[i];
            frames(1);
        };
        for (const char* kind : kAttackers) {
            // Round one: an attacker straight in front of each part, marching on that part.
            std::vector<Sent> sent;
            for (SceneObject* part : parts) {
                Vec3 p = part->position();
                SceneObject* u = send(kind, {p.x - 18, 0, std::clamp(p.z, -26.0f, 26.0f)});
                ASSERT_NE(u, nullptr) << kind;
                sent.push_back({u->ref(), std::string(kind) + " sent at " + part->name()});
            }
            frames(1);
            for (size_t i = 0; i < parts.size(); ++i) {
                Character* c = sent[i].unit->getComponentInChildren<Character>();
                ASSERT_NE(c, nullptr);
                c->castle = parts[i]->ref();
                c->castleAttackPosition = parts[i]->position();
            }
            watch(sent, row.set);
            for (size_t i = 0; i < parts.size(); ++i)
                EXPECT_LT(parts[i]->getComponent<Castle>()->lives, whole[i])
                    << "castle set " << row.set << ": " << parts[i]->name() << " took no damage from the " << kind;
            give(sent);

            // Round two: one down each lane of the field, choosing its part as it will.
            sent.clear();
            for (float lane : {-20.0f, 0.0f, 20.0f}) {
                SceneObject* u = send(kind, {0, 0, lane});
                ASSERT_NE(u, nullptr);
                sent.push_back({u->ref(), std::string(kind) + " in the lane z = " + std::to_string(static_cast<int>(lane))});
            }
            watch(sent, row.set);
            give(sent);
        }
    }
}

} // namespace
} // namespace cb::test
