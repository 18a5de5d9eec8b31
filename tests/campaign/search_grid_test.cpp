// The soldiers' searches from the per-frame grid give what a pass over every tagged object in
// search order gives: random fields, lattice fields full of equal distances, held targets within
// and beyond 2 units, inactive objects, objects moved between frames and objects made mid-frame.

#include "campaign/character.h"
#include "battle/search_grid.h"
#include "soldier_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <limits>
#include <random>
#include <vector>

namespace cb {
namespace {

constexpr const char* kFoe = "Enemy";
constexpr const char* kWall = "Enemy Castle";

// The target search as a pass over the candidates in search order.
SceneObject* scanTarget(World& w, std::string_view tag, Vec3 p, SceneObject* current) {
    float best = std::numeric_limits<float>::infinity();
    for (SceneObject* c : w.findAllWithTag(tag)) {
        float d = distance(c->position(), p);
        if (d < best) {
            best = d;
            if (!current || distance(current->position(), p) > 2) current = c;
        }
    }
    return current;
}

// The castle search as a pass: strictly nearer replaces; with no candidate the old value stays.
SceneObject* scanCastle(World& w, std::string_view tag, Vec3 p, SceneObject* current) {
    float best = std::numeric_limits<float>::infinity();
    for (SceneObject* c : w.findAllWithTag(tag)) {
        float d = distance(c->position(), p);
        if (d < best) {
            best = d;
            current = c;
        }
    }
    return current;
}

struct Field {
    uint64_t seed;
    int foes;
    int walls;
    float extent;   // half the side of the square the objects stand in
    bool lattice;   // whole-number places, so that many distances are equal
};

void PrintTo(const Field& c, std::ostream* os) {
    *os << "seed " << c.seed << ", " << c.foes << " foes, " << c.walls << " walls" << (c.lattice ? ", lattice" : "");
}

class SearchGridTest : public test::SoldierTest, public ::testing::WithParamInterface<Field> {
protected:
    std::mt19937_64 rng;
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    Vec3 place(const Field& f) {
        if (f.lattice) {
            int e = static_cast<int>(f.extent);
            return {static_cast<float>(pick(2 * e + 1) - e), static_cast<float>(pick(2)),
                    static_cast<float>(pick(2 * e + 1) - e)};
        }
        return {uniform(-f.extent, f.extent), uniform(0, 1), uniform(-f.extent, f.extent)};
    }

    void makeField(const Field& f) {
        for (int i = 0; i < f.foes; ++i) {
            SceneObject& o = world().createObject("foe");
            o.setTag(kFoe);
            // Some stand on the same spot as an earlier one.
            o.setPosition(i > 0 && pick(8) == 0 ? foes[static_cast<size_t>(pick(i))]->position() : place(f));
            if (pick(10) == 0) o.setActive(false);  // not in the search
            foes.push_back(&o);
        }
        for (int i = 0; i < f.walls; ++i) {
            SceneObject& o = world().createObject("wall");
            o.setTag(kWall);
            o.setPosition(place(f));
            walls.push_back(&o);
        }
        // The searchers sit under an inactive holder: no steps of their own, only the searches.
        SceneObject& holder = world().createObject("holder");
        holder.setActive(false);
        for (int i = 0; i < 60; ++i) {
            SceneObject& o = world().createObject("searcher", &holder);
            Character* c = o.addComponent<Character>();
            c->attackTag = kFoe;
            c->attackCastleTag = kWall;
            searchers.push_back(c);
        }
    }

    // Puts a searcher somewhere telling: on a foe, halfway between two, on the lattice, anywhere.
    Vec3 searcherPlace(const Field& f) {
        switch (pick(4)) {
        case 0:
            if (!foes.empty()) return foes[static_cast<size_t>(pick(static_cast<int>(foes.size())))]->position();
            break;
        case 1:
            if (foes.size() >= 2) {
                Vec3 a = foes[static_cast<size_t>(pick(static_cast<int>(foes.size())))]->position();
                Vec3 b = foes[static_cast<size_t>(pick(static_cast<int>(foes.size())))]->position();
                return (a + b) * 0.5f;
            }
            break;
        case 2:
            return {std::round(uniform(-f.extent, f.extent)), 0, std::round(uniform(-f.extent, f.extent))};
        default:
            break;
        }
        return {uniform(-f.extent * 1.5f, f.extent * 1.5f), uniform(0, 1), uniform(-f.extent * 1.5f, f.extent * 1.5f)};
    }

    // A held target: none, any foe (active or not), or one set at 1.5, 2 or 2.5 units.
    SceneObject* heldTarget(Vec3 p) {
        if (foes.empty()) return nullptr;
        SceneObject* t = foes[static_cast<size_t>(pick(static_cast<int>(foes.size())))];
        switch (pick(5)) {
        case 0: return nullptr;
        case 1: return t;
        default: {
            const float ranges[] = {1.5f, 2.0f, 2.5f};
            t->setPosition(p + Vec3{ranges[pick(3)], 0, 0});
            return t;
        }
        }
    }

    // Every searcher, somewhere new, with a held target; the grid's answers against the passes.
    void compareAll(const Field& f, const char* round) {
        for (Character* c : searchers) {
            c->object().setPosition(searcherPlace(f));
            SceneObject* held = heldTarget(c->object().position());
            // A held target moved by code is seen once a frame has passed, like any move.
            game->frame(0);
            const Vec3 p = c->object().position();

            c->currentTarget = Ref<SceneObject>(held);
            c->findCurrentTarget();
            SceneObject* expected = scanTarget(world(), kFoe, p, held);
            ASSERT_EQ(c->currentTarget.get(), expected) << round << ", seed " << f.seed << ": target search at (" << p.x
                                                        << ", " << p.y << ", " << p.z << ")";

            SceneObject* oldCastle = walls.empty() || pick(2) ? nullptr : walls.front();
            c->castle = Ref<SceneObject>(oldCastle);
            c->findClosestCastle();
            ASSERT_EQ(c->castle.get(), scanCastle(world(), kWall, p, oldCastle)) << round << ", seed " << f.seed;
        }
    }

    // Bursts of deaths within one stretch of the frame: each death makes every other soldier
    // search again, and every target is what a pass over the candidates picks from the target
    // held before. While nothing else changes, the soldiers of a burst search once; a foe made in
    // the middle of a burst brings another search. Run last: the dead go at the next frame.
    void deathBursts(const Field& f) {
        SearchGrid& grid = *SearchGrid::of(*game);
        for (Character* c : searchers) {
            c->object().setPosition(searcherPlace(f));
            c->currentTarget = foes.empty() || pick(3) == 0 ? Ref<SceneObject>() : Ref<SceneObject>(foes[static_cast<size_t>(pick(static_cast<int>(foes.size())))]);
        }
        game->frame(0);  // the moves are seen from the next stretch on
        // The searchers take part in the deaths' passes as active soldiers from here on; no frame
        // runs, so their own steps do not.
        searchers.front()->object().parent()->setActive(true);

        std::vector<Character*> dead;
        std::vector<SceneObject*> expected(searchers.size());
        auto alive = [&](Character* c) { return std::find(dead.begin(), dead.end(), c) == dead.end(); };
        // What a pass gives each soldier still standing, from the targets held now.
        auto expectPass = [&] {
            for (size_t i = 0; i < searchers.size(); ++i) {
                Character* c = searchers[i];
                expected[i] = scanTarget(world(), kFoe, c->object().position(), c->currentTarget.get());
            }
        };
        auto compare = [&](const std::string& what) {
            for (size_t i = 0; i < searchers.size(); ++i) {
                if (!alive(searchers[i])) continue;
                ASSERT_EQ(searchers[i]->currentTarget.get(), expected[i]) << what << ", seed " << f.seed << ", soldier " << i;
            }
        };
        const uint64_t passes = grid.searchPasses();
        for (int k = 0; k < 6; ++k) {
            Character* victim = searchers[static_cast<size_t>(k * 7)];
            if (k == 0) expectPass();  // the first death's pass starts from the targets held before it
            victim->die();
            dead.push_back(victim);
            compare("death " + std::to_string(k + 1) + " of the first burst");
        }
        EXPECT_EQ(grid.searchPasses(), passes + 1) << "a burst with nothing else changing searches once";

        // A foe comes in mid-burst (a summoned soldier, say): the next death searches again.
        SceneObject& late = world().createObject("late foe");
        late.setTag(kFoe);
        late.setPosition(searchers[1]->object().position() + Vec3{0.25f, 0, 0});
        foes.push_back(&late);
        expectPass();
        searchers[50]->die();
        dead.push_back(searchers[50]);
        compare("a death after a foe came in");
        EXPECT_EQ(grid.searchPasses(), passes + 2);

        // The next stretch of the frame (objects may have moved since): its first death searches.
        grid.runPhase(FramePhase::Physics);
        expectPass();
        searchers[51]->die();
        dead.push_back(searchers[51]);
        compare("a death in the next stretch");
        EXPECT_EQ(grid.searchPasses(), passes + 3);
    }

    std::vector<SceneObject*> foes, walls;
    std::vector<Character*> searchers;
};

TEST_P(SearchGridTest, GivesWhatAPassInSearchOrderGives) {
    const Field& f = GetParam();
    rng.seed(f.seed);
    load("campaign_field");
    SearchGrid::install(*game);
    makeField(f);
    compareAll(f, "first field");

    // Between frames: some move, some go inactive, some come back.
    for (SceneObject* o : foes) {
        if (pick(3) == 0) o->setPosition(place(f));
        if (pick(10) == 0) o->setActive(!o->activeSelf());
    }
    game->frame(0);
    compareAll(f, "after moves");

    // Made in the middle of the frame steps (no frame passes): the grid takes them in.
    for (int i = 0; i < 5 && f.foes > 0; ++i) {
        SceneObject& o = world().createObject("late foe");
        o.setTag(kFoe);
        Character* c = searchers[static_cast<size_t>(i)];
        o.setPosition(c->object().position() + Vec3{0.5f, 0, 0});
        foes.push_back(&o);
        c->currentTarget.reset();
        c->findCurrentTarget();
        EXPECT_EQ(c->currentTarget.get(), scanTarget(world(), kFoe, c->object().position(), nullptr));
        ASSERT_FALSE(c->enemies().empty());
        EXPECT_EQ(c->enemies().back(), &o) << "the newest is the last in search order";
    }

    deathBursts(f);
}

INSTANTIATE_TEST_SUITE_P(Fields, SearchGridTest,
                         ::testing::Values(Field{1, 0, 0, 10, false},     // nothing to find
                                           Field{2, 1, 1, 10, false},     // one of each
                                           Field{3, 7, 3, 3, true},       // a few, crowded, many ties
                                           Field{4, 60, 5, 6, true},      // lattice: equal distances everywhere
                                           Field{5, 400, 12, 50, false},  // a battle
                                           Field{6, 400, 12, 4, true},    // a battle in a crowd
                                           Field{7, 1500, 30, 80, false}, // a large battle
                                           Field{8, 1500, 30, 1, true})); // everyone on a few spots

} // namespace
} // namespace cb
