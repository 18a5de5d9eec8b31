// Records read from data through their descriptions: required fields, checks, what a record is
// called and the meaning of a field in its faults; and the object header of the scene loader,
// which is one such record.

#include "temp_assets.h"
#include "test_game.h"
#include "platform/core/assets.h"
#include "platform/core/reflection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace cb {
namespace {

using test::TempAssets;

// Gives "" for an empty list, so a test can compare the result with "" to demand a clean read and
// get the text of each fault printed when it fails.
std::string allText(const std::vector<DataFault>& faults) {
    std::string all;
    for (auto& f : faults) all += f.text() + "\n";
    return all;
}

// ---------------------------------------------------------------------------------------------
// A campaign-like record, read the way every described record is.

struct Soldier {
    std::string name;
    int32_t rank = 1;
    static void describe(Describer<Soldier>& d) {
        // The third argument is the field's meaning: it is put in parentheses at the end of the
        // field's fault, as in "expected an integer, got text "high" (1 to 5)". It is wording for
        // the reader of the fault and compares nothing itself.
        d.called("a soldier").required("name", &Soldier::name, "unique in the garrison").field("rank", &Soldier::rank, "1 to 5");
    }
};

// The fields cover different ways of reading: a required text, a number with a default, a list of
// nested records, an optional without a meaning and a raw JSON value. Their order in describe() is
// the order in which faults list them, "name, lives, soldiers, banner, motto", so a field added or
// moved changes the expected texts below.
struct Garrison {
    std::string name;
    float lives = 100;
    std::vector<Soldier> soldiers;
    std::optional<std::string> banner;
    Json motto;
    static void describe(Describer<Garrison>& d) {
        d.called("a garrison")
            .required("name", &Garrison::name, "the garrison's name")
            .field("lives", &Garrison::lives, "remaining strength")
            .field("soldiers", &Garrison::soldiers, "who holds it")
            .field("banner", &Garrison::banner)
            .field("motto", &Garrison::motto, "any value")
            .check([](const Garrison& g, const RecordCheck& c) {
                // Naming the field gives the fault both its path and its meaning: -1 ends up as
                // "/garrison/lives: must not be below 0 (remaining strength)". Zero passes.
                if (g.lives < 0) c.fault("lives", "must not be below 0");
                // The optional is tested before it is dereferenced, so a garrison without a banner
                // passes. As banner was described without a meaning, its fault ends without
                // parentheses.
                if (g.banner && g.banner->empty()) c.fault("banner", "an empty banner flies nothing");
                // An empty field name puts the fault on the record itself, at "/garrison", with no
                // meaning added. Three soldiers pass, four do not.
                if (g.soldiers.size() > 3) c.fault("", "a garrison holds at most 3 soldiers");
                // Each soldier is compared with those before it, so the fault lands on the later
                // of two equal names: for "a", "a" it is i = 1, k = 0 and the path
                // /garrison/soldiers/1/name. Three equal names would give three faults, one for i
                // = 1 and two for i = 2. faultAt takes the whole path, built from the record's
                // own, and the expected text carries no meaning.
                for (size_t i = 0; i < g.soldiers.size(); ++i)
                    for (size_t k = 0; k < i; ++k)
                        if (g.soldiers[k].name == g.soldiers[i].name)
                            c.faultAt(jsonPointer(jsonPointer(jsonPointer(c.path(), "soldiers"), i), "name"),
                                      "a second soldier named \"" + g.soldiers[i].name + "\"");
            });
    }
};

// Parses the text and reads it into g, gathering the faults of both steps in one list. When
// parsing gives no value it returns early and g stays as the caller passed it.
std::vector<DataFault> readGarrison(const std::string& text, Garrison& g) {
    std::vector<DataFault> faults;
    auto j = Assets::parseText(text, "garrison.json", faults);
    if (!j) return faults;
    ReadContext ctx;
    ctx.file = "garrison.json";
    // The context holds a pointer to the local list, so the reader's faults are added behind those
    // of the parser and the list must live as long as the context is used.
    ctx.faults = &faults;
    bool ok = Codec<Garrison>::read(g, *j, ctx, "/garrison");
    // Holds for each text read through here, good or bad: true must mean no faults and false at
    // least one. It is an EXPECT because the ASSERT macros of GoogleTest return without a value
    // and cannot stand in a function that returns one.
    EXPECT_EQ(ok, faults.empty()) << "the reader's answer agrees with its faults for " << text;
    return faults;
}

struct RecordRow {
    const char* why;
    std::string text;
    std::string fault;  // the only fault, whole: "path: message"
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RecordRow. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const RecordRow& r, std::ostream* os) { *os << r.why; }

class RecordFault : public ::testing::TestWithParam<RecordRow> {};

TEST_P(RecordFault, IsTheOnlyFaultWithItsPathAndTheFieldsMeaning) {
    Garrison g;
    auto faults = readGarrison(GetParam().text, g);
    // Stops the test before faults[0] is touched on an empty list, and also refuses a second fault
    // beside the expected one.
    ASSERT_EQ(faults.size(), 1u) << allText(faults);
    EXPECT_EQ(faults[0].text(), "garrison.json: " + GetParam().fault);
}

// Each row must break exactly one rule. The row with four soldiers therefore gives them different
// names, or the check for equal names would add faults. In the last row lives is -1 as well, yet
// only the missing name is reported, because the record's check does not run after a field has
// failed.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordFault,
    ::testing::Values(
        RecordRow{"text where a number goes", R"({"name": "North", "lives": "lots"})",
                  "/garrison/lives: expected a number, got text \"lots\" (remaining strength)"},
        RecordRow{"a required field missing", R"({"lives": 3})", "/garrison/name: missing: \"name\" is needed (the garrison's name)"},
        RecordRow{"a check on one field", R"({"name": "N", "lives": -1})", "/garrison/lives: must not be below 0 (remaining strength)"},
        RecordRow{"a check on the whole record", R"({"name": "N", "soldiers": [{"name": "a"}, {"name": "b"}, {"name": "c"}, {"name": "d"}]})",
                  "/garrison: a garrison holds at most 3 soldiers"},
        RecordRow{"a check naming an entry further down", R"({"name": "N", "soldiers": [{"name": "a"}, {"name": "a"}]})",
                  "/garrison/soldiers/1/name: a second soldier named \"a\""},
        RecordRow{"a field without a meaning", R"({"name": "N", "banner": 3})", "/garrison/banner: expected a text, got number 3"},
        RecordRow{"a check on a field without a meaning", R"({"name": "N", "banner": ""})",
                  "/garrison/banner: an empty banner flies nothing"},
        RecordRow{"an unknown key lists what the record has", R"({"name": "N", "moat": true})",
                  "/garrison/moat: unknown key \"moat\" (a garrison has name, lives, soldiers, banner, motto)"},
        RecordRow{"not an object", R"([1, 2])", "/garrison: expected a garrison (name, lives, soldiers, banner, motto), got a list of 2"},
        RecordRow{"a fault in a nested record carries the nested field's meaning", R"({"name": "N", "soldiers": [{"name": "a", "rank": "high"}]})",
                  "/garrison/soldiers/0/rank: expected an integer, got text \"high\" (1 to 5)"},
        RecordRow{"a nested record's required field", R"({"name": "N", "soldiers": [{"rank": 2}]})",
                  "/garrison/soldiers/0/name: missing: \"name\" is needed (unique in the garrison)"},
        RecordRow{"the check waits for the fields: a bad field hides no rule but runs none", R"({"lives": -1})",
                  "/garrison/name: missing: \"name\" is needed (the garrison's name)"}));

TEST(Records, OptionalFieldsTellAbsenceFromAValueAndRawValuesPassThrough) {
    Garrison g;
    ASSERT_EQ(allText(readGarrison(R"({"name": "N"})", g)), "");
    EXPECT_FALSE(g.banner.has_value());
    EXPECT_TRUE(g.motto.is_null());
    // Read into the same garrison as before, so banner and motto go from absent and null to the
    // values given here.
    ASSERT_EQ(allText(readGarrison(R"({"name": "N", "banner": "Red", "motto": {"hold": [1, "fast"]}, "soldiers": [{"name": "a", "rank": 4}]})", g)),
              "");
    EXPECT_EQ(g.banner, std::optional<std::string>("Red"));
    EXPECT_EQ(g.motto, Json::parse(R"({"hold": [1, "fast"]})"));
    ASSERT_EQ(g.soldiers.size(), 1u);
    // 4 differs from the default of 1, which shows that the value came from the data.
    EXPECT_EQ(g.soldiers[0].rank, 4);
}

// ---------------------------------------------------------------------------------------------
// The loader's object header

struct HeaderRow {
    const char* why;
    std::string objects;  // the scene's "objects" list
    // Relative to the asset folder; an empty text stands for the bad scene.
    std::string file;     // the file of the fault: "scenes/bad.json" unless a template's
    std::string fault;    // "path: message", whole
};
void PrintTo(const HeaderRow& r, std::ostream* os) { *os << r.why; }

class HeaderFault : public ::testing::TestWithParam<HeaderRow> {};

// Loads a good scene first and then the faulty one into the same world, so that leftovers of the
// faulty file show as a change in the object count. The expected fault must match in full but may
// be one of several, unlike in RecordFault.
TEST_P(HeaderFault, IsNamedWithItsPathAndNothingOfTheFileStays) {
    kindOf<test::Probe>();
    const HeaderRow& row = GetParam();
    TempAssets assets;
    // The row's text is pasted in unquoted, so it must be a complete JSON value. It need not be a
    // list of valid objects.
    assets.write("scenes/bad.json", R"({"objects": )" + row.objects + "}");
    assets.write("scenes/good.json", R"({"objects": [{"name": "Stays"}]})");
    assets.write("templates/unit.json", R"({"name": "Unit", "tag": "Enemy"})");
    // The template names itself as its child. It matters only to the row that asks for "loop";
    // "ghost" is left unwritten on purpose for the row about a template that does not exist.
    assets.write("templates/loop.json", R"({"name": "Loop", "children": [{"template": "loop"}]})");
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    // An assertion, since without "Stays" in the world the two checks at the end would prove
    // nothing about objects that were there before.
    ASSERT_TRUE(game.scenes().loadNow("good"));
    size_t before = game.world().objectCount();

    // Goes to the assets directly instead of through scenes(), because the list of faults is
    // needed here and loadNow answers only whether it worked.
    auto faults = game.assets().loadScene("bad", game.world());
    std::string file = assets.dir() + "/" + (row.file.empty() ? "scenes/bad.json" : row.file);
    std::string want = file + ": " + row.fault;
    bool found = std::any_of(faults.begin(), faults.end(), [&](const DataFault& f) { return f.text() == want; });
    EXPECT_TRUE(found) << row.why << "\nwanted " << want << "\ngot:\n" << allText(faults);
    EXPECT_EQ(game.world().objectCount(), before) << row.why << ": nothing of a faulty file stays";
    // The count alone would also match if one object had been swapped for another, so the earlier
    // object is looked up by name too.
    EXPECT_NE(game.world().find("Stays"), nullptr);
}

// The texts are compared whole, so a new header field or a reworded meaning has to be carried into
// these rows. A fault inside a list names the entry, as in /objects/0/scale/1, and then has no
// meaning behind it. 1e39 is valid JSON but beyond the largest float, about 3.4e38, hence the
// range fault.
INSTANTIATE_TEST_SUITE_P(
    Loader, HeaderFault,
    ::testing::Values(
        HeaderRow{"not an object", R"([{"name": "A"}, 3])", "", "/objects/1: expected an object description, got number 3"},
        HeaderRow{"an unknown key", R"([{"name": "A", "colour": [1, 0, 0]}])", "",
                  "/objects/0/colour: unknown key \"colour\" (an object has name, tag, active, position, rotation, scale, "
                  "components, children, template, keep, layout)"},
        HeaderRow{"no name and no template", R"([{"tag": "Enemy"}])", "", "/objects/0: an object needs a \"name\""},
        HeaderRow{"an empty name", R"([{"name": ""}])", "",
                  "/objects/0/name: an object name must not be empty (the object's name; a template copy keeps the template's "
                  "without one)"},
        HeaderRow{"a name that is not a text", R"([{"name": 7}])", "",
                  "/objects/0/name: expected a text, got number 7 (the object's name; a template copy keeps the template's "
                  "without one)"},
        HeaderRow{"a tag that is not a text", R"([{"name": "A", "tag": 1}])", "",
                  "/objects/0/tag: expected a text, got number 1 (the label code finds objects by)"},
        HeaderRow{"active that is not true or false", R"([{"name": "A", "active": "yes"}])", "",
                  "/objects/0/active: expected true or false, got text \"yes\" (false: the object and its children sleep)"},
        HeaderRow{"a position of two numbers", R"([{"name": "A", "position": [1, 2]}])", "",
                  "/objects/0/position: expected a list of 3 numbers, got a list of 2 (position [x, y, z] from the parent, "
                  "world units)"},
        HeaderRow{"a scale that is neither a number nor a list", R"([{"name": "A", "scale": "big"}])", "",
                  "/objects/0/scale: expected a number or a list of 3 numbers, got text \"big\" (size from the parent: one "
                  "factor or [x, y, z])"},
        HeaderRow{"a scale list with a text in it", R"([{"name": "A", "scale": [1, "x", 1]}])", "",
                  "/objects/0/scale/1: expected a number, got text \"x\""},
        HeaderRow{"a scale too large for a float", R"([{"name": "A", "scale": 1e39}])", "",
                  "/objects/0/scale: number out of range for a float: 1e+39 (size from the parent: one factor or [x, y, z])"},
        HeaderRow{"components that are not a list", R"([{"name": "A", "components": {"kind": "Probe"}}])", "",
                  "/objects/0/components: expected a list of components, got an object (the object's components)"},
        HeaderRow{"children that are not a list", R"([{"name": "A", "children": "B"}])", "",
                  "/objects/0/children: expected a list of objects, got text \"B\" (the objects below this one)"},
        HeaderRow{"a fault deep in the tree after objects were built", R"([{"name": "A"}, {"name": "B", "children": [{"name": "C"}, {"name": ""}]}])",
                  "",
                  "/objects/1/children/1/name: an object name must not be empty (the object's name; a template copy keeps the "
                  "template's without one)"},
        HeaderRow{"keep below a root", R"([{"name": "A", "children": [{"name": "B", "keep": true}]}])", "",
                  "/objects/0/children/0/keep: only root objects can be kept across scene loads (stays when another scene "
                  "loads (root objects only))"},
        HeaderRow{"a null template", R"([{"name": "A", "template": null}])", "",
                  "/objects/0/template: expected a template name (the template this object is a copy of)"},
        HeaderRow{"a template that is not a text", R"([{"template": 3}])", "",
                  "/objects/0/template: expected a template name or null, got number 3 (the template this object is a copy of)"},
        HeaderRow{"a template that does not exist", R"([{"template": "ghost"}])", "",
                  "/objects/0/template: no template \"ghost\" (looked for templates/ghost.json) (the template this object is a "
                  "copy of)"},
        HeaderRow{"a template that copies itself", R"([{"template": "loop"}])", "templates/loop.json",
                  "/children/0/template: template \"loop\" refers to itself while it loads (the template this object is a copy "
                  "of)"}));

TEST(LoaderHeader, AFaultyValueStillBuildsTheObjectSoThatFaultsBelowItShowInOneCheck) {
    // A designer with several mistakes in one tree sees all of them in one --check-assets run:
    // a bad tag, place or flag is reported and the object is built all the same (without that
    // value), while a fault in what the object is (its name, its template) builds nothing of it.
    kindOf<test::Probe>();
    TempAssets assets;
    assets.write("scenes/bad.json", R"({"objects": [
        {"name": "A", "tag": 1, "position": [1, 2], "children": [{"name": ""}, {"name": "C", "components": [{"kind": "Nope"}]}]},
        {"keep": "yes", "children": [{"name": ""}]},
        {"name": "D", "components": {"kind": "Probe"}, "children": [{"name": "E", "active": 0}, {"template": "ghost"}]}]})");
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    auto faults = game.assets().checkScene("bad");
    std::vector<std::string> paths;
    for (auto& f : faults) paths.push_back(f.path);
    // The order is compared too: position comes before tag although the file has them the other
    // way round. The second object has no name or template, so after its bad "keep" it is reported
    // at /objects/1 and the empty name of its child never appears. The third is still built
    // despite its components, so both of its children are reported.
    EXPECT_EQ(paths, (std::vector<std::string>{"/objects/0/position", "/objects/0/tag", "/objects/0/children/0/name",
                                               "/objects/0/children/1/components/0/kind", "/objects/1/keep", "/objects/1",
                                               "/objects/2/components", "/objects/2/children/0/active",
                                               "/objects/2/children/1/template"}))
        << allText(faults);
    EXPECT_FALSE(game.scenes().loadNow("bad"));
    // Zero here, not an earlier count, because no other scene was loaded into this game.
    EXPECT_EQ(game.world().objectCount(), 0u) << "nothing of a faulty file stays";
}

TEST(LoaderHeader, TemplateCopiesKeepWhatTheHeaderLeavesOutAndTakeWhatItSays) {
    kindOf<test::Probe>();
    TempAssets assets;
    assets.write("templates/unit.json",
                 R"({"name": "Unit", "tag": "Enemy", "active": false, "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": 2})");
    // The first copy says nothing of its own and must equal the template. The second replaces
    // name, tag, active and scale but leaves position and rotation to the template.
    assets.write("scenes/copies.json", R"({"objects": [
        {"template": "unit"},
        {"template": "unit", "name": "Other", "tag": "Friend", "active": true, "scale": [1, 2, 3], "keep": true}]})");
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    // The streamed part is evaluated only on failure, so the scene is checked a second time just
    // to print its faults.
    ASSERT_TRUE(game.scenes().loadNow("copies")) << allText(game.assets().checkScene("copies"));

    // Found among all objects: the template's copy sleeps.
    auto named = [&](std::string_view name) -> SceneObject* {
        // Searches afresh on each call and returns the first match, so it can be used again after
        // the scene has changed, when a pointer fetched earlier may no longer be valid.
        for (SceneObject* x : game.world().allObjects())
            if (x->name() == name) return x;
        return nullptr;
    };
    SceneObject* plain = named("Unit");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->tag(), "Enemy");
    EXPECT_FALSE(plain->activeSelf());
    EXPECT_EQ(plain->localPosition(), Vec3(1, 2, 3));
    Quat turn = plain->localRotation(), want = Quat::euler(0, 90, 0);
    // A quaternion and its negative are the same rotation, so the absolute value of the dot
    // product is compared. For two unit quaternions it is 1 exactly when the rotations agree.
    EXPECT_NEAR(std::abs(turn.x * want.x + turn.y * want.y + turn.z * want.z + turn.w * want.w), 1.0f, 1e-6f);
    // The single factor 2 in the template applies to all three axes.
    EXPECT_EQ(plain->localScale(), Vec3(2, 2, 2));

    SceneObject* other = named("Other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->tag(), "Friend");
    EXPECT_TRUE(other->activeSelf());
    EXPECT_EQ(other->localPosition(), Vec3(1, 2, 3)) << "left out: the template's";
    EXPECT_EQ(other->localScale(), Vec3(1, 2, 3));

    // Only the kept root stays when the next scene loads.
    assets.write("scenes/next.json", R"({"objects": [{"name": "Next"}]})");
    ASSERT_TRUE(game.scenes().loadNow("next"));
    EXPECT_NE(named("Other"), nullptr);
    EXPECT_EQ(named("Unit"), nullptr);
}

// The chain is scene, outer, inner, and then a template that does not exist. The innermost fault
// is expected first and the scene's own reference last. No Game is needed, as checkScene works on
// the assets alone.
TEST(LoaderHeader, AFaultyTemplateIsReportedInItsOwnWordsOnceThroughAChainOfTemplates) {
    kindOf<test::Probe>();
    TempAssets assets;
    assets.write("templates/outer.json", R"({"template": "inner"})");
    assets.write("templates/inner.json", R"({"template": "missing"})");
    assets.write("scenes/uses.json", R"({"objects": [{"template": "outer"}]})");
    Assets a(assets.dir());
    auto faults = a.checkScene("uses");
    // Must hold before front() and back() are used, which are undefined on an empty vector.
    ASSERT_FALSE(faults.empty());
    const std::string meaning = "(the template this object is a copy of)";
    // The path is /template without an /objects prefix, because a template file is itself the
    // object description.
    EXPECT_EQ(faults.front().text(), assets.dir() + "/templates/inner.json: /template: no template \"missing\" (looked for "
                                                    "templates/missing.json) " + meaning);
    // Each file's fault at the reference carries the meaning once; a template's faults passed on
    // with the reference to it keep their words.
    for (auto& f : faults) {
        EXPECT_TRUE(f.message.ends_with(meaning)) << f.text();
        // Catches a meaning added again on the way up through outer and the scene, which would
        // leave it twice in a row at the end.
        EXPECT_EQ(f.message.find(meaning + " " + meaning), std::string::npos) << f.text();
    }
    EXPECT_EQ(faults.back().path, "/objects/0/template");
    EXPECT_NE(faults.back().file.find("scenes/uses.json"), std::string::npos);
}

} // namespace
} // namespace cb
