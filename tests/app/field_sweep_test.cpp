// Every number of every shipped template, set to the values a hostile or careless data file (or a
// scenario's `set` step) can hold, on a live copy in the running battle: each is refused with the
// field's bound or taken, and either way the game goes on. A NavMeshAgent radius of 1e10 once
// passed and kept the first frame in the crowd's grid for ever.

#include "app/game_kinds.h"
#include "campaign/manager.h"
#include "platform/engine.h"
#include "platform/core/assets.h"
#include "platform/core/game.h"
#include "platform/core/reflection.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace cb {
namespace {

// The numbers of the fields the sweep sets; a point gets the value in each of its numbers.
bool isNumberField(const FieldInfo& f) {
    const std::string t = f.typeName();
    return t == "int32" || t == "float" || t == "number" || t == "2-D point" || t == "3-D point";
}

Json valueFor(const FieldInfo& f, double v) {
    const std::string t = f.typeName();
    if (t == "2-D point") return Json::array({v, v});
    if (t == "3-D point") return Json::array({v, v, v});
    if (t == "int32" && std::isfinite(v) && std::abs(v) <= 4e9) return Json(static_cast<int64_t>(v));
    return Json(v);
}

// Handles, not pointers: a copy may remove parts of itself (or die) in the frames between values.
void collect(SceneObject& o, std::vector<Ref<SceneObject>>& out) {
    out.push_back(o.ref());
    for (SceneObject* c : o.children()) collect(*c, out);
}

TEST(FieldSweep, EveryNumberOfEveryShippedTemplateAtHostileValuesIsRefusedOrTaken) {
    registerGameKinds();
    Game::Options o;
    o.assetDir = CASTLE_ASSET_DIR;
    o.prefsPath = ":memory:";
    o.quietLog = true;
    auto game = makeGame(o);
    game->prefs().setString("CurrentLevel", "1");
    ASSERT_TRUE(game->scenes().loadNow("scene1"));
    Game::Scope scope(*game);
    game->frame(1.0f / 60);
    // Past the start panel (the mission holds the clock until then): physics and the crowd step.
    Manager* mission = game->world().findObjectOfType<Manager>();
    ASSERT_NE(mission, nullptr);
    mission->startGame();
    game->frame(1.0f / 60);
    // Copies of castle parts at 0 strength would end the battle and stop the clock for the rest
    // of the sweep: the mission goes, and the clock is set running before each value.
    game->world().destroy(*mission);
    game->frame(1.0f / 60);

    const double values[] = {0, -1, -1e10, 1e10, 1e30, std::numeric_limits<double>::quiet_NaN(),
                             double(INT32_MIN), double(INT32_MAX)};
    size_t tried = 0, taken = 0, refused = 0;
    for (const std::string& name : game->assets().templateNames()) {
        const Template* t = game->assets().templateNamed(name);
        ASSERT_NE(t, nullptr) << name;
        ASSERT_NE(t->root(), nullptr) << name;
        // Which fields there are, from one copy; each field then gets copies of its own.
        std::vector<std::pair<std::string, const FieldInfo*>> fields;  // component kind, field
        {
            SceneObject& probe = game->world().instantiate(*t->root());
            std::vector<Ref<SceneObject>> objects;
            collect(probe, objects);
            for (auto& ref : objects)
                for (const auto& c : ref.get()->components())
                    if (const Description* d = c->kind().description)
                        for (const auto& f : d->fields)
                            if (isNumberField(*f)) fields.push_back({c->kind().name, f.get()});
            game->world().destroy(probe);
            game->frame(1.0f / 60);
        }
        for (const auto& [kindName, field] : fields) {
            SCOPED_TRACE(name + ": " + kindName + "." + field->name);
            Ref<SceneObject> copy = game->world().instantiate(*t->root()).ref();
            std::vector<Ref<SceneObject>> objects;
            collect(*copy.get(), objects);
            for (double v : values) {
                game->clock().setTimeScale(1);
                for (auto& ref : objects) {
                    SceneObject* obj = ref.get();
                    if (!obj) continue;
                    for (const auto& c : obj->components()) {
                        if (c->kind().name != kindName) continue;
                        std::vector<DataFault> faults;
                        ReadContext ctx;
                        ctx.file = "sweep";
                        ctx.faults = &faults;
                        ++tried;
                        void* self = c->kind().self(c.get());
                        if (field->read(self, valueFor(*field, v), ctx, "/value")) {
                            ++taken;
                            // What a ranged field took is inside its range.
                            if (field->range) {
                                const Json now = field->write(self);
                                for (const Json& x : now.is_array() ? now : Json::array({now}))
                                    EXPECT_TRUE(x.is_number() && x.get<double>() >= field->range->first &&
                                                x.get<double>() <= field->range->second)
                                        << "took " << v << " as " << now.dump();
                            }
                        } else {
                            ++refused;
                            EXPECT_FALSE(faults.empty()) << "refused " << v << " without a word";
                        }
                    }
                }
                game->frame(1.0f / 60);
                game->frame(1.0f / 60);
            }
            if (SceneObject* c = copy.get()) game->world().destroy(*c);
            game->frame(1.0f / 60);
        }
    }
    EXPECT_GT(tried, 1000u);
    EXPECT_GT(taken, 0u);
    EXPECT_GT(refused, 0u);
}

} // namespace
} // namespace cb
