// What the renderer is asked to draw, checked without a GPU: instancing, see-through order,
// shadow cascades from the quality settings, camera pictures for raw images, the interface.

#include "platform/engine.h"
#include "app/game_kinds.h"
#include "battle/arrow.h"
#include "campaign/character.h"
#include "campaign/character_manager.h"
#include "campaign/manager.h"
#include "common/names.h"
#include "desktop/frame_builder.h"
#include "platform/world/effects.h"
#include "platform/core/game.h"
#include "platform/ui/immediate.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>

namespace cb::desktop {
namespace {

// Builds small worlds, turns each into a FrameList with FrameBuilder::build and checks the list,
// so no window or GPU is needed. Mesh batches and interface draws hold no geometry of their own:
// each names a range, by first and count, in the shared instance or vertex list, and the tests
// follow these ranges to see what would be drawn and in which order. World tests place cameras and
// mesh parts directly, while interface tests go through UiRig, which supplies a canvas and keeps
// one builder for repeated builds.
Game::Options options() {
    Game::Options o;
    o.assetDir = CASTLE_TEST_DIR "/assets";
    o.quietLog = true;
    return engineOptions(o);
}

// The position is relative to the parent. The renderer is returned so that a caller can change
// what the arguments leave out, as figure() does for the health bars.
MeshRenderer& part(SceneObject& parent, MeshShape shape, Vec3 size, Vec3 at, Color c) {
    SceneObject& o = parent.world().createObject("Part", &parent);
    o.setLocalPosition(at);
    auto* m = o.addComponent<MeshRenderer>();
    m->mesh = shape;
    m->size = size;
    m->material.color = c;
    return *m;
}

// A figure of six parts: body, head, sword, shield and a two-part health bar.
void figure(World& w, Vec3 at, Color side) {
    // The root carries no renderer, so a figure adds exactly six instances, one for each part.
    SceneObject& f = w.createObject("Figure");
    f.setLocalPosition(at);
    part(f, MeshShape::Capsule, {0.8f, 1.6f, 0.8f}, {0, 0.8f, 0}, side);
    part(f, MeshShape::Sphere, {0.5f, 0.5f, 0.5f}, {0, 1.85f, 0}, {0.9f, 0.75f, 0.6f});
    part(f, MeshShape::Box, {0.08f, 0.9f, 0.08f}, {0.5f, 1, 0}, {0.7f, 0.7f, 0.75f});
    part(f, MeshShape::Box, {0.1f, 0.75f, 0.6f}, {-0.5f, 1, 0}, {0.45f, 0.3f, 0.15f});
    // Both bars have the same size and place and differ in colour. They are boxes like the sword
    // and the shield, so they join the same batch but must not count among its casters.
    for (Color c : {Color{0.1f, 0, 0}, Color{0.2f, 0.9f, 0.2f}}) {
        MeshRenderer& bar = part(f, MeshShape::Box, {1, 0.15f, 0.05f}, {0, 2.4f, 0}, c);
        bar.material.unlit = true;
        bar.castShadows = false;
    }
}

// Each camera made here carries the main tag. The minimap test builds its second camera by hand to
// leave the tag off.
Camera& camera(World& w, const char* name, Vec3 at, Quat turn) {
    SceneObject& o = w.createObject(name);
    o.setTag(Camera::kMainTag);
    o.setPosition(at);
    o.setRotation(turn);
    return *o.addComponent<Camera>();
}

// Builds the same scene with 10 and with 1000 figures. The instances grow from 60 to 6000 while
// the number of draw calls must stay the same.
TEST(FrameBuilder, FiguresShareDrawsPerShapeAndPicture) {
    size_t drawsFor[2];
    int counts[2] = {10, 1000};
    for (int k = 0; k < 2; ++k) {
        Game game(options());
        Game::Scope scope(game);
        camera(game.world(), "Main Camera", {0, 20, -30}, Quat::euler(30, 0, 0));
        // Figures stand in rows of 40 and alternate between two colours, which shows that colour
        // is a property of the instance and does not split a batch.
        for (int i = 0; i < counts[k]; ++i) figure(game.world(), {float(i % 40), 0, float(i / 40)}, i % 2 ? Color{1, 0, 0} : Color{0, 0, 1});
        FrameBuilder b;
        FrameList f;
        b.build(game, f);
        ASSERT_EQ(f.instances.size(), size_t(counts[k]) * 6);
        EXPECT_EQ(f.opaque.size(), 3u) << "capsule, sphere, box";
        for (const MeshBatch& batch : f.opaque)
            if (batch.shape == MeshShape::Box) {
                // A figure has four boxes, and only the sword and the shield throw a shadow: 10
                // figures give 20 casters among 40 boxes.
                EXPECT_EQ(batch.casters, uint32_t(counts[k]) * 2) << "health bars throw no shadow";
            }
        drawsFor[k] = f.drawCalls();
    }
    EXPECT_EQ(drawsFor[0], drawsFor[1]) << "a hundred times the figures, the same draws";
}

TEST(FrameBuilder, SeeThroughInstancesComeBackToFrontForEachView) {
    Game game(options());
    Game::Scope scope(game);
    camera(game.world(), "Main Camera", {0, 0, 0}, Quat::identity());
    SceneObject& root = game.world().createObject("Glass");
    for (float z : {5.0f, 20.0f, 10.0f}) part(root, MeshShape::Box, Vec3::one(), {0, 0, z}, {1, 1, 1, 0.5f});
    part(root, MeshShape::Sphere, Vec3::one(), {0, 0, 15}, {1, 1, 1, 0.5f});
    FrameBuilder b;
    FrameList f;
    b.build(game, f);
    ASSERT_EQ(f.views.size(), 1u);
    std::vector<float> zs;
    std::vector<MeshShape> shapes;
    for (const MeshBatch& batch : f.views[0].transparent)
        for (uint32_t i = 0; i < batch.count; ++i) {
            zs.push_back(f.instances[f.drawn[batch.first + i]].model[14]);
            shapes.push_back(batch.shape);
        }
    EXPECT_EQ(zs, (std::vector<float>{20, 15, 10, 5}));
    EXPECT_EQ(f.views[0].transparent.size(), 3u) << "runs of one shape merge, a shape between them splits";
    EXPECT_TRUE(f.opaque.empty());
}

TEST(FrameBuilder, ShadowCascadesFollowTheQualitySettings) {
    struct Row {
        int32_t cascades;
        float distance;
        LightShadows shadows;
        int expected;
        float lastSplit;
    } rows[] = {
        {1, 40, LightShadows::Soft, 1, 40},
        {2, 70, LightShadows::Hard, 2, 70},
        {4, 150, LightShadows::Soft, 4, 100},  // the camera sees no farther than 100 m
        {2, 0, LightShadows::Soft, 0, 0},      // no shadow distance, no shadows
        {2, 40, LightShadows::None, 0, 0},
    };
    for (const Row& r : rows) {
        Game game(options());
        Game::Scope scope(game);
        // The far plane caps the shadow range: with a shadow distance of 150 the last split still
        // ends at 100.
        camera(game.world(), "Main Camera", {0, 10, -10}, Quat::euler(30, 0, 0)).farClip = 100;
        SceneObject& sun = game.world().createObject("Sun");
        sun.setRotation(Quat::euler(50, -30, 0));
        sun.addComponent<Light>()->shadows = r.shadows;
        figure(game.world(), {0, 0, 0}, {1, 0, 0});
        QualitySettings& q = QualitySettings::of(game);
        q.shadowCascades = r.cascades;
        q.shadowDistance = r.distance;
        FrameBuilder b;
        FrameList f;
        b.build(game, f);
        // Stops the test on a wrong count, because the count is used as an index into the splits
        // below.
        ASSERT_EQ(f.shadow.cascades, r.expected) << r.cascades << " cascades at " << r.distance;
        // Without cascades there is no last split, and the index below would be -1.
        if (r.expected == 0) continue;
        EXPECT_FLOAT_EQ(f.shadow.splitFar[r.expected - 1], r.lastSplit);
        for (int i = 1; i < r.expected; ++i) EXPECT_LT(f.shadow.splitFar[i - 1], f.shadow.splitFar[i]);
        // The figure stands inside the box of the cascade that covers its distance from the eye.
        const View& v = f.views[0];
        // Distance along the view direction, which is how the splits are measured, not the
        // straight line to the eye. The eye is at (0, 10, -10) and looks 30 degrees down, so the
        // point one metre above the origin lies 9 * 0.5 + 10 * 0.866, about 13.2 m, deep.
        float depth = (Vec3{0, 1, 0} - v.eye).dot(v.forward);
        // Picks the first cascade whose far end reaches that depth. The loop stops at the last
        // cascade, so the index stays in range.
        int c = 0;
        while (c < r.expected - 1 && f.shadow.splitFar[c] < depth) ++c;
        const Mat4& m = f.shadow.lightViewProjection[c];
        // The matrix is column-major and the point is (0, 1, 0), so x comes down to m[4] + m[12].
        // There is no division by w, which a parallel projection does not need. Inside the box
        // both coordinates lie between -1 and 1.
        float x = m.m[0] * 0 + m.m[4] * 1 + m.m[8] * 0 + m.m[12];
        float y = m.m[1] * 0 + m.m[5] * 1 + m.m[9] * 0 + m.m[13];
        EXPECT_LT(std::abs(x), 1.0f);
        EXPECT_LT(std::abs(y), 1.0f);
        EXPECT_TRUE(f.views[0].shadows);
    }
}

// Where the instances a pass draws stand (their model's translation).
std::vector<Vec3> drawnAt(const FrameList& f, const std::vector<MeshBatch>& pass) {
    std::vector<Vec3> at;
    for (const MeshBatch& b : pass)
        for (uint32_t i = 0; i < b.count; ++i) {
            const MeshInstance& inst = f.instances[f.drawn[b.first + i]];
            at.push_back({inst.model[12], inst.model[13], inst.model[14]});
        }
    return at;
}

bool holds(const std::vector<Vec3>& at, Vec3 p) {
    return std::any_of(at.begin(), at.end(), [p](Vec3 q) { return distance(p, q) < 1e-3f; });
}

TEST(FrameBuilder, EachPassDrawsWhatItsFrustumOrLightVolumeHolds) {
    Game game(options());
    Game::Scope scope(game);
    World& w = game.world();
    camera(w, "Main Camera", {0, 10, -10}, Quat::euler(30, 0, 0)).farClip = 100;
    SceneObject& sun = w.createObject("Sun");
    sun.setRotation(Quat::euler(50, -30, 0));
    sun.addComponent<Light>()->shadows = LightShadows::Hard;
    QualitySettings& q = QualitySettings::of(game);
    q.shadowCascades = 1;
    q.shadowDistance = 40;
    // A camera far away drawing into a raw image, looking down on its own spot.
    SceneObject& canvas = w.createObject("Canvas");
    canvas.addComponent<Canvas>();
    SceneObject& image = w.createObject("Minimap", &canvas);
    auto* rt = image.addComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->sizeDelta = {200, 200};
    image.addComponent<RawImage>()->texture = "Minimap camera";
    SceneObject& mini = w.createObject("Minimap camera");
    mini.setPosition({1000, 40, 1000});
    mini.setRotation(Quat::euler(90, 0, 0));
    mini.addComponent<Camera>();

    Vec3 sunWay = sun.forward();
    const Vec3 inView{0, 0, 12};
    // Upwind of the spot in view along the light, so its shadow falls there, and behind the eye.
    const Vec3 behindCaster = inView - sunWay * 30;
    const Vec3 behindNoCaster = behindCaster + Vec3{0, 2, 0};
    const Vec3 farAway{500, 0, -500};
    const Vec3 underMinimap{1000, 0, 1000};
    // One figure whose parts stand in view and far off to the left: each part is judged alone.
    const Vec3 spanIn{2, 0, 15}, spanOut{-300, 0, 15};
    auto lone = [&](Vec3 at, bool caster) {
        SceneObject& o = w.createObject("Thing");
        o.setPosition(at);
        part(o, MeshShape::Box, Vec3::one(), {}, {1, 1, 1}).castShadows = caster;
    };
    lone(inView, true);
    lone(behindCaster, true);
    lone(behindNoCaster, false);
    lone(farAway, true);
    lone(underMinimap, true);
    SceneObject& span = w.createObject("Span");
    part(span, MeshShape::Box, Vec3::one(), spanIn, {1, 1, 1});
    part(span, MeshShape::Sphere, Vec3::one(), spanOut, {1, 1, 1});
    // A see-through pane behind the eye and one in view.
    SceneObject& panes = w.createObject("Panes");
    const Vec3 paneIn{-2, 1, 10}, paneBehind{0, 10, -30};
    part(panes, MeshShape::Quad, Vec3::one(), paneIn, {1, 1, 1, 0.5f});
    part(panes, MeshShape::Quad, Vec3::one(), paneBehind, {1, 1, 1, 0.5f});

    FrameBuilder b;
    FrameList f;
    b.build(game, f);
    ASSERT_EQ(f.views.size(), 2u);
    ASSERT_EQ(f.shadow.cascades, 1);
    const View& main = f.views[1];
    const View& minimap = f.views[0];
    ASSERT_EQ(minimap.target, 0);
    ASSERT_LT((behindCaster - main.eye).dot(main.forward), 0.0f) << "the caster stands behind the eye";

    std::vector<Vec3> seen = drawnAt(f, main.opaque), shown = drawnAt(f, minimap.opaque), cast = drawnAt(f, f.shadow.casters[0]);
    struct Row {
        const char* what;
        Vec3 at;
        bool main, minimap, cascade;
    } rows[] = {
        {"in view", inView, true, false, true},
        {"caster behind the eye", behindCaster, false, false, true},
        {"no caster behind the eye", behindNoCaster, false, false, false},
        {"far away", farAway, false, false, false},
        {"under the minimap", underMinimap, false, true, false},
        {"figure's part in view", spanIn, true, false, true},
        {"figure's part off to the left", spanOut, false, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(holds(seen, r.at), r.main) << r.what << " in the main view";
        EXPECT_EQ(holds(shown, r.at), r.minimap) << r.what << " in the minimap";
        EXPECT_EQ(holds(cast, r.at), r.cascade) << r.what << " in the shadow cascade";
    }
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(cast.size(), 3u);
    std::vector<Vec3> panesSeen = drawnAt(f, main.transparent);
    EXPECT_EQ(panesSeen.size(), 1u);
    EXPECT_TRUE(holds(panesSeen, paneIn));
    EXPECT_TRUE(drawnAt(f, minimap.transparent).empty());
    // Every instance is written once, whichever passes draw it.
    EXPECT_EQ(f.instances.size(), 9u);
    // One draw per shape and picture in a pass: the main view's box and sphere batches hold
    // separate parts of the scene but still take one draw each.
    EXPECT_EQ(main.opaque.size(), 1u) << "the sphere off to the left leaves the view's sphere batch empty";
    EXPECT_EQ(f.drawCalls(), main.opaque.size() + main.transparent.size() + minimap.opaque.size() + f.shadow.casters[0].size() + f.uiDraws.size());
}

TEST(FrameBuilder, CullingFollowsObjectsThatMoveBetweenFrames) {
    Game game(options());
    Game::Scope scope(game);
    World& w = game.world();
    camera(w, "Main Camera", {0, 10, -10}, Quat::euler(30, 0, 0));
    SceneObject& walker = w.createObject("Walker");
    SceneObject& arm = w.createObject("Arm", &walker);
    part(arm, MeshShape::Box, Vec3::one(), {}, {1, 1, 1});
    FrameBuilder b;
    FrameList f;
    for (float x : {0.0f, 400.0f, 0.0f, -400.0f}) {
        walker.setPosition({x, 0, 10});
        b.build(game, f);
        ASSERT_EQ(f.views.size(), 1u);
        EXPECT_EQ(drawnAt(f, f.views[0].opaque).size(), x == 0 ? 1u : 0u) << "walker at x " << x;
    }
    // A part grown past the view's edge is drawn although its centre lies outside.
    walker.setPosition({0, 0, 10});
    arm.setLocalPosition({60, 0, 0});
    arm.setLocalScale({1, 1, 1});
    b.build(game, f);
    EXPECT_TRUE(drawnAt(f, f.views[0].opaque).empty());
    arm.setLocalScale({110, 1, 1});
    b.build(game, f);
    EXPECT_EQ(drawnAt(f, f.views[0].opaque).size(), 1u);
}

TEST(FrameBuilder, TheKeptRendererListFollowsActivationCreationAndRemoval) {
    FrameBuilder b;
    FrameList f;
    auto drawn = [&](Game& game) {
        b.build(game, f);
        return f.views.empty() ? size_t(0) : drawnAt(f, f.views[0].opaque).size();
    };
    Game game(options());
    {
        Game::Scope scope(game);
        World& w = game.world();
        camera(w, "Main Camera", {0, 10, -10}, Quat::euler(30, 0, 0));
        SceneObject& group = w.createObject("Group");
        group.setPosition({0, 0, 10});
        MeshRenderer& a = part(group, MeshShape::Box, Vec3::one(), {}, {1, 1, 1});
        MeshRenderer& c = part(group, MeshShape::Sphere, Vec3::one(), {1, 0, 0}, {1, 1, 1});
        EXPECT_EQ(drawn(game), 2u);
        EXPECT_EQ(drawn(game), 2u) << "the same frame again";
        group.setActive(false);
        EXPECT_EQ(drawn(game), 0u) << "a parent switched off";
        group.setActive(true);
        EXPECT_EQ(drawn(game), 2u);
        a.setEnabled(false);
        EXPECT_EQ(drawn(game), 1u) << "a renderer switched off";
        a.setEnabled(true);
        part(group, MeshShape::Cone, Vec3::one(), {-1, 0, 0}, {1, 1, 1});
        EXPECT_EQ(drawn(game), 3u) << "a renderer made";
        w.removeNow(c.object());
        EXPECT_EQ(drawn(game), 2u) << "a renderer's object removed";
        w.destroy(a);
        EXPECT_EQ(drawn(game), 2u) << "removed at the frame's end";
        game.frame(1.0f / 60);
        EXPECT_EQ(drawn(game), 1u) << "a renderer removed";
    }
    // Another game's world through the same builder: its own renderers, never the last list.
    Game other(options());
    {
        Game::Scope scope(other);
        camera(other.world(), "Main Camera", {0, 10, -10}, Quat::euler(30, 0, 0));
        EXPECT_EQ(drawn(other), 0u);
        SceneObject& o = other.world().createObject("Lone");
        o.setPosition({0, 0, 10});
        part(o, MeshShape::Box, Vec3::one(), {}, {1, 1, 1});
        EXPECT_EQ(drawn(other), 1u);
    }
}

// What each pass of a frame draws, bit for bit: per pass, every instance drawn with its shape
// and picture (opaque ones in any order, as batches may come in another order; see-through ones
// in their drawing order).
std::vector<std::vector<std::string>> drawnBits(const FrameList& f) {
    auto entries = [&f](const std::vector<MeshBatch>& batches, bool sorted) {
        std::vector<std::string> out;
        for (const MeshBatch& b : batches)
            for (uint32_t i = 0; i < b.count; ++i) {
                std::string e(reinterpret_cast<const char*>(&f.instances[f.drawn[b.first + i]]), sizeof(MeshInstance));
                e += std::to_string(static_cast<int>(b.shape)) + "/" + std::to_string(reinterpret_cast<uintptr_t>(b.picture));
                out.push_back(std::move(e));
            }
        if (sorted) std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<std::vector<std::string>> passes;
    for (const View& v : f.views) {
        passes.push_back(entries(v.opaque, true));
        passes.push_back(entries(v.transparent, false));
    }
    for (int c = 0; c < f.shadow.cascades; ++c) passes.push_back(entries(f.shadow.casters[c], true));
    return passes;
}

// The builder keeps placements from frame to frame; whatever changes between frames, it must
// draw just what a builder that sees the world for the first time draws.
TEST(FrameBuilder, AKeptBuilderDrawsWhatAFreshOneDraws) {
    Game game(options());
    Game::Scope scope(game);
    World& w = game.world();
    camera(w, "Main Camera", {0, 10, -14}, Quat::euler(30, 0, 0)).farClip = 100;
    SceneObject& sunObject = w.createObject("Sun");
    sunObject.setRotation(Quat::euler(50, -30, 0));
    sunObject.addComponent<Light>()->shadows = LightShadows::Soft;
    // Two jointed figures (root, hip, arm, parts on each) and a figure of loose parts.
    struct Jointed {
        SceneObject *root, *hip, *arm;
        MeshRenderer *body, *hand, *blade;
    };
    auto jointed = [&](Vec3 at) {
        Jointed j;
        j.root = &w.createObject("Jointed");
        j.root->setLocalPosition(at);
        j.hip = &w.createObject("Hip", j.root);
        j.hip->setLocalPosition({0, 1, 0});
        j.arm = &w.createObject("Arm", j.hip);
        j.arm->setLocalPosition({0.5f, 0.5f, 0});
        j.body = &part(*j.hip, MeshShape::Capsule, {0.8f, 1.2f, 0.8f}, {}, {0.8f, 0.1f, 0.1f});
        j.hand = &part(*j.arm, MeshShape::Sphere, {0.2f, 0.2f, 0.2f}, {0, -0.3f, 0}, {0.9f, 0.7f, 0.6f});
        j.blade = &part(*j.arm, MeshShape::Box, {0.05f, 0.9f, 0.05f}, {0, -0.6f, 0.3f}, {0.7f, 0.7f, 0.75f});
        return j;
    };
    Jointed a = jointed({-2, 0, 4}), b = jointed({2, 0, 4});
    figure(w, {0, 0, 8}, {0.1f, 0.1f, 0.8f});

    struct Step {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"nothing changed", [] {}},
        {"a root moved", [&] { a.root->setLocalPosition({-3, 0, 5}); }},
        {"a joint turned", [&] { a.hip->setLocalRotation(Quat::euler(0, 40, 10)); }},
        {"a joint scaled unevenly", [&] { b.hip->setLocalScale({1, 2, 0.5f}); }},
        {"a nested joint turned under a scaled one", [&] { b.arm->setLocalRotation(Quat::euler(70, 0, 0)); }},
        {"a renderer's offset", [&] { a.hand->offset = {0, -0.4f, 0.1f}; }},
        {"a renderer's size", [&] { a.blade->size = {0.05f, 1.4f, 0.05f}; }},
        {"a renderer's turn", [&] { b.blade->rotation = Quat::euler(0, 0, 30); }},
        {"a renderer's shape", [&] { b.hand->mesh = MeshShape::Box; }},
        {"a colour", [&] { a.body->material.color = {0.2f, 0.9f, 0.2f, 1}; }},
        {"see-through", [&] { b.body->material.color.a = 0.5f; }},
        {"opaque again", [&] { b.body->material.color.a = 1; }},
        {"hidden by alpha", [&] { a.hand->material.color.a = 0; }},
        {"no shadows", [&] { a.blade->castShadows = false; }},
        {"an emission and unlit", [&] { b.blade->material.emission = {1, 0.5f, 0, 1}, b.blade->material.unlit = true; }},
        {"an arm moved to the other figure", [&] { a.arm->setParent(b.hip, false); }},
        {"the moved arm turned with its new figure", [&] { b.root->setLocalRotation(Quat::euler(0, 90, 0)); }},
        {"a figure walked out of the view", [&] { b.root->setLocalPosition({400, 0, 4}); }},
        {"and back", [&] { b.root->setLocalPosition({1, 0, 3}); }},
        {"a joint switched off", [&] { a.hip->setActive(false); }},
        {"on again and moved", [&] { a.hip->setActive(true), a.hip->setLocalPosition({0, 1.5f, 0}); }},
        {"a new part", [&] { part(*b.arm, MeshShape::Cone, {0.3f, 0.3f, 0.3f}, {0, 0.2f, 0}, {1, 1, 0}); }},
        {"a figure removed", [&] { w.removeNow(*a.root); }},
        // A kept list is matched against the new one in the order renderers were made.
        {"a new figure while an old part moves", [&] { figure(w, {-1, 0, 6}, {0.3f, 0.6f, 0.9f}), b.arm->setLocalPosition({0.6f, 0.4f, 0}); }},
        {"a part added to an older object", [&] { part(*b.hip, MeshShape::Box, {0.3f, 0.3f, 0.3f}, {0, 0.8f, 0}, {0, 1, 1}); }},
        {"a figure removed and one made in its place", [&] { w.removeNow(*b.root), figure(w, {2, 0, 4}, {0.6f, 0.6f, 0.2f}); }},
        {"every figure made again", [&] {
             for (SceneObject* r : w.roots())
                 if (r->name() != "Main Camera" && r->name() != "Sun") w.removeNow(*r);
             for (int i = 0; i < 4; ++i) figure(w, {static_cast<float>(i) - 2, 0, 5}, {0.2f * static_cast<float>(i), 0.5f, 0.5f});
         }},
    };
    FrameBuilder kept;
    FrameList keptFrame;
    kept.build(game, keptFrame);
    for (const Step& step : steps) {
        step.change();
        kept.build(game, keptFrame);
        FrameBuilder fresh;
        FrameList freshFrame;
        fresh.build(game, freshFrame);
        EXPECT_EQ(keptFrame.instances.size(), freshFrame.instances.size()) << step.what;
        EXPECT_TRUE(drawnBits(keptFrame) == drawnBits(freshFrame)) << step.what;
        EXPECT_GT(freshFrame.shadow.cascades, 0) << step.what;
        EXPECT_FALSE(freshFrame.views.at(0).opaque.empty()) << step.what;
    }
}

// The batches of a frame's opaque list as (shape, picture, instances, casters), in any order.
std::vector<std::tuple<int, uintptr_t, uint32_t, uint32_t>> batchesOf(const FrameList& f) {
    std::vector<std::tuple<int, uintptr_t, uint32_t, uint32_t>> out;
    for (const MeshBatch& b : f.opaque) out.emplace_back(static_cast<int>(b.shape), reinterpret_cast<uintptr_t>(b.picture), b.count, b.casters);
    std::sort(out.begin(), out.end());
    return out;
}

// A real battle on the campaign scene, frame by frame: the builder that follows the world through
// its change log must draw just what a builder that gathers the world afresh draws, while
// soldiers are deployed and spawned, fall and go, arrows fly and stick (given a soldier as their
// parent), and, on top of what the game does, seeded changes switch soldiers off and on, move a
// soldier's part to another soldier or to the root, switch renderers off and on, make parts
// see-through and pan the camera. Now and then the kept builder writes into another list, which
// gets every instance.
TEST(FrameBuilder, AFollowingBuilderDrawsEveryFrameOfABattleAsAFreshOne) {
    registerGameKinds();
    Game::Options o;
    o.assetDir = CASTLE_ASSET_DIR;
    o.prefsPath = ":memory:";
    o.quietLog = true;
    o.seed = 7;
    auto game = makeGame(o);
    ASSERT_TRUE(game->scenes().loadNow("scene1"));
    Game::Scope scope(*game);
    World& w = game->world();
    game->frame(0.02f);
    Manager* manager = w.findObjectOfType<Manager>();
    CharacterManager* commander = w.findObjectOfType<CharacterManager>();
    ASSERT_TRUE(manager && commander && !commander->troops.empty());
    manager->startGame();
    // Every unit of the bar, deployed in rows on the player's side (archers among them).
    auto deploy = [&](int n, int round) {
        for (int k = 0; k < n; ++k) {
            commander->selectUnit(static_cast<int32_t>(k % commander->troops.size()));
            CharacterManager::shared().gold = 1 << 30;
            RayHit hit;
            hit.point = {-8.0f - 1.5f * static_cast<float>(round % 4), 0, -12.0f + 2.0f * static_cast<float>(k)};
            hit.normal = {0, 1, 0};
            if (auto ground = physics().raycast(Ray{hit.point + Vec3{0, 20, 0}, {0, -1, 0}}, 40, Triggers::Ignore, QueryGroups::Scenery))
                hit = *ground;
            commander->CreateUnit(hit);
        }
    };
    deploy(12, 0);

    // The followed list's pass runs on four threads, the fresh one's on one.
    FrameBuilder kept(4);
    FrameList keptFrame, otherFrame;
    Random random(20240);
    std::vector<Ref<SceneObject>> switchedOff;
    std::vector<Ref<MeshRenderer>> rendererOff;
    int stuckSeen = 0, reparented = 0, switched = 0, soldiersMade = 0, soldiersGone = 0, seeThroughSeen = 0;
    std::map<uint64_t, Ref<SceneObject>> soldiers;
    auto soldiersNow = [&] {
        std::vector<SceneObject*> out;
        for (std::string_view tag : {names::kKnight, names::kEnemy}) w.forEachWithTag(tag, [&](SceneObject& s) { out.push_back(&s); });
        return out;
    };
    kept.build(*game, keptFrame);
    for (int frame = 0; frame < 700; ++frame) {
        game->frame(0.02f);
        if (frame % 150 == 40) deploy(8, frame / 150 + 1);
        std::vector<SceneObject*> now = soldiersNow();
        for (SceneObject* s : now)
            if (soldiers.emplace(s->serial(), s->ref()).second) {
                ++soldiersMade;
                // Short lives, so that soldiers fall within the run.
                if (auto* c = s->getComponent<Character>()) c->lives = std::min(c->lives, 25.0f);
            }
        for (auto it = soldiers.begin(); it != soldiers.end();)
            if (!it->second) ++soldiersGone, it = soldiers.erase(it);
            else ++it;
        // The seeded changes.
        if (frame % 9 == 3 && !now.empty()) {
            SceneObject* s = now[random.range(0, static_cast<int>(now.size()))];
            s->setActive(false);
            switchedOff.push_back(s->ref());
            ++switched;
        }
        if (frame % 9 == 7 && !switchedOff.empty()) {
            if (SceneObject* s = switchedOff.front().get()) s->setActive(true);
            switchedOff.erase(switchedOff.begin());
        }
        if (frame % 13 == 5 && now.size() > 1) {
            SceneObject* from = now[random.range(0, static_cast<int>(now.size()))];
            SceneObject* to = now[random.range(0, static_cast<int>(now.size()))];
            if (from->childCount() > 0 && from != to) {
                SceneObject* limb = from->child(static_cast<size_t>(random.range(0, static_cast<int>(from->childCount()))));
                limb->setParent(frame % 26 == 5 ? nullptr : to, true);
                ++reparented;
            }
        }
        if (frame % 11 == 2 && !now.empty()) {
            std::vector<MeshRenderer*> parts;
            now[random.range(0, static_cast<int>(now.size()))]->getComponentsInChildren(parts);
            if (!parts.empty()) {
                MeshRenderer* r = parts[static_cast<size_t>(random.range(0, static_cast<int>(parts.size())))];
                if (frame % 22 == 2) r->setEnabled(false), rendererOff.push_back(r);
                else r->material.color.a = 0.5f;
            }
        }
        if (frame % 11 == 8 && !rendererOff.empty()) {
            if (MeshRenderer* r = rendererOff.front().get()) r->setEnabled(true);
            rendererOff.erase(rendererOff.begin());
        }
        for (const Arrow* a : w.findObjectsOfType<Arrow>()) stuckSeen += !a->inFlight();
        // The camera pans now and then (every pass moves), and stands still between.
        if (frame % 37 == 20)
            if (Camera* main = Camera::mainOf(*game)) main->object().setPosition(main->object().position() + Vec3{frame % 74 == 20 ? 3.0f : -2.0f, 0, 1});

        FrameList& into = frame % 97 == 50 ? otherFrame : keptFrame;
        kept.build(*game, into);
        FrameBuilder fresh(1);
        FrameList freshFrame;
        fresh.build(*game, freshFrame);
        for (const View& v : freshFrame.views) seeThroughSeen += v.transparent.empty() ? 0 : 1;
        ASSERT_EQ(into.instances.size(), freshFrame.instances.size()) << "frame " << frame;
        ASSERT_EQ(batchesOf(into), batchesOf(freshFrame)) << "frame " << frame;
        ASSERT_TRUE(drawnBits(into) == drawnBits(freshFrame)) << "frame " << frame;
        ASSERT_EQ(into.drawCalls(), freshFrame.drawCalls()) << "frame " << frame;
    }
    // What the battle was to bring about did happen.
    EXPECT_GT(stuckSeen, 0) << "arrows stuck in soldiers";
    EXPECT_GT(soldiersGone, 0) << "soldiers fell";
    EXPECT_GT(soldiersMade, 40) << "soldiers deployed and spawned";
    EXPECT_GT(reparented, 10);
    EXPECT_GT(switched, 10);
    EXPECT_GT(seeThroughSeen, 0);
}

// A crowd large enough for the pass over the renderers to split: it runs on the game's own
// worker threads (as wide as the builder is given, even where the game's passes run on one) and
// draws, frame after frame while figures move, turn, hang under others and swap parts, what a
// builder on one thread draws.
TEST(FrameBuilder, AWideBuilderRunsOnTheGamesWorkersAndDrawsWhatOneThreadDraws) {
    Game::Options o = options();
    o.threads = 1;
    Game game(o);
    Game::Scope scope(game);
    World& w = game.world();
    camera(w, "Main Camera", {0, 30, -40}, Quat::euler(35, 0, 0)).farClip = 200;
    SceneObject& sunObject = w.createObject("Sun");
    sunObject.setRotation(Quat::euler(50, -30, 0));
    sunObject.addComponent<Light>()->shadows = LightShadows::Soft;
    for (int i = 0; i < 500; ++i)
        figure(w, {static_cast<float>(i % 25) * 2.0f - 25, 0, static_cast<float>(i / 25) * 2.0f}, {0.1f, 0.2f, 0.004f * static_cast<float>(i)});
    std::vector<SceneObject*> figures = w.roots();
    FrameBuilder wide(4), kept(1);
    FrameList wideFrame, keptFrame;
    for (int frame = 0; frame < 6; ++frame) {
        for (size_t k = static_cast<size_t>(frame); k < figures.size(); k += 3)
            if (figures[k]->name() == "Figure") {
                figures[k]->setLocalPosition(figures[k]->localPosition() + Vec3{0.3f, 0, frame % 2 ? 9.0f : -9.0f});
                figures[k]->setLocalRotation(Quat::euler(0, 20.0f * static_cast<float>(frame), 0));
            }
        // Chains that grow deeper and parts that go to another figure, so that a node and its
        // parent fall to different threads.
        for (size_t k = 1 + static_cast<size_t>(frame); k + 40 < figures.size(); k += 37) {
            figures[k]->setParent(figures[k + 40], true);
            if (figures[k + 1]->childCount() > 0) figures[k + 1]->child(0)->setParent(figures[k + 20], frame % 2 == 0);
        }
        wide.build(game, wideFrame);
        kept.build(game, keptFrame);
        ASSERT_EQ(wideFrame.instances.size(), keptFrame.instances.size()) << "frame " << frame;
        ASSERT_EQ(batchesOf(wideFrame), batchesOf(keptFrame)) << "frame " << frame;
        ASSERT_TRUE(drawnBits(wideFrame) == drawnBits(keptFrame)) << "frame " << frame;
    }
    EXPECT_EQ(game.workers().threads(), 1);
    EXPECT_GT(game.workers().parallelPasses(), 0u) << "the wide builder's passes ran on the game's workers";
}

// A vertex of a plain rectangle (the atlas's white texel) rather than of a letter.
bool solid(const UiVertex& v) { return v.u == GlyphAtlas::kWhiteU && v.v == GlyphAtlas::kWhiteV; }

// The order of the members matters: the scope needs the game, and the canvas is created in the
// game's world while the rig is being built. Destruction runs the other way, so the scope closes
// before the game goes.
struct UiRig {
    Game game{options()};
    Game::Scope scope{game};
    SceneObject& canvas = [this]() -> SceneObject& {
        SceneObject& c = game.world().createObject("Canvas");
        c.addComponent<Canvas>();
        return c;
    }();
    // With anchors and pivot at the lower left corner, the position is that corner and the size is
    // the plain width and height. The vertices can then be compared with these numbers directly,
    // with y pointing up.
    SceneObject& element(const char* name, Vec2 at, Vec2 size, SceneObject* parent = nullptr) {
        SceneObject& o = game.world().createObject(name, parent ? parent : &canvas);
        auto* rt = o.addComponent<RectTransform>();
        rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
        rt->anchoredPosition = at;
        rt->sizeDelta = size;
        return o;
    }
    FrameList build() {
        FrameList f;
        builder.build(game, f);
        return f;
    }
    // Kept between calls, so a second build also shows that nothing of the first is left over.
    FrameBuilder builder;
};

TEST(FrameBuilder, ARawImageNamingACameraGetsThatCamerasPicture) {
    UiRig rig;
    camera(rig.game.world(), "Main Camera", {0, 5, -10}, Quat::euler(20, 0, 0));
    SceneObject& mini = rig.game.world().createObject("Minimap camera");
    mini.setPosition({0, 40, 0});
    mini.setRotation(Quat::euler(90, 0, 0));
    mini.addComponent<Camera>()->depth = 5;
    // The raw image names the camera's object, and this name is the only link between the two.
    rig.element("Minimap", {1000, 20}, {240, 200}).addComponent<RawImage>()->texture = "Minimap camera";
    FrameList f = rig.build();
    ASSERT_EQ(f.targets.size(), 1u);
    // The picture takes its size from the rectangle that shows it, 240 by 200, not from the
    // window.
    EXPECT_EQ(f.targets[0].width, 240);
    EXPECT_EQ(f.targets[0].height, 200);
    ASSERT_EQ(f.views.size(), 2u);
    EXPECT_EQ(f.views[0].target, 0) << "drawn first, so the interface can show it";
    EXPECT_FALSE(f.views[0].shadows);
    // A target of -1 means the view is not drawn into a picture; it has the full width of 1280.
    EXPECT_EQ(f.views[1].target, -1);
    EXPECT_EQ(f.views[1].width, 1280);
    ASSERT_EQ(f.uiDraws.size(), 1u);
    EXPECT_EQ(f.uiDraws[0].kind, UiTextureKind::Target);
    EXPECT_EQ(f.uiVertices[0].x, 1000);
}

TEST(FrameBuilder, InterfaceTextFillsAndGroupAlpha) {
    UiRig rig;
    SceneObject& label = rig.element("Label", {100, 500}, {300, 40});
    Text* t = label.addComponent<Text>();
    t->text = "Castle Battle";
    t->fontSize = 24;
    SceneObject& bar = rig.element("Bar", {100, 100}, {200, 20});
    auto* img = bar.addComponent<Image>();
    img->type = ImageType::Filled;
    img->fillAmount = 0.25f;
    // Origin 1 fills from the right: a quarter of 200 is 50, so the bar covers x from 250 to 300.
    img->fillOrigin = 1;
    FrameList f = rig.build();

    // Letters and plain rectangles share the atlas, and so one draw.
    ASSERT_EQ(f.uiDraws.size(), 1u);
    EXPECT_EQ(f.uiDraws[0].kind, UiTextureKind::Atlas);
    size_t glyphQuads = 0;
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    float left = 1e9f, right = -1e9f;
    // Each rectangle is two triangles, six vertices in a row, so the loop moves in sixes and the
    // first vertex tells a plain rectangle from a letter.
    for (size_t q = 0; q + 5 < f.uiVertices.size(); q += 6) {
        if (solid(f.uiVertices[q])) {
            for (size_t i = q; i < q + 6; ++i) left = std::min(left, f.uiVertices[i].x), right = std::max(right, f.uiVertices[i].x);
            continue;
        }
        ++glyphQuads;
        for (size_t i = q; i < q + 6; ++i) {
            const UiVertex& v = f.uiVertices[i];
            minX = std::min(minX, v.x), maxX = std::max(maxX, v.x), minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
        }
    }
    EXPECT_EQ(glyphQuads, 12u) << "one quad per letter, none for the space";
    EXPECT_GE(minX, 100);
    EXPECT_LE(maxX, 400);
    EXPECT_GE(minY, 500);
    EXPECT_LE(maxY, 540);
    // A quarter of the bar from its right end.
    EXPECT_FLOAT_EQ(left, 250);
    EXPECT_FLOAT_EQ(right, 300);

    // A group faded out draws nothing below it.
    rig.canvas.addComponent<CanvasGroup>()->alpha = 0;
    // The alpha of the group on the canvas reaches both the label and the bar, and fully faded
    // elements leave no vertices at all.
    EXPECT_TRUE(rig.build().uiVertices.empty());
}

// The shape of the fan is left open and only its area is checked: the triangles are summed and
// compared with the filled share of 100 * 100.
TEST(FrameBuilder, RadialFillCoversItsShareOfTheRectangle) {
    for (float amount : {0.1f, 0.5f, 0.7f, 1.0f}) {
        UiRig rig;
        auto* img = rig.element("Charge", {0, 0}, {100, 100}).addComponent<Image>();
        img->type = ImageType::Filled;
        img->fillMethod = FillMethod::Radial360;
        img->fillAmount = amount;
        FrameList f = rig.build();
        double area = 0;
        for (size_t i = 0; i + 2 < f.uiVertices.size(); i += 3) {
            const UiVertex &a = f.uiVertices[i], &b = f.uiVertices[i + 1], &c = f.uiVertices[i + 2];
            // Half the cross product of two edges is the area of a triangle. The absolute value
            // makes the result independent of the winding.
            area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5;
        }
        // Exact at whole eighths; between them the fan's edge runs straight along the side.
        EXPECT_NEAR(area / 10000.0, amount, 0.03) << amount;
    }
}

TEST(FrameBuilder, ALineLoopDrawsABandOfItsWidthAlongEachSideOfItsOutline) {
    struct Row {
        const char* what;
        std::vector<Vec2> points;
        bool closed;
        size_t bands;
        double length;  // of the outline, in pixels of the 200 x 100 rectangle
    } rows[] = {
        {"a closed square frame: four sides", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true, 4, 600},
        {"open: the last point is not joined back", {{0, 0}, {1, 0}, {1, 1}}, false, 2, 300},
        {"a slanted side keeps its width", {{0, 0}, {0.5f, 1}}, false, 1, std::hypot(100.0, 100.0)},
        {"one point draws nothing", {{0.5f, 0.5f}}, true, 0, 0},
    };
    for (const Row& r : rows) {
        UiRig rig;
        auto* lines = rig.element("Frame", {100, 100}, {200, 100}).addComponent<LineLoop>();
        lines->points = r.points;
        lines->closed = r.closed;
        lines->width = 4;
        FrameList f = rig.build();
        ASSERT_EQ(f.uiVertices.size(), r.bands * 6) << r.what;
        double area = 0;
        for (size_t i = 0; i + 2 < f.uiVertices.size(); i += 3) {
            const UiVertex &a = f.uiVertices[i], &b = f.uiVertices[i + 1], &c = f.uiVertices[i + 2];
            area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5;
            for (const UiVertex* v : {&a, &b, &c}) {
                EXPECT_GE(v->x, 100 - 4) << r.what;
                EXPECT_LE(v->x, 300 + 4) << r.what;
                EXPECT_GE(v->y, 100 - 4) << r.what;
                EXPECT_LE(v->y, 200 + 4) << r.what;
            }
        }
        // Each band is the side, lengthened by half the width at both ends, times the width.
        EXPECT_NEAR(area, (r.length + static_cast<double>(r.bands) * 4) * 4, 1e-2) << r.what;
    }
}

// Draws one immediate-mode box with a border and a text in every interface pass.
class BoxDrawer : public Component {
public:
    static constexpr const char* kKind = "TestBoxDrawer";
    void onGui() override {
        GuiStyle style;
        style.backgroundColor = {0, 0, 0, 0.5f};
        style.borderColor = Color::white();
        style.borderWidth = 2;
        gui::box({100, 50, 200, 100}, style, "12 selected");
    }
};

TEST(FrameBuilder, ImmediateBoxesAndThePointerImageDrawOverTheCanvases) {
    UiRig rig;
    rig.element("Panel", {0, 0}, {1280, 720}).addComponent<Image>();
    rig.game.world().createObject("Selection").addComponent<BoxDrawer>();
    // The picture is declared as 32 by 32 here, apart from the pixel size of the file behind it.
    rig.game.assets().addPicture({"cursor", CASTLE_ASSET_DIR "/pictures/icon.png", 32, 32});
    rig.game.frame(1.0f / 60);  // the interface pass collects the box
    gui::setPointerImage(PictureRef(rig.game.assets().picture("cursor")), {4, 2});
    // The hot spot is counted from the upper left corner of the image while the pointer's y points
    // up. With the pointer at (500, 400) and a hot spot of (4, 2), the left edge is 500 - 4 = 496
    // and the top 400 + 2 = 402.
    rig.game.input().moveMouse({500, 400});
    FrameList f = rig.build();

    // The panel, the box and its text share the atlas; the pointer comes last, on top.
    ASSERT_EQ(f.uiDraws.size(), 2u);
    EXPECT_EQ(f.uiDraws[0].kind, UiTextureKind::Atlas);
    EXPECT_TRUE(f.pointerImageShown);
    const UiDraw& pointer = f.uiDraws[1];
    EXPECT_EQ(pointer.kind, UiTextureKind::Picture);
    // Must hold before the loop below reads six vertices from this draw.
    ASSERT_EQ(pointer.count, 6u);
    float left = 1e9f, top = -1e9f;
    for (uint32_t i = pointer.first; i < pointer.first + 6; ++i)
        left = std::min(left, f.uiVertices[i].x), top = std::max(top, f.uiVertices[i].y);
    EXPECT_EQ(left, 496) << "the hot spot sits on the pointer";
    EXPECT_EQ(top, 402);

    // The box in interface coordinates (y from the top) lands at 570 ... 670 from the bottom.
    size_t boxQuads = 0, glyphs = 0;
    // Starts at 6 to skip the panel, whose single rectangle comes first and would fail the bounds
    // of the box.
    for (uint32_t q = 6; q < f.uiDraws[0].count; q += 6) {
        (solid(f.uiVertices[q]) ? boxQuads : glyphs) += 1;
        for (uint32_t i = q; i < q + 6; ++i) {
            EXPECT_GE(f.uiVertices[i].x, 100);
            EXPECT_LE(f.uiVertices[i].x, 300);
            EXPECT_GE(f.uiVertices[i].y, 720 - 150);
            EXPECT_LE(f.uiVertices[i].y, 720 - 50);
        }
    }
    EXPECT_EQ(boxQuads, 5u) << "background and four border sides";
    EXPECT_EQ(glyphs, 10u) << "one quad per letter";
}

} // namespace
} // namespace cb::desktop

namespace cb::desktop {
namespace {

// The colour-blind palette: a material or interface image of a swapped colour is drawn in the
// other colour with its own alpha; every other colour, and texts, stay as they are.
TEST(FrameBuilder, ColourSwapsRecolourMaterialsAndImagesOnly) {
    UiRig rig;
    World& w = rig.game.world();
    camera(w, "Main Camera", {0, 2, -10}, Quat::identity());
    const Color red{0.82f, 0.14f, 0.12f, 1}, orange{0.93f, 0.55f, 0.08f, 1}, grass{0.36f, 0.62f, 0.24f, 1};
    SceneObject& root = w.createObject("Parts");
    part(root, MeshShape::Box, {1, 1, 1}, {-2, 0, 0}, red);
    part(root, MeshShape::Box, {1, 1, 1}, {2, 0, 0}, grass);
    SceneObject& bar = rig.element("Bar", {10, 10}, {50, 10});
    bar.addComponent<Image>()->color = red;
    SceneObject& label = rig.element("Label", {10, 40}, {200, 30});
    Text* t = label.addComponent<Text>();
    t->text = "x";
    t->color = red;

    auto colours = [](const FrameList& f) {
        std::vector<Color> out;
        for (const MeshInstance& i : f.instances) out.push_back({i.color[0], i.color[1], i.color[2], i.color[3]});
        return out;
    };
    auto uiColours = [](const FrameList& f) {
        std::vector<uint32_t> out;
        for (const UiVertex& v : f.uiVertices) out.push_back(v.color);
        return out;
    };
    FrameList before = rig.build();
    RenderSettings::of(rig.game).colorSwaps = {{red, orange}};
    FrameList after = rig.build();
    auto b = colours(before), a = colours(after);
    ASSERT_EQ(a.size(), 2u);
    int swapped = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (b[i] == red) {
            EXPECT_EQ(a[i], orange);
            ++swapped;
        } else {
            EXPECT_EQ(a[i], b[i]);
        }
    }
    EXPECT_EQ(swapped, 1);
    auto ub = uiColours(before), ua = uiColours(after);
    ASSERT_EQ(ub.size(), ua.size());
    size_t changed = 0;
    for (size_t i = 0; i < ua.size(); ++i) changed += ua[i] != ub[i];
    EXPECT_EQ(changed, 6u) << "the bar's quad (six corners) and not the text's";
    for (size_t i = 0; i < ua.size(); ++i)
        if (ua[i] != ub[i]) {
            EXPECT_EQ(ua[i], packColor(orange));
        }
}

} // namespace
} // namespace cb::desktop
