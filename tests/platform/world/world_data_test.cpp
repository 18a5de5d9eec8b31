// Every field of the world components can be set from a scene file: world_kinds.json sets each
// one away from its default, and each reads back as written.

#include "platform/world/physics.h"
#include "platform/core/reflection.h"
#include "engine_test_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace cb {
namespace {

// Numbers compare within a small tolerance (rotations come back through Euler angles).
bool sameJson(const Json& want, const Json& got, std::string& where) {
    // An integer in the file may come back as a float, so numbers are compared as doubles: 3 and
    // 3.0 match, 3 and 3.001 do not.
    if (want.is_number() && got.is_number()) return std::abs(want.get<double>() - got.get<double>()) < 1e-4;
    if (want.is_array() && got.is_array()) {
        if (want.size() != got.size()) return false;
        // The path is put together as the recursion unwinds, each level adding its step in front.
        // A wrong second element of "size" gives "/1" here, and the caller prints it after the
        // field name as "size/1".
        for (size_t i = 0; i < want.size(); ++i)
            if (!sameJson(want[i], got[i], where)) return (where = "/" + std::to_string(i) + where), false;
        return true;
    }
    // Only the keys the file wrote are looked up, so extra keys in the value read back are
    // accepted.
    if (want.is_object() && got.is_object()) {
        for (auto it = want.begin(); it != want.end(); ++it)
            if (!got.contains(it.key()) || !sameJson(it.value(), got[it.key()], where))
                return (where = "/" + it.key() + where), false;
        return true;
    }
    return want == got;
}

TEST(WorldKinds, EveryDescribedFieldIsSetFromTheSceneFile) {
    Game game{test::engineTestOptions()};
    // Stop here if loading fails, since the lookups below need the scene's objects in the world.
    ASSERT_TRUE(game.scenes().loadNow("world_kinds"));
    // The same file is parsed a second time, apart from the loader, to give the values to expect.
    std::ifstream in(CASTLE_TEST_DIR "/assets/scenes/world_kinds.json");
    Json scene = Json::parse(in);
    std::vector<std::string> kindsSeen;
    for (const Json& o : scene["objects"]) {
        SceneObject* object = game.world().find(o["name"].get<std::string>());
        ASSERT_NE(object, nullptr) << o["name"];
        for (const Json& desc : o["components"]) {
            const ComponentKind* kind = findKind(desc["kind"].get<std::string>());
            ASSERT_NE(kind, nullptr);
            Component* c = object->getComponent(*kind);
            ASSERT_NE(c, nullptr) << desc["kind"];
            Json fields = describedFields(*c);
            // This direction catches a field the file leaves out: a newly described field fails
            // here until world_kinds.json sets it.
            for (auto& f : kind->description->fields)
                EXPECT_TRUE(desc.contains(f->name)) << kind->name << "." << f->name << " is not set by the file";
            for (auto it = desc.begin(); it != desc.end(); ++it) {
                // "kind" picks the component type and is not one of its fields, so there is no
                // value to read back.
                if (it.key() == "kind") continue;
                std::string where;
                EXPECT_TRUE(sameJson(it.value(), fields[it.key()], where))
                    << kind->name << "." << it.key() << where << ": wrote " << it.value().dump() << ", read "
                    << fields[it.key()].dump();
            }
            kindsSeen.push_back(kind->name);
        }
    }
    // Sorted so the order of objects in the file does not matter. The list must match exactly, so
    // a kind that is missing, extra or used twice fails.
    std::sort(kindsSeen.begin(), kindsSeen.end());
    EXPECT_EQ(kindsSeen, (std::vector<std::string>{"Animator", "AudioSource", "BoxCollider", "Camera", "CapsuleCollider",
                                                   "GroundCollider", "Light", "MeshRenderer", "NavMeshAgent",
                                                   "NavMeshObstacle", "NavMeshSurface", "ParticleSystem", "Rigidbody",
                                                   "SphereCollider"}));
}

TEST(WorldKinds, BadValuesNameTheFileAndPlace) {
    // A few kinds of mistake a designer makes; the loader's messages name where.
    registerEngineKinds();  // an asset store alone: no game has made the kinds known yet
    struct Case {
        const char* component;
        const char* path;
    };
    // Each path leads to the wrong value or unknown key itself, through object and component
    // index, and into nested objects such as material.
    const Case cases[] = {
        {R"({"kind": "Camera", "projection": "Fisheye"})", "/objects/0/components/0/projection"},
        {R"({"kind": "BoxCollider", "size": [1, 2]})", "/objects/0/components/0/size"},
        {R"({"kind": "NavMeshAgent", "sped": 3})", "/objects/0/components/0/sped"},
        {R"({"kind": "Animator", "controller": "no such controller"})", "/objects/0/components/0/controller"},
        {R"({"kind": "AudioSource", "clip": "silence"})", "/objects/0/components/0/clip"},
        {R"({"kind": "MeshRenderer", "material": {"colour": [1, 0, 0]}})", "/objects/0/components/0/material/colour"},
    };
    std::string dir = ::testing::TempDir() + "world_assets";
    std::filesystem::create_directories(dir + "/scenes");
    for (const Case& c : cases) {
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the store below reads it. Each case overwrites the last.
        std::ofstream(dir + "/scenes/bad.json")
            << std::string(R"({"objects": [{"name": "X", "components": [)") + c.component + "]}]}";
        // A new store for each case, so nothing held from the previous bad.json can answer for
        // this one.
        Assets assets(dir);
        auto faults = assets.checkScene("bad");
        // Must be an ASSERT, because the next lines index the first fault. Later faults are not
        // compared.
        ASSERT_FALSE(faults.empty()) << c.component;
        EXPECT_EQ(faults[0].path, c.path) << faults[0].text();
        EXPECT_NE(faults[0].file.find("bad.json"), std::string::npos) << faults[0].text();
    }
}

} // namespace
} // namespace cb
