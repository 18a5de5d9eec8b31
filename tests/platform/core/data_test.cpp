// Data files: faults named with file and JSON path, hostile files, all-or-nothing loads,
// instantiate with reference remapping, bound operations.

#include "temp_assets.h"
#include "test_game.h"
#include "platform/core/reflection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace cb {
namespace {

using test::Probe;

using test::TempAssets;

// Gives depth opening brackets and then as many closing ones, so nested(2) is "[[]]": lists
// holding nothing but lists.
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "[";
    for (int i = 0; i < depth; ++i) s += "]";
    return s;
}

// Builds one object with depth more nested inside it, each the only child of the one before. The
// head grows by an opened child while the tail gathers the matching closers, so deepChildren(1) is
// {"name": "n", "children": [{"name": "n"}]}. The last brace is cut off and put back, which leaves
// the text as it was.
std::string deepChildren(int depth) {
    std::string s = R"({"name": "n")";
    std::string tail = "}";
    for (int i = 0; i < depth; ++i) {
        s += R"(, "children": [{"name": "n")";
        tail += "]}";
    }
    return s + tail.substr(0, tail.size() - 1) + "}";
}

// The first entry goes in without a comma, so n = 3 gives "[1,1,1]" and n = 0 gives "[]".
std::string hugeList(size_t n) {
    std::string s = "[";
    for (size_t i = 0; i < n; ++i) s += i ? ",1" : "1";
    return s + "]";
}

// Wraps raw JSON members in a scene with one object and one Probe. The text is pasted in
// unescaped, which lets a row pass broken JSON on purpose. A field given here has the path
// /objects/0/components/0/ plus its name, which is what the rows below expect.
std::string probeScene(const std::string& fields) {
    return R"({"objects": [{"name": "X", "components": [{"kind": "Probe")" + (fields.empty() ? "" : ", " + fields) + "}]}]}";
}

// One faulty scene and the fault it must cause. The path has to match exactly and the message only
// in part; an empty path stands for a fault of the whole document.
struct FaultRow {
    const char* why;
    std::string scene;
    std::string path;     // JSON path the fault must name
    std::string message;  // part of the message
};

class DataFaultTest : public ::testing::TestWithParam<FaultRow> {};

// Loads a good scene first, so that the world holds something a refused load could damage, then
// tries the bad one twice: straight through the assets and as a scene change.
TEST_P(DataFaultTest, FaultIsNamedWithFileAndPathAndNothingIsLoaded) {
    kindOf<Probe>();
    const FaultRow& row = GetParam();
    TempAssets assets;
    assets.write("scenes/bad.json", row.scene);
    assets.write("scenes/good.json", R"({"objects": [{"name": "Stays", "components": [{"kind": "Probe"}]}]})");
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    ASSERT_TRUE(game.scenes().loadNow("good"));
    // Counted after the good scene is in, so the later comparison shows both that nothing was
    // added and that nothing was taken away.
    size_t before = game.world().objectCount();
    // The good scene has a Probe of its own; clearing here means that any entry found later comes
    // from the bad file.
    test::probeLog().clear();

    auto faults = game.assets().loadScene("bad", game.world());
    ASSERT_FALSE(faults.empty()) << row.why;
    // A file may give several faults, so one match anywhere in the list is enough. The full list
    // is joined below to make a failed row readable.
    bool found = false;
    for (auto& f : faults)
        if (f.path == row.path && f.message.find(row.message) != std::string::npos) found = true;
    std::string all;
    for (auto& f : faults) all += f.text() + "\n";
    EXPECT_TRUE(found) << row.why << "\nexpected " << row.path << ": ..." << row.message << "...\ngot:\n" << all;
    EXPECT_NE(faults.front().file.find("bad.json"), std::string::npos);
    EXPECT_EQ(game.world().objectCount(), before) << "nothing of a faulty file stays";
    EXPECT_TRUE(test::probeLog().empty()) << "no step ran for a faulty file";

    // A refused scene change keeps the running scene.
    EXPECT_FALSE(game.scenes().loadNow("bad"));
    // The object comes from good.json alone, so finding it shows that the refused change did not
    // empty the world.
    EXPECT_NE(game.world().find("Stays"), nullptr);
}

// Where the fault is found decides the path. 1e39 is a valid double but too large for a float, so
// the field is named; 1e999 does not even fit a double, so the parse itself fails and the path is
// empty. A reference fault gives the index of the object holding the reference, not of its target:
// with two objects named Twin ahead of it, the reader is /objects/2.
INSTANTIATE_TEST_SUITE_P(
    Faults, DataFaultTest,
    ::testing::Values(
        FaultRow{"a kind no code provides", R"({"objects": [{"name": "X", "components": [{"kind": "Nope"}]}]})",
                 "/objects/0/components/0/kind", "unknown component \"Nope\""},
        FaultRow{"a misspelt field", probeScene(R"("valeu": 3)"), "/objects/0/components/0/valeu", "unknown field \"valeu\""},
        FaultRow{"text where an int32 goes", probeScene(R"("value": "three")"), "/objects/0/components/0/value",
                 "expected an integer"},
        FaultRow{"an int32 too large", probeScene(R"("value": 3000000000)"), "/objects/0/components/0/value", "out of range"},
        FaultRow{"a fraction where an int32 goes", probeScene(R"("value": 2.5)"), "/objects/0/components/0/value",
                 "expected an integer"},
        FaultRow{"a list of the wrong length", probeScene(R"("offset": [1, 2])"), "/objects/0/components/0/offset",
                 "list of 3 numbers"},
        FaultRow{"a wrong element deep in a list", probeScene(R"("numbers": [1, 2, "x"])"),
                 "/objects/0/components/0/numbers/2", "expected an integer"},
        FaultRow{"a reference to no object", probeScene(R"("other": "Nowhere/Thing")"), "/objects/0/components/0/other",
                 "dangling reference"},
        FaultRow{"a reference to an object without the component", R"({"objects": [{"name": "Plain"}, {"name": "X", "components": [{"kind": "Probe", "peer": "Plain"}]}]})",
                 "/objects/1/components/0/peer", "has no Probe component"},
        FaultRow{"a reference that names two siblings",
                 R"({"objects": [{"name": "Twin"}, {"name": "Twin"}, {"name": "X", "components": [{"kind": "Probe", "other": "Twin"}]}]})",
                 "/objects/2/components/0/other", "ambiguous reference"},
        FaultRow{"a template that does not exist", probeScene(R"("spawn": "ghost")"), "/objects/0/components/0/spawn",
                 "no template \"ghost\""},
        FaultRow{"a template name that climbs out of the folder", probeScene(R"("spawn": "../scenes/good")"),
                 "/objects/0/components/0/spawn", "bad template name"},
        FaultRow{"a number too large for a float", probeScene(R"("ratio": 1e39)"), "/objects/0/components/0/ratio",
                 "out of range"},
        FaultRow{"a number past double range", probeScene(R"("ratio": 1e999)"), "", "number overflow"},
        FaultRow{"NaN is not JSON", probeScene(R"("ratio": NaN)"), "", "not valid JSON"},
        FaultRow{"a truncated file", R"({"objects": [{"name": "X")", "", "not valid JSON"},
        // The reader took a NUL for the end of the text and passed whatever came after it.
        FaultRow{"a NUL byte after the scene", std::string(R"({"objects": []})") + std::string(1, '\0') + "garbage", "",
                 "a NUL byte at offset 15"},
        FaultRow{"text that is not UTF-8", probeScene("\"label\": \"a\xff\""), "", "not valid JSON"},
        FaultRow{"duplicate keys would silently drop a value", R"({"objects": [{"name": "X", "name": "Y"}]})", "/objects/0/name",
                 "duplicate key \"name\""},
        FaultRow{"nesting thousands deep", probeScene(R"("numbers": )" + nested(5000)), "/objects/0/components/0/numbers" + [] {
                     // Counting the document as level 1, the numbers list is level 6 (document,
                     // objects, object, components, component, numbers). Another 251 steps of "/0"
                     // lead to level 257, so the expected path names the place where reading
                     // stops, far short of the 5000 brackets written.
                     std::string p;
                     for (int i = 0; i < 251; ++i) p += "/0";
                     return p;
                 }(), "nested deeper than"},
        FaultRow{"a huge list", probeScene(R"("numbers": )" + hugeList(200001)), "/objects/0/components/0/numbers",
                 "longer than the limit"},
        FaultRow{"an unknown key on an object", R"({"objects": [{"name": "X", "colour": [1, 0, 0]}]})", "/objects/0/colour",
                 "unknown key \"colour\""},
        FaultRow{"an object without a name", R"({"objects": [{"tag": "Enemy"}]})", "/objects/0", "needs a \"name\""},
        FaultRow{"an empty name", R"({"objects": [{"name": ""}]})", "/objects/0/name", "must not be empty"},
        FaultRow{"a scene that is a list", R"([1, 2])", "", "expected a scene object"},
        FaultRow{"a rotation of five numbers", R"({"objects": [{"name": "X", "rotation": [0, 0, 0, 1, 0]}]})",
                 "/objects/0/rotation", "Euler angles"}));

TEST(DataFaults, ObjectsNestedPastTheLimitNameTheirPlace) {
    // Objects nested past the limit (each level is two JSON levels, so this is what the object
    // limit catches, not the JSON one).
    kindOf<Probe>();
    // 80 levels of children under the first object put the innermost one at JSON level 3 + 2 * 80
    // = 163, well below the 257 at which the nested list above is refused.
    TempAssets assets;
    assets.write("scenes/deep.json", R"({"objects": [)" + deepChildren(80) + "]}");
    Assets a(assets.dir());
    auto faults = a.checkScene("deep");
    // Exactly one fault: the levels below the first one refused do not each add their own.
    ASSERT_EQ(faults.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. It pins the
    // chain of children without fixing the exact level in the path.
    EXPECT_EQ(faults[0].path.rfind("/objects/0/children/0/children/0", 0), 0u) << faults[0].path;
    EXPECT_NE(faults[0].message.find("deeper than 64"), std::string::npos);
}

// Each template holds a copy of the next (or names it in a field); the chain once overflowed the
// stack at some thousands of links, in a check and in a load alike.
TEST(DataFaults, TemplateChainsStopAtTheDepthLimitWithoutOverflowingTheStack) {
    // Runs the same long chain through three ways for one template to lead to another, since each
    // must respect the depth limit.
    kindOf<Probe>();
    struct Row {
        const char* how;
        // Returns the text of a template that leads to the one named next. The lambdas capture
        // nothing, so they convert to this plain function pointer.
        std::string (*link)(const std::string& next);
    } rows[] = {
        {"a copy among the children",
         [](const std::string& next) { return R"({"name": "L", "children": [{"template": ")" + next + R"("}]})"; }},
        {"a copy as the root", [](const std::string& next) { return R"({"template": ")" + next + R"("})"; }},
        {"a reference in a field",
         [](const std::string& next) { return R"({"name": "L", "components": [{"kind": "Probe", "spawn": ")" + next + R"("}]})"; }},
    };
    // Files t00000 to t05999 each lead to the next, and t06000 ends the chain with a plain object.
    constexpr int kLinks = 6000;
    // Padding to five digits gives every name the same form, for example 7 becomes "t00007". The
    // buffer has room for the six characters and the closing NUL.
    auto name = [](int i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "t%05d", i);
        return std::string(buf);
    };
    // Every row writes its own folder and uses a new Assets, so templates of one form cannot stand
    // in for those of another under the same names.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        TempAssets assets;
        for (int i = 0; i < kLinks; ++i) assets.write("templates/" + name(i) + ".json", row.link(name(i + 1)));
        assets.write("templates/" + name(kLinks) + ".json", R"({"name": "End"})");
        assets.write("scenes/chain.json", R"({"objects": [{"name": "C", "template": "t00000"}]})");
        // Starts five links before the end: t05995 leads through t05999 to t06000, six templates
        // in all.
        assets.write("scenes/short.json", R"({"objects": [{"name": "S", "template": ")" + name(kLinks - 5) + R"("}]})");
        Assets a(assets.dir());
        auto faults = a.checkScene("chain");
        ASSERT_FALSE(faults.empty());
        std::string all;
        for (auto& f : faults) all += f.text() + "\n";
        // The limit is taken from Assets, so this check follows a change to kMaxTemplateDepth. The
        // short chain must still fit under it.
        EXPECT_NE(all.find("templates nested deeper than " + std::to_string(Assets::kMaxTemplateDepth) + " levels"),
                  std::string::npos) << all.substr(0, 2000);
        // Faults inside the templates come first and the scene's own use of the chain comes last,
        // so the author of the scene also learns which object led there.
        EXPECT_EQ(faults.back().path, "/objects/0/template") << faults.back().text();
        // A chain within the limit loads.
        EXPECT_TRUE(a.checkScene("short").empty());
        // Checking the whole folder visits every link once, in time and stack bounded by the limit.
        EXPECT_FALSE(a.checkAll().empty());
    }
}

// Templates holding copies of templates multiply objects; every copy counts against the one
// budget of the file that makes it (once 20 small files made half a million objects).
TEST(DataFaults, TemplateCopiesCountAgainstTheObjectBudget) {
    // Template m0 is one object, and each later one is a root with eight copies of the one before:
    // 1, 9, 73, 585, 4681, 37449, then 299593 for m6.
    kindOf<Probe>();
    TempAssets assets;
    assets.write("templates/m0.json", R"({"name": "Leaf"})");
    constexpr int kLevels = 9;
    for (int i = 1; i <= kLevels; ++i) {
        std::string children;
        // The comma goes before every copy but the first, which keeps the list valid JSON.
        for (int c = 0; c < 8; ++c) children += std::string(c ? ", " : "") + R"({"template": "m)" + std::to_string(i - 1) + R"("})";
        assets.write("templates/m" + std::to_string(i) + ".json", R"({"name": "M", "children": [)" + children + "]}");
    }
    // m5 makes 1 + 8 + ... + 8^5 = 37449 objects: five copies fit, six do not.
    std::string five;
    // Five copies of m5 make 187245 objects, under the budget of 200000; a sixth brings the sum to
    // 224694.
    for (int c = 0; c < 5; ++c) five += std::string(c ? ", " : "") + R"({"template": "m5"})";
    assets.write("scenes/five.json", "{\"objects\": [" + five + "]}");
    assets.write("scenes/six.json", "{\"objects\": [" + five + R"(, {"template": "m5"}]})");
    assets.write("scenes/deep.json", R"({"objects": [{"template": "m9"}]})");

    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    EXPECT_TRUE(game.assets().loadScene("five", game.world()).empty());
    // Taken after the first load, as the base for showing that the refused one adds nothing.
    const size_t five_objects = game.world().objectCount();
    EXPECT_GE(five_objects, 5u * 37449u);
    // Loads into the world that already holds the first scene's 187245 objects. The budget belongs
    // to the file and not to the world: if those counted too, the first copy would already be
    // refused instead of the sixth.
    auto faults = game.assets().loadScene("six", game.world());
    ASSERT_EQ(faults.size(), 1u) << faults[0].text();
    // Indexes start at 0, so this is the sixth copy, the one that crosses the budget.
    EXPECT_EQ(faults[0].path, "/objects/5");
    EXPECT_NE(faults[0].message.find("more than 200000 objects in one file (copies of templates included)"), std::string::npos)
        << faults[0].text();
    EXPECT_EQ(game.world().objectCount(), five_objects) << "nothing of the refused file stays";

    // A template past the budget is itself faulty, long before its copies could be made.
    faults = game.assets().checkScene("deep");
    // The scene asks for m9, but the first fault names m6, because 1 + 8 * 37449 = 299593 makes it
    // the smallest template past the budget. The faults start from the innermost file.
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(faults.front().file.find("templates/m6.json"), std::string::npos) << faults.front().text();
    EXPECT_NE(faults.front().message.find("more than 200000 objects"), std::string::npos) << faults.front().text();
}

// The parser builds the document itself with every limit checked as it reads: time stays
// linear in the file (a callback that rescanned each parent once took 11 s for 80,000 "{}"), and
// a file past the value limit stops where it crosses it.
TEST(DataFaults, ParsingStaysLinearAndStopsAtTheValueLimit) {
    kindOf<Probe>();
    // Makes a list of n empty objects. Each takes two characters and a comma, plus the two
    // brackets, so the reserved size covers the whole text without growing the string again.
    auto empties = [](size_t n) {
        std::string s;
        s.reserve(n * 3 + 2);
        s += "[";
        for (size_t i = 0; i < n; ++i) s += i ? ",{}" : "{}";
        return s + "]";
    };
    TempAssets assets;
    // Well inside every limit, though far more than any scene needs.
    assets.write("scenes/wide.json", R"({"description": )" + empties(400000) + R"(, "objects": [{"name": "X"}]})");
    // One value past the limit (the document, the description list and its entries count).
    assets.write("scenes/over.json", R"({"description": )" + empties(Assets::kMaxJsonValues - 1) + R"(, "objects": []})");
    Assets a(assets.dir());
    // The 400000 entries and the few values around them stay below the limit of 1000000, so size
    // alone is no fault.
    EXPECT_TRUE(a.checkScene("wide").empty());
    auto faults = a.checkScene("over");
    ASSERT_EQ(faults.size(), 1u);
    // The document is value 1 and the list is value 2, so the entry at index i is value i + 3.
    // Index kMaxJsonValues - 2 is therefore value kMaxJsonValues + 1, the first one too many. The
    // single fault shows that reading ended there.
    EXPECT_EQ(faults[0].path, "/description/" + std::to_string(Assets::kMaxJsonValues - 2)) << faults[0].text();
    EXPECT_NE(faults[0].message.find("more than 1000000 values in one file"), std::string::npos) << faults[0].text();
}

// A fault in a template is reported twice over: first at its cause in the template's file, then at
// the place in the scene that uses it.
TEST(DataFaults, FaultyTemplateIsNamedByItsOwnFileAndPath) {
    kindOf<Probe>();
    TempAssets assets;
    assets.write("templates/units/broken.json", R"({"name": "B", "components": [{"kind": "Probe", "value": true}]})");
    assets.write("scenes/uses.json", R"({"objects": [{"name": "U", "template": "units/broken"}]})");
    Assets a(assets.dir());
    auto faults = a.checkScene("uses");
    ASSERT_GE(faults.size(), 2u);
    EXPECT_NE(faults[0].file.find("templates/units/broken.json"), std::string::npos);
    // A template file is itself one object, so its paths start at /components, without the
    // /objects/0 of a scene.
    EXPECT_EQ(faults[0].path, "/components/0/value");
    EXPECT_NE(faults.back().file.find("scenes/uses.json"), std::string::npos);
    EXPECT_EQ(faults.back().path, "/objects/0/template");
}

// One pass must cover scenes, templates and the list in build.json, and a fault in one file must
// not hide those in the next.
TEST(DataFaults, CheckAllReportsEveryFileAndTheBuildList) {
    kindOf<Probe>();
    TempAssets assets;
    assets.write("scenes/one.json", probeScene(R"("value": "x")"));
    assets.write("scenes/two.json", probeScene(R"("label": 3)"));
    assets.write("templates/t.json", R"({"name": "T", "components": [{"kind": "Ghost"}]})");
    assets.write("scenes/build.json", R"({"scenes": ["one", "missing"]})");
    Assets a(assets.dir());
    auto faults = a.checkAll();
    // The searches below rely on the form of text(): file, path and message joined by ": ".
    // Searching the joined text leaves the order of the files open.
    std::string all;
    for (auto& f : faults) all += f.text() + "\n";
    EXPECT_NE(all.find("one.json: /objects/0/components/0/value"), std::string::npos) << all;
    EXPECT_NE(all.find("two.json: /objects/0/components/0/label"), std::string::npos) << all;
    EXPECT_NE(all.find("t.json: /components/0/kind: unknown component \"Ghost\""), std::string::npos) << all;
    // The path points at the second entry of the list. The first, "one", names a file that exists,
    // though that file has a fault of its own.
    EXPECT_NE(all.find("build.json: /scenes/1: no scene \"missing\""), std::string::npos) << all;
}

// Runs a game with a loaded scene for the tests that copy object trees. Members are destroyed in
// reverse order, so scope ends before the game it was made from; keep it declared after game.
class InstantiateTest : public ::testing::Test {
protected:
    void SetUp() override {
        kindOf<Probe>();
        // A failure here ends SetUp, and gtest then skips the test body, so no test runs without
        // the scene or the scope.
        ASSERT_TRUE(game.scenes().loadNow("second"));
        scope.emplace(game);
    }
    Game game{test::testOptions()};
    // Optional so that it can start after the scene is loaded and not when the fixture is
    // constructed.
    std::optional<Game::Scope> scope;
};

// Makes two copies of one template and checks each on its own. References between root and child
// must lead to the same copy, in both directions and for objects as well as components.
TEST_F(InstantiateTest, TemplateCopyRemapsReferencesInsideItsTree) {
    TemplateRef t(game.assets().templateNamed("probe_tree"));
    ASSERT_TRUE(t);
    SceneObject* a = instantiate(t, Vec3{}, Quat::identity());
    SceneObject* b = instantiate(t, Vec3{5, 0, 0}, Quat::identity());
    ASSERT_TRUE(a && b);
    for (SceneObject* copy : {a, b}) {
        SceneObject* child = copy->findChild("Child");
        Probe* root = copy->getComponent<Probe>();
        Probe* inner = child->getComponent<Probe>();
        EXPECT_EQ(root->other.get(), child) << "points at its own child, not the template's";
        EXPECT_EQ(root->peer.get(), inner);
        EXPECT_EQ(inner->other.get(), copy);
        EXPECT_EQ(inner->peer.get(), root);
        // The free instantiate() is given no world, so this confirms that the copy's child lives
        // in the running game's world.
        EXPECT_EQ(&root->other->world(), &game.world());
        EXPECT_EQ(root->value, 7);
        EXPECT_EQ(root->numbers, (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(inner->spawn.get(), t.get()) << "a template's reference to itself stays a template reference";
        EXPECT_EQ(copy->tag(), "Enemy");
    }
    // With a single copy, references shared between copies would go unnoticed; two copies must
    // have different children.
    EXPECT_NE(a->getComponent<Probe>()->other.get(), b->getComponent<Probe>()->other.get());
}

// Copies a tree that is already running. It holds one reference out of the tree (lead to outside),
// one down (lead to follower) and one up (follower to original), because only the last two may be
// remapped.
TEST_F(InstantiateTest, LiveCopyRemapsInsideKeepsOutsideAndStartsRunTimeStateFresh) {
    SceneObject* outside = game.world().find("S");
    SceneObject& original = game.world().createObject("Squad");
    SceneObject& member = game.world().createObject("Member", &original);
    auto* lead = original.addComponent<Probe>();
    auto* follower = member.addComponent<Probe>();
    lead->other = outside;
    lead->peer = follower;
    follower->other = &original;
    follower->value = 3;
    // Two frames bring the counter to 2, so that a copied value would differ from a fresh 0. The
    // ASSERT below makes sure of that before the copy is made.
    game.frame(1.0f / 60);
    game.frame(1.0f / 60);
    ASSERT_EQ(lead->updates, 2);

    SceneObject& copy = game.world().instantiate(original);
    auto* copyLead = copy.getComponent<Probe>();
    auto* copyFollower = copy.findChild("Member")->getComponent<Probe>();
    EXPECT_EQ(copyLead->other.get(), outside) << "a reference out of the copied tree is kept";
    EXPECT_EQ(copyLead->peer.get(), copyFollower);
    EXPECT_EQ(copyFollower->other.get(), &copy);
    EXPECT_EQ(copyFollower->value, 3);
    // No frame runs between the copy and this check, so the copy has had no chance to count
    // updates of its own.
    EXPECT_EQ(copyLead->updates, 0) << "run-time state is not copied";
}

// One call of a named operation with its outcome. A null arg stands for a call without an
// argument.
struct InvokeRow {
    const char* operation;
    Json arg;
    int32_t value;        // Probe.value afterwards (starts at 10)
    std::string error;    // part of the error, empty when it must work
};

class InvokeTest : public ::testing::TestWithParam<InvokeRow> {};

// Needs only a bare World, with no game or files. The value is checked in the failing rows too: it
// must still be 10, so a refused call changes nothing.
TEST_P(InvokeTest, BoundOperationTakesItsArgumentOrNamesTheProblem) {
    kindOf<Probe>();
    World w;
    auto* p = w.createObject("P").addComponent<Probe>();
    p->value = 10;
    // The error comes back as text, and an empty string means success.
    std::string error = invokeOperation(*p, GetParam().operation, GetParam().arg);
    if (GetParam().error.empty()) EXPECT_EQ(error, "");
    else EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    EXPECT_EQ(p->value, GetParam().value);
}

// The number 2.0 is accepted for an int32 and gives 10 + 2 = 12, while the text "5" is refused
// although it reads as a number. An argument given to an operation that takes none is an error and
// is not ignored.
INSTANTIATE_TEST_SUITE_P(Operations, InvokeTest,
                         ::testing::Values(InvokeRow{"bump", nullptr, 11, ""}, InvokeRow{"add", 5, 15, ""},
                                           InvokeRow{"add", 2.0, 12, ""},  // a slider's float value
                                           InvokeRow{"add", "5", 10, "takes an int32"}, InvokeRow{"bump", 1, 10, "takes no argument"},
                                           InvokeRow{"explode", nullptr, 10, "has no operation \"explode\""}));

} // namespace
} // namespace cb

namespace cb {
namespace {

// The scene holds two objects that "Canvas/Show/hide units" could mean: the child "hide units" of
// "Show", and the sibling named "Show/hide units". Only the second has a Label.
TEST(DataPaths, NamesWithSlashesAreFoundByNameAndByPath) {
    // Interface objects are named like "Show/hide units"; paths take the longest matching name.
    kindOf<test::Probe>();
    TempAssets assets;
    assets.write("scenes/slashes.json", R"({"objects": [
        {"name": "Canvas", "children": [
            {"name": "Show", "children": [{"name": "hide units"}]},
            {"name": "Show/hide units", "children": [{"name": "Label"}]}]},
        {"name": "Reader", "components": [{"kind": "Probe", "other": "Canvas/Show/hide units/Label"}]}]})");
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    ASSERT_TRUE(game.scenes().loadNow("slashes"));
    SceneObject* label = game.world().find("Label");
    ASSERT_NE(label, nullptr);
    // The reference in the file is resolved by the same reading of the path as the find() calls
    // below; taking "Show" first would lead to an object without a Label.
    EXPECT_EQ(game.world().find("Reader")->getComponent<test::Probe>()->other.get(), label);
    // Here the text is a name of its own, without the Canvas in front, and the slash in it must
    // not keep it from being found.
    EXPECT_EQ(game.world().find("Show/hide units"), label->parent());
    EXPECT_EQ(game.world().find("Canvas/Show/hide units/Label"), label);
    EXPECT_EQ(game.world().find("Canvas/Show/hide units")->name(), "Show/hide units") << "the longer name wins";
    // The shorter name can still be reached when the path ends there.
    EXPECT_EQ(game.world().find("Canvas/Show")->name(), "Show");
    // path() joins the names with slashes and leaves those inside a name as they are. The result
    // is the very text that find() resolved to this object above.
    EXPECT_EQ(label->path(), "Canvas/Show/hide units/Label");
}

} // namespace
} // namespace cb
