// Navigation through scenes loaded from data: walking round an obstacle, stopping, keeping apart,
// destinations off the mesh, and scenes without a mesh.

#include "platform/world/navigation.h"
#include "engine_test_game.h"
#include "platform/core/assets.h"
#include "core/temp_assets.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace cb {
namespace {

constexpr float kDt = 1.0f / 60.0f;

float flat(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

class WallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.scenes().loadNow("world_nav_wall"));
        scope.emplace(game);
        ASSERT_TRUE(navigation().hasMesh());
    }
    NavMeshAgent& agent(const char* name) { return *game.world().find(name)->getComponent<NavMeshAgent>(); }
    // Runs until the agent has stood still for half a second, or the time is up.
    void settle(NavMeshAgent& a, float seconds, const std::function<void()>& eachFrame = {}) {
        int still = 0;
        for (int i = 0; i < static_cast<int>(seconds / kDt) && still < 30; ++i) {
            Vec3 before = a.object().position();
            game.frame(kDt);
            if (eachFrame) eachFrame();
            still = distance(before, a.object().position()) < 1e-4f ? still + 1 : 0;
        }
    }
    Game game{test::engineTestOptions()};
    std::optional<Game::Scope> scope;
};

// The wall covers x from -10 to 10 and z from -0.5 to 0.5; the field ends at +-20. The mesh keeps
// the agents' radius (0.5, rounded up to whole 0.3 m cells) from both, and a destination at the
// mesh's edge moves in by an agent's radius so that it can be reached.
TEST_F(WallTest, WalksRoundTheWallAndStopsWithinStoppingDistance) {
    struct Case {
        const char* what;
        Vec3 destination;
        Vec3 end;          // where it should come to rest
        float tolerance;   // its stopping distance, plus what the mesh's precision costs
    };
    const Case cases[] = {
        {"behind the wall", {0, 0, 8}, {0, 0, 8}, 0.5f + 0.05f},
        // Edge at 19.4 or 19.1, in by 0.5: about 18.75.
        {"off the field: the nearest edge", {0, 0, 60}, {0, 0, 18.75f}, 0.5f + 0.3f},
        // The wall's mesh edges are at z = +-0.9 to +-1.1; the far one is nearer to 0.2.
        {"inside the wall: its far side is nearer", {0, 0, 0.2f}, {0, 0, 1.5f}, 0.5f + 0.3f},
    };
    for (const Case& c : cases) {
        NavMeshAgent& walker = agent("Walker");
        walker.warp({0, 0, -8});
        game.frame(kDt);
        walker.setDestination(c.destination);
        float widest = 0;
        bool crossed = false;
        settle(walker, 30, [&] {
            Vec3 p = walker.object().position();
            widest = std::max(widest, std::abs(p.x));
            if (std::abs(p.x) < 10 && std::abs(p.z) < 0.5f) crossed = true;
        });
        Vec3 at = walker.object().position();
        EXPECT_FALSE(crossed) << c.what << ": walked through the wall";
        EXPECT_GT(widest, 10) << c.what << ": never went round the wall's end";
        EXPECT_LE(flat(at, c.end), c.tolerance) << c.what << ": stopped at " << at.x << ", " << at.z;
        EXPECT_FALSE(walker.hasPath()) << c.what;
        EXPECT_NEAR(walker.velocity().length(), 0, 1e-3f) << c.what;
    }
}

// Chasing a point that moves on every frame: the path is planned again only when its end has
// moved noticeably, the last stretch is steered straight at it, and the chaser still ends up
// within its stopping distance of the point, and stays there while the point stands.
TEST_F(WallTest, ChasingAPointThatMovesEveryFramePlansRarelyAndCatchesUp) {
    NavMeshAgent& walker = agent("Walker");  // at (0, 0, -8), speed 5, stops 0.5 short
    const uint64_t before = navigation().pathRequests();
    Vec3 point{-14, 0, -14};
    const int frames = static_cast<int>(6 / kDt);
    for (int i = 0; i < frames; ++i) {
        point.x += 1.5f * kDt;  // 1.5 m/s along x
        walker.setDestination(point);
        game.frame(kDt);
    }
    EXPECT_LT(navigation().pathRequests() - before, static_cast<uint64_t>(frames / 10)) << "of " << frames << " frames";
    EXPECT_LE(flat(walker.object().position(), point), walker.stoppingDistance + 0.1f);
    settle(walker, 2, [&] { walker.setDestination(point); });
    EXPECT_LE(flat(walker.object().position(), point), walker.stoppingDistance + 0.06f);
    EXPECT_FALSE(walker.hasPath());
    EXPECT_NEAR(walker.velocity().length(), 0, 1e-3f);
}

// Facing: on every frame of a walk with sharp turns, the walker turns about y from where it faces
// toward where it walks, by at most its angular speed; that holds as well after code has turned
// it some other way (tilted too), and it keeps its rotation while it stands.
TEST_F(WallTest, TurnsTowardItsWalkAtItsAngularSpeedFromWhereverItFaces) {
    NavMeshAgent& walker = agent("Walker");
    SceneObject& o = walker.object();
    walker.angularSpeed = 150;
    const float most = 150 * kDt;
    const Vec3 legs[] = {{0, 0, 8}, {-15, 0, -12}, {12, 0, -3}, {12, 0, 12}};
    int turned = 0, clamped = 0;
    for (size_t leg = 0; leg < std::size(legs); ++leg) {
        walker.setDestination(legs[leg]);
        for (int i = 0; i < 240; ++i) {
            if (i == 40 && leg % 2 == 1) o.setRotation(Quat::euler(12, 35.0f + 70.0f * static_cast<float>(leg), 4));
            const Quat before = o.rotation();
            game.frame(kDt);
            const Vec3 v = walker.velocity();
            const std::string what = "leg " + std::to_string(leg) + ", frame " + std::to_string(i);
            if (v.x * v.x + v.z * v.z <= 0.01f) {
                EXPECT_EQ(o.rotation(), before) << what;
                continue;
            }
            const Vec3 f = before * Vec3::forward();
            const float have = std::atan2(f.x, f.z) * kRadToDeg;
            const float want = std::atan2(v.x, v.z) * kRadToDeg;
            const float turn = std::remainder(want - have, 360.0f);
            clamped += std::abs(turn) > most;
            const Quat expected = Quat::euler(0, have + std::clamp(turn, -most, most), 0);
            const Quat got = o.rotation();
            EXPECT_NEAR(got.x, expected.x, 1e-5f) << what;
            EXPECT_NEAR(got.y, expected.y, 1e-5f) << what;
            EXPECT_NEAR(got.z, expected.z, 1e-5f) << what;
            EXPECT_NEAR(got.w, expected.w, 1e-5f) << what;
            ++turned;
        }
    }
    EXPECT_GT(turned, 300);
    EXPECT_GT(clamped, 10) << "the walk should have turns sharper than a frame's angular speed";
}

TEST_F(WallTest, AgentsKeepApartWhenSentToOnePlace) {
    NavMeshAgent& a = agent("Walker");
    NavMeshAgent& b = agent("Partner");
    a.stoppingDistance = b.stoppingDistance = 1.5f;
    a.setDestination({2, 0, -15});
    b.setDestination({2, 0, -15});
    float closest = 100;
    for (int i = 0; i < 8 * 60; ++i) {
        game.frame(kDt);
        closest = std::min(closest, flat(a.object().position(), b.object().position()));
    }
    // Radius 0.5 each: they may brush, not overlap.
    EXPECT_GT(closest, 0.85f);
    EXPECT_LE(flat(a.object().position(), {2, 0, -15}), 1.5f + 0.6f);
    EXPECT_LE(flat(b.object().position(), {2, 0, -15}), 1.5f + 0.6f);
}

TEST_F(WallTest, StoppedAgentHoldsStillAndGoesOnWhenReleased) {
    NavMeshAgent& a = agent("Walker");
    a.setDestination({-15, 0, -8});
    for (int i = 0; i < 30; ++i) game.frame(kDt);
    a.isStopped = true;
    game.frame(kDt);
    Vec3 held = a.object().position();
    for (int i = 0; i < 60; ++i) game.frame(kDt);
    EXPECT_LT(flat(a.object().position(), held), 1e-3f);
    EXPECT_TRUE(a.hasPath());

    a.isStopped = false;
    settle(a, 20);
    EXPECT_LE(flat(a.object().position(), {-15, 0, -8}), 0.55f);
}

TEST_F(WallTest, DisabledAgentTakesOrdersHarmlesslyAndStandsStill) {
    NavMeshAgent& a = agent("Walker");
    a.setEnabled(false);
    a.isStopped = true;
    a.isStopped = false;
    a.setDestination({-15, 0, -8});
    Vec3 start = a.object().position();
    for (int i = 0; i < 60; ++i) game.frame(kDt);
    EXPECT_EQ(a.object().position(), start);
    EXPECT_FALSE(a.isOnNavMesh());

    a.setEnabled(true);  // takes up the destination it was given
    settle(a, 20);
    EXPECT_LE(flat(a.object().position(), {-15, 0, -8}), 0.55f);
}

TEST_F(WallTest, PathQueriesGoRoundTheWall) {
    std::vector<Vec3> corners;
    ASSERT_TRUE(navigation().calculatePath({0, 0, -8}, {0, 0, 8}, corners));
    ASSERT_GE(corners.size(), 3u);
    bool wide = false;
    for (Vec3 c : corners) wide = wide || std::abs(c.x) >= 10;
    EXPECT_TRUE(wide);
    auto nearest = navigation().nearestPoint({0, 0, 0.2f}, 5);
    ASSERT_TRUE(nearest);
    EXPECT_NEAR(nearest->z, 1.0f, 0.35f);
    EXPECT_FALSE(navigation().nearestPoint({0, 0, 60}, 5));
}

TEST(NoNavMesh, AgentsStandStillAndTheLogSaysSoOnce) {
    Game game{test::engineTestOptions()};
    ASSERT_TRUE(game.scenes().loadNow("world_no_navmesh"));
    Game::Scope scope(game);
    EXPECT_FALSE(navigation().hasMesh());
    auto* a = game.world().find("A")->getComponent<NavMeshAgent>();
    a->setDestination({10, 0, 10});
    a->isStopped = true;
    Vec3 start = a->object().position();
    for (int i = 0; i < 120; ++i) game.frame(kDt);
    EXPECT_EQ(a->object().position(), start);
    EXPECT_FALSE(a->isOnNavMesh());
    int lines = 0;
    for (auto& l : game.log().all()) lines += l.find("no navigation mesh") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

// Build settings out of bounds are faults of the file that sets them (what --check-assets
// reports) and never reach Recast: a cell of 1e30 m once made a 0 x 0 grid and crashed the
// game, tiny cells cost half a minute and gigabytes.
TEST(NavMeshSettings, OutOfBoundsAreFaultsOfTheFileAndNeverReachTheBuild) {
    registerEngineKinds();
    struct Row {
        const char* setting;
        const char* path;
        const char* message;
    } rows[] = {
        {R"("cellSize": 1e30)", "cellSize", "must be from 0.05 to 5 metres, got 1e+30"},
        {R"("cellSize": 0.0001)", "cellSize", "must be from 0.05 to 5 metres, got 0.0001"},
        {R"("cellSize": -1)", "cellSize", "must be from 0.05 to 5 metres, got -1"},
        {R"("cellHeight": 0)", "cellHeight", "must be from 0.05 to 5 metres, got 0"},
        {R"("cellHeight": 1e30)", "cellHeight", "must be from 0.05 to 5 metres, got 1e+30"},
        {R"("maxSlope": 90)", "maxSlope", "must be from 0 to 89 degrees"},
        {R"("agentRadius": -0.5)", "agentRadius", "must be from 0 to 100 metres"},
        {R"("agentHeight": 1e9)", "agentHeight", "must be from 0.1 to 100 metres"},
        {R"("maxClimb": 60, "cellHeight": 0.2)", "maxClimb", "60 metres is more than 250 cells of 0.2 m"},
    };
    test::TempAssets assets;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setting);
        assets.write("scenes/nav.json", std::string(R"({"objects": [{"name": "Ground", "components": [)"
                                                    R"({"kind": "GroundCollider", "size": [40, 40]}, {"kind": "NavMeshSurface", )") +
                                            r.setting + "}]}]}");
        Assets a(assets.dir());
        auto faults = a.checkAll();
        ASSERT_EQ(faults.size(), 1u) << (faults.empty() ? "no fault" : faults[0].text() + "...");
        EXPECT_EQ(faults[0].path, std::string("/objects/0/components/1/") + r.path) << faults[0].text();
        EXPECT_NE(faults[0].message.find(r.message), std::string::npos) << faults[0].text();
    }

    // Settings changed by code after the load are bounded at the build: no mesh, a line, no crash.
    Game game{test::engineTestOptions()};
    ASSERT_TRUE(game.scenes().loadNow("world_nav_wall"));
    Game::Scope scope(game);
    ASSERT_TRUE(navigation().hasMesh());
    auto* surface = game.world().find("Ground")->getComponent<NavMeshSurface>();
    for (float cell : {1e30f, 1e-6f, -1.0f, std::nanf("")}) {
        surface->cellSize = cell;
        EXPECT_FALSE(navigation().build());
        EXPECT_FALSE(navigation().hasMesh());
        EXPECT_NE(game.log().all().back().find("not built: its NavMeshSurface has cellSize: must be from 0.05 to 5"), std::string::npos)
            << game.log().all().back();
    }
    surface->cellSize = 0.3f;
    EXPECT_TRUE(navigation().build());
}

} // namespace
} // namespace cb

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace cb {
namespace {

namespace fs = std::filesystem;

// A scene's prebuilt tile: taken when it was made from the same ground, and otherwise (another
// ground, a damaged or foreign file) the mesh is built at the load as before, with a log line.
TEST(PrebuiltTile, IsTakenWhileCurrentAndAStaleOrDamagedOneCostsABuildAndALogLine) {
    const fs::path dir = fs::temp_directory_path() / ("cb-navtile-" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes");
    const fs::path scene = dir / "scenes" / "world_nav_wall.json";
    fs::copy_file(CASTLE_TEST_DIR "/assets/scenes/world_nav_wall.json", scene, fs::copy_options::overwrite_existing);
    const fs::path tile = dir / "scenes" / "world_nav_wall.navmesh";

    Game::Options o = test::engineTestOptions();
    o.assetDir = dir.string();
    Game game(o);
    Game::Scope scope(game);
    auto load = [&] {
        game.log().takeRecent();
        EXPECT_TRUE(game.scenes().loadNow("world_nav_wall"));
        return navigationOf(game);
    };
    auto tileLines = [&] {
        int n = 0;
        for (auto& l : game.log().takeRecent()) n += l.find("prebuilt tile") != std::string::npos;
        return n;
    };
    auto path = [&](Navigation& nav) {
        std::vector<Vec3> corners;
        EXPECT_TRUE(nav.calculatePath({0, 0, -8}, {0, 0, 8}, corners));
        return corners;
    };

    Navigation* nav = load();
    EXPECT_EQ(nav->prebuiltState(), Navigation::Prebuilt::Missing);
    EXPECT_FALSE(nav->usedPrebuilt());
    EXPECT_EQ(tileLines(), 0) << "a scene without a tile builds quietly";
    const int polygons = nav->polygonCount();
    const std::vector<Vec3> built = path(*nav);
    std::string error;
    ASSERT_TRUE(nav->writePrebuilt(error)) << error;
    EXPECT_EQ(nav->prebuiltState(), Navigation::Prebuilt::Current);

    nav = load();
    EXPECT_TRUE(nav->usedPrebuilt());
    EXPECT_EQ(nav->prebuiltState(), Navigation::Prebuilt::Current);
    EXPECT_EQ(tileLines(), 0);
    EXPECT_EQ(nav->polygonCount(), polygons);
    const std::vector<Vec3> fromTile = path(*nav);
    ASSERT_EQ(fromTile.size(), built.size());
    for (size_t i = 0; i < built.size(); ++i) EXPECT_LT(distance(fromTile[i], built[i]), 1e-5f) << "corner " << i;

    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const std::string original = [&] {
        std::ifstream in(scene);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    std::vector<char> good;
    {
        std::ifstream in(tile, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    const Case cases[] = {
        {"the wall moved", [&] {
             std::string moved = original;
             moved.replace(moved.find("\"position\": [0, 1, 0]"), 21, "\"position\": [0, 1, 5]");
             std::ofstream(scene) << moved;
         }},
        {"finer cells", [&] {
             std::string finer = original;
             finer.replace(finer.find("{\"kind\": \"NavMeshSurface\"}"), 26, "{\"kind\": \"NavMeshSurface\", \"cellSize\": 0.25}");
             std::ofstream(scene) << finer;
         }},
        {"not a tile at all", [&] { std::ofstream(tile, std::ios::binary) << "junk"; }},
        {"a byte more", [&] {
             std::ofstream out(tile, std::ios::binary);
             out.write(good.data(), static_cast<std::streamsize>(good.size()));
             out.put('x');
         }},
        {"cut short", [&] { std::ofstream(tile, std::ios::binary).write(good.data(), static_cast<std::streamsize>(good.size() / 2)); }},
        {"the tile's own header damaged", [&] {
             std::vector<char> bad = good;
             for (size_t i = 32; i < 48 && i < bad.size(); ++i) bad[i] = static_cast<char>(~bad[i]);
             std::ofstream(tile, std::ios::binary).write(bad.data(), static_cast<std::streamsize>(bad.size()));
         }},
    };
    // Two grounds of one scene in one file: a tile added for the moved wall keeps the first
    // one, and either ground loads from its own tile; written alone it replaces both.
    {
        std::ofstream(tile, std::ios::binary).write(good.data(), static_cast<std::streamsize>(good.size()));
        std::string moved = original;
        moved.replace(moved.find("\"position\": [0, 1, 0]"), 21, "\"position\": [0, 1, 5]");
        std::ofstream(scene) << moved;
        nav = load();
        EXPECT_EQ(tileLines(), 1) << "the moved wall has no tile yet";
        ASSERT_TRUE(nav->writePrebuilt(error, Navigation::PrebuiltWrite::Add)) << error;
        const std::string* grounds[] = {&original, &moved, &original};
        for (const std::string* text : grounds) {
            std::ofstream(scene) << *text;
            nav = load();
            EXPECT_TRUE(nav->usedPrebuilt()) << (text == &moved ? "moved wall" : "first wall");
            EXPECT_EQ(tileLines(), 0);
        }
        ASSERT_TRUE(nav->writePrebuilt(error, Navigation::PrebuiltWrite::Replace)) << error;
        std::ofstream(scene) << moved;
        nav = load();
        EXPECT_FALSE(nav->usedPrebuilt()) << "replaced by the first wall's tile alone";
        EXPECT_EQ(tileLines(), 1);
    }
    for (const Case& c : cases) {
        std::ofstream(scene) << original;
        std::ofstream(tile, std::ios::binary).write(good.data(), static_cast<std::streamsize>(good.size()));
        c.spoil();
        nav = load();
        EXPECT_TRUE(nav->hasMesh()) << c.what;
        EXPECT_FALSE(nav->usedPrebuilt()) << c.what;
        EXPECT_EQ(tileLines(), 1) << c.what;
        EXPECT_EQ(nav->prebuiltState(), Navigation::Prebuilt::Stale) << c.what;
    }
    // A surface that takes no tile builds at every load, quietly, beside a tile that would match.
    std::ofstream(tile, std::ios::binary).write(good.data(), static_cast<std::streamsize>(good.size()));
    {
        std::string untiled = original;
        untiled.replace(untiled.find("{\"kind\": \"NavMeshSurface\"}"), 26, "{\"kind\": \"NavMeshSurface\", \"prebuilt\": false}");
        std::ofstream(scene) << untiled;
    }
    nav = load();
    EXPECT_TRUE(nav->hasMesh());
    EXPECT_FALSE(nav->usedPrebuilt());
    EXPECT_EQ(tileLines(), 0);
    EXPECT_EQ(nav->prebuiltState(), Navigation::Prebuilt::NotWanted);
    fs::remove_all(dir);
}

} // namespace
} // namespace cb
