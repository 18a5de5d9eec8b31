// Whole seeded battles on the real battle scene with the real roster (every unit of the bar
// deployed, the enemy spawner's waves), played once on one thread and once on several: the
// passes the frame hands to worker threads must leave every soldier (place, turn, lives, target,
// destination), every castle part, every missile and the whole state dump as one thread leaves
// them, at every look along the way.

#include "battle_fixture.h"

#include "campaign/castle.h"
#include "campaign/character.h"
#include "battle/arrow.h"
#include "common/names.h"
#include "platform/automation/scenario.h"
#include "platform/world/navigation.h"
#include "platform/world/physics.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cb::test {
namespace {

std::string bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    char b[12];
    std::snprintf(b, sizeof b, "%08x", u);
    return b;
}
std::string bits(Vec3 v) { return bits(v.x) + "," + bits(v.y) + "," + bits(v.z); }
std::string bits(Quat q) { return bits(q.x) + "," + bits(q.y) + "," + bits(q.z) + "," + bits(q.w); }

class ParallelStep : public BattleTest {
protected:
    void SetUp() override { assetDir = CASTLE_ASSET_DIR; }

    // Everything a look compares, one line per thing, floats by their bits.
    std::string look() {
        return within([&] {
            std::string s = "t " + bits(static_cast<float>(game->clock().time())) + " gold " + std::to_string(gold()) + "\n";
            for (Character* c : world().findObjectsOfType<Character>()) {
                const SceneObject& o = c->object();
                const SceneObject* target = c->currentTarget.get();
                s += "soldier " + std::to_string(o.serial()) + " " + o.tag() + " at " + bits(o.position()) + " turn " +
                     bits(o.rotation()) + " lives " + bits(c->lives) + " target " +
                     (target ? std::to_string(target->serial()) : "-") + " castle " +
                     (c->castle ? std::to_string(c->castle->serial()) : "-");
                if (NavMeshAgent* a = c->agent()) s += " to " + bits(a->destination()) + (a->isStopped ? " stopped" : "");
                s += "\n";
            }
            for (Castle* part : world().findObjectsOfType<Castle>())
                s += "part " + std::to_string(part->object().serial()) + " " + bits(part->lives) + "\n";
            for (Arrow* a : world().findObjectsOfType<Arrow>())
                s += "missile " + std::to_string(a->object().serial()) + " at " + bits(a->object().position()) +
                     (a->inFlight() ? " flying" : " held") + "\n";
            s += dumpState(*game, "look").dump() + "\n";
            return s;
        });
    }

    struct Played {
        std::vector<std::string> looks;
        uint64_t parallelPasses = 0;
        int deaths = 0;
        int soldiersAtMost = 0;
    };

    // The battle: the clock started, every unit of the bar deployed in turn over the player's
    // half, waves coming, looked at every second of game time.
    Played play(int threadCount, int seconds) {
        threads = threadCount;
        Played p;
        load("scene1");
        startBattle();
        within([&] {
            CharacterManager& bar = commander();
            for (int i = 0; i < 120; ++i) {
                commanderState().gold = 1 << 30;
                bar.selectUnit(static_cast<int32_t>(i % static_cast<int>(bar.troops.size())));
                const Vec3 at{-4.0f - static_cast<float>(i / 24) * 1.5f, 0, (static_cast<float>(i % 24) - 11.5f) * 1.5f};
                if (auto ground = physics().raycast(Ray{at + Vec3{0, 20, 0}, {0, -1, 0}}, 40, Triggers::Ignore, QueryGroups::Scenery))
                    bar.CreateUnit(*ground);
            }
        });
        const int perLook = static_cast<int>(1 / dt);
        for (int s = 0; s < seconds; ++s) {
            frames(perLook);
            p.looks.push_back(look());
            p.soldiersAtMost = std::max(p.soldiersAtMost, static_cast<int>(within([&] { return world().findObjectsOfType<Character>().size(); })));
        }
        p.parallelPasses = game->workers().parallelPasses();
        p.deaths = battle().enemiesKilled;
        return p;
    }
};

TEST_F(ParallelStep, WholeBattlesOnSeveralThreadsEndAsOnOne) {
    constexpr int kSeconds = 40;
    const Played one = play(1, kSeconds);
    const Played four = play(4, kSeconds);
    // The battle must be one worth comparing: a crowd, deaths, and passes that really went to
    // several threads.
    EXPECT_GT(one.soldiersAtMost, 100);
    EXPECT_GT(one.deaths, 10);
    EXPECT_EQ(one.parallelPasses, 0u);
    EXPECT_GT(four.parallelPasses, 0u);
    ASSERT_EQ(one.looks.size(), four.looks.size());
    for (size_t i = 0; i < one.looks.size(); ++i) {
        if (one.looks[i] == four.looks[i]) continue;
        // The first line that differs says what went another way.
        size_t at = 0;
        while (at < one.looks[i].size() && at < four.looks[i].size() && one.looks[i][at] == four.looks[i][at]) ++at;
        const size_t from = one.looks[i].rfind('\n', at) == std::string::npos ? 0 : one.looks[i].rfind('\n', at) + 1;
        FAIL() << "after " << i + 1 << " s the battles differ; one thread:\n"
               << one.looks[i].substr(from, 300) << "\nfour threads:\n"
               << four.looks[i].substr(from, 300);
    }
}

} // namespace
} // namespace cb::test
