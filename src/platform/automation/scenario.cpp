#include "platform/automation/scenario.h"

#include "platform/world/camera.h"
#include "platform/core/game.h"

#include <cmath>

namespace cb {

namespace {

Json prefsJson(const Prefs& prefs) {
    Json out = Json::object();
    for (auto& [k, v] : prefs.values()) {
        std::visit([&](auto& x) { out[k] = x; }, v);
    }
    return out;
}

std::optional<Vec2> readPoint2(const Json& j) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) return std::nullopt;
    double x = j[0].get<double>(), y = j[1].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return Vec2{static_cast<float>(x), static_cast<float>(y)};
}

std::optional<Vec3> readPoint3(const Json& j) {
    if (!j.is_array() || j.size() != 3) return std::nullopt;
    float v[3];
    for (int i = 0; i < 3; ++i) {
        if (!j[i].is_number() || !std::isfinite(j[i].get<double>())) return std::nullopt;
        v[i] = static_cast<float>(j[i].get<double>());
    }
    return Vec3{v[0], v[1], v[2]};
}

// Checks the shape of one step; empty when it is well formed.
std::string checkStep(const Json& s) {
    if (!s.is_object() || s.size() != 1) return "a step is an object with exactly one key";
    const std::string& k = s.begin().key();
    const Json& v = s.begin().value();
    if (k == "frames") {
        if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 10'000'000) return "\"frames\" takes a whole number from 0 to 10000000";
    } else if (k == "seconds") {
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0 || v.get<double>() > 1e6) return "\"seconds\" takes a number from 0 to 1000000";
    } else if (k == "tap" || k == "rightTap") {
        if (!readPoint2(v)) return "\"" + k + "\" takes a screen point [x, y]";
    } else if (k == "tapWorld" || k == "rightTapWorld") {
        if (!readPoint3(v)) return "\"" + k + "\" takes a world point [x, y, z]";
    } else if (k == "drag") {
        if (!v.is_object() || !v.contains("from") || !v.contains("to") || !readPoint2(v["from"]) || !readPoint2(v["to"]))
            return "\"drag\" takes {\"from\": [x, y], \"to\": [x, y], \"frames\": N}";
        if (v.contains("frames") && (!v["frames"].is_number_integer() || v["frames"].get<int64_t>() < 1 || v["frames"].get<int64_t>() > 100000))
            return "\"drag\" frames must be a whole number from 1 to 100000";
        for (auto it = v.begin(); it != v.end(); ++it)
            if (it.key() != "from" && it.key() != "to" && it.key() != "frames") return "\"drag\" has an unknown key \"" + it.key() + "\"";
    } else if (k == "key" || k == "keyDown" || k == "keyUp") {
        if (!v.is_string() || v.get<std::string>().empty()) return "\"" + k + "\" takes a key name";
    } else if (k == "invoke") {
        if (!v.is_object() || !v.contains("object") || !v["object"].is_string() || !v.contains("component") ||
            !v["component"].is_string() || !v.contains("operation") || !v["operation"].is_string())
            return "\"invoke\" takes {\"object\", \"component\", \"operation\"[, \"arg\"]}";
        for (auto it = v.begin(); it != v.end(); ++it)
            if (it.key() != "object" && it.key() != "component" && it.key() != "operation" && it.key() != "arg")
                return "\"invoke\" has an unknown key \"" + it.key() + "\"";
    } else if (k == "pref") {
        if (!v.is_object() || !v.contains("key") || !v["key"].is_string() || v.size() != 2)
            return "\"pref\" takes {\"key\": K, \"int\" | \"float\" | \"string\": V}";
        bool ok = (v.contains("int") && v["int"].is_number_integer() && v["int"].get<int64_t>() >= INT32_MIN && v["int"].get<int64_t>() <= INT32_MAX) ||
                  (v.contains("float") && v["float"].is_number() && std::isfinite(v["float"].get<double>())) ||
                  (v.contains("string") && v["string"].is_string());
        if (!ok) return "\"pref\" takes {\"key\": K, \"int\" | \"float\" | \"string\": V} with a value of that type";
    } else if (k == "screen") {
        if (!v.is_array() || v.size() != 2 || !v[0].is_number_integer() || !v[1].is_number_integer() || v[0].get<int64_t>() < 1 ||
            v[1].get<int64_t>() < 1 || v[0].get<int64_t>() > 16384 || v[1].get<int64_t>() > 16384)
            return "\"screen\" takes [width, height] in pixels";
    } else if (k == "dump") {
        if (!v.is_string()) return "\"dump\" takes a label text";
    } else if (k == "expect") {
        if (!v.is_object()) return "\"expect\" takes an object";
        bool ok = (v.contains("object") && v["object"].is_string() &&
                   (v.contains("exists") || v.contains("active") || (v.contains("component") && v.contains("field") && v.contains("equals")))) ||
                  (v.contains("pref") && v["pref"].is_string() && v.contains("equals")) || (v.contains("log") && v["log"].is_string()) ||
                  (v.contains("classWide") && v["classWide"].is_string() && v.contains("field") && v.contains("equals")) ||
                  (v.contains("timeScale") && v["timeScale"].is_number());
        if (!ok)
            return "\"expect\" takes {object, exists}, {object, active}, {object, component, field, equals}, {pref, equals}, "
                   "{classWide, field, equals}, {timeScale} or {log}";
    } else {
        return "unknown step \"" + k + "\"";
    }
    return {};
}

bool jsonNear(const Json& a, const Json& b, double tolerance) {
    if (a.is_number() && b.is_number()) return std::abs(a.get<double>() - b.get<double>()) <= tolerance;
    if (a.is_array() && b.is_array() && a.size() == b.size()) {
        for (size_t i = 0; i < a.size(); ++i)
            if (!jsonNear(a[i], b[i], tolerance)) return false;
        return true;
    }
    return a == b;
}
} // namespace

Json dumpState(Game& game, const std::string& label) {
    Game::Scope scope(game);
    Json d = Json::object();
    d["label"] = label;
    d["frame"] = game.clock().frameCount();
    d["time"] = game.clock().time();
    d["timeScale"] = game.clock().timeScale();
    d["scene"] = game.scenes().activeName();
    Json objects = Json::array();
    for (SceneObject* o : game.world().allObjects()) {
        Json jo = Json::object();
        jo["path"] = o->path();
        jo["name"] = o->name();
        jo["tag"] = o->tag();
        jo["active"] = o->activeInHierarchy();
        Vec3 p = o->position();
        jo["position"] = Codec<Vec3>::write(p);
        Json comps = Json::array();
        for (auto& c : o->components()) {
            Json jc = Json::object();
            jc["kind"] = c->kind().name;
            jc["enabled"] = c->enabled();
            jc["fields"] = describedFields(*c);
            comps.push_back(std::move(jc));
        }
        jo["components"] = std::move(comps);
        objects.push_back(std::move(jo));
    }
    d["objects"] = std::move(objects);
    d["classWide"] = game.classWide().dump();
    d["prefs"] = prefsJson(game.prefs());
    d["log"] = game.log().takeRecent();
    return d;
}

std::optional<Scenario> Scenario::fromFile(const std::string& file, std::string& error) {
    std::vector<DataFault> faults;
    auto j = Assets::parseFile(file, faults);
    if (!j) {
        error = "scenario " + faults.front().text();
        return std::nullopt;
    }
    return fromJson(*j, file, error);
}

std::optional<Scenario> Scenario::fromJson(const Json& j, const std::string& name, std::string& error) {
    if (!j.is_object() || !j.contains("steps") || !j["steps"].is_array()) {
        error = "scenario " + name + ": expected {\"steps\": [...]}";
        return std::nullopt;
    }
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "steps" && it.key() != "description" && it.key() != "scene" && it.key() != "prefs") {
            error = "scenario " + name + ": /" + it.key() + ": unknown key (a scenario has scene, prefs, steps, description)";
            return std::nullopt;
        }
    Scenario s;
    s.name_ = name;
    if (j.contains("scene")) {
        if (!j["scene"].is_string() || j["scene"].get<std::string>().empty()) {
            error = "scenario " + name + ": /scene: expected a scene name";
            return std::nullopt;
        }
        s.scene_ = j["scene"].get<std::string>();
    }
    if (j.contains("prefs")) {
        const Json& p = j["prefs"];
        if (!p.is_object()) {
            error = "scenario " + name + ": /prefs: expected an object of keys and values";
            return std::nullopt;
        }
        for (auto it = p.begin(); it != p.end(); ++it) {
            const Json& v = it.value();
            bool ok = v.is_string() || (v.is_number_integer() && v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX) ||
                      (v.is_number_float() && std::isfinite(v.get<double>()));
            if (!ok) {
                error = "scenario " + name + ": /prefs/" + it.key() + ": expected a text, an int32 or a finite number";
                return std::nullopt;
            }
        }
        s.prefs_ = p;
    }
    const Json& steps = j["steps"];
    for (size_t i = 0; i < steps.size(); ++i) {
        std::string problem = checkStep(steps[i]);
        if (!problem.empty()) {
            error = "scenario " + name + ": /steps/" + std::to_string(i) + ": " + problem;
            return std::nullopt;
        }
        s.steps_.push_back(steps[i]);
    }
    return s;
}

void Scenario::applyPrefs(Prefs& prefs) const {
    for (auto it = prefs_.begin(); it != prefs_.end(); ++it) {
        const Json& v = it.value();
        if (v.is_string()) prefs.setString(it.key(), v.get<std::string>());
        else if (v.is_number_integer()) prefs.setInt(it.key(), static_cast<int32_t>(v.get<int64_t>()));
        else prefs.setFloat(it.key(), static_cast<float>(v.get<double>()));
    }
    prefs.commit();
}

ScenarioRunner::ScenarioRunner(Game& game, float frameSeconds, std::ostream& dumpOut)
    : game_(game), dt_(frameSeconds), out_(dumpOut) {
    game_.setInputSource(&input_);
}

void ScenarioRunner::runFrames(int n) {
    for (int i = 0; i < n && !game_.quitRequested(); ++i) game_.frame(dt_);
}

void ScenarioRunner::dump(const std::string& label) { out_ << dumpState(game_, label).dump() << '\n' << std::flush; }

SceneObject* ScenarioRunner::findObject(const std::string& nameOrPath) const {
    return game_.world().find(nameOrPath);
}

bool ScenarioRunner::run(const Scenario& scenario) {
    for (size_t i = 0; i < scenario.steps().size(); ++i) {
        std::string where = "scenario " + scenario.name() + ": /steps/" + std::to_string(i);
        if (!step(scenario.steps()[i], i, where)) return false;
    }
    return true;
}

void ScenarioRunner::tapAt(Vec2 p, int button) {
    input_.queue([p, button](Input& in) {
        in.moveMouse(p);
        in.pressMouse(button);
    });
    runFrames(1);
    input_.queue([button](Input& in) { in.releaseMouse(button); });
    runFrames(1);
}

bool ScenarioRunner::tapWorld(Vec3 p, int button) {
    Camera* camera = Camera::mainOf(game_);
    Vec3 s = camera ? camera->worldToScreenPoint(p) : Vec3{};
    if (!camera || s.z <= 0) return false;
    tapAt({s.x, s.y}, button);
    return true;
}

bool ScenarioRunner::step(const Json& s, size_t, const std::string& where) {
    const std::string& k = s.begin().key();
    const Json& v = s.begin().value();
    Game::Scope scope(game_);
    if (k == "frames") {
        runFrames(static_cast<int>(v.get<int64_t>()));
    } else if (k == "seconds") {
        int n = static_cast<int>(std::ceil(v.get<double>() / dt_ - 1e-9));
        runFrames(n);
    } else if (k == "tap" || k == "rightTap") {
        tapAt(*readPoint2(v), k == "tap" ? 0 : 1);
    } else if (k == "tapWorld" || k == "rightTapWorld") {
        if (!tapWorld(*readPoint3(v), k == "tapWorld" ? 0 : 1)) {
            error_ = where + ": no main camera sees the world point " + v.dump();
            return false;
        }
    } else if (k == "drag") {
        Vec2 from = *readPoint2(v["from"]), to = *readPoint2(v["to"]);
        int frames = v.contains("frames") ? static_cast<int>(v["frames"].get<int64_t>()) : 10;
        input_.queue([from](Input& in) {
            in.moveMouse(from);
            in.pressMouse(0);
        });
        runFrames(1);
        for (int i = 1; i <= frames; ++i) {
            float t = static_cast<float>(i) / static_cast<float>(frames);
            Vec2 p = from + (to - from) * t;
            input_.queue([p](Input& in) { in.moveMouse(p); });
            runFrames(1);
        }
        input_.queue([](Input& in) { in.releaseMouse(0); });
        runFrames(1);
    } else if (k == "key") {
        std::string name = v.get<std::string>();
        input_.queue([name](Input& in) { in.pressKey(name); });
        runFrames(1);
        input_.queue([name](Input& in) { in.releaseKey(name); });
        runFrames(1);
    } else if (k == "keyDown" || k == "keyUp") {
        std::string name = v.get<std::string>();
        bool down = k == "keyDown";
        input_.queue([name, down](Input& in) { down ? in.pressKey(name) : in.releaseKey(name); });
        runFrames(1);
    } else if (k == "invoke") {
        std::string objectName = v["object"].get<std::string>();
        SceneObject* o = findObject(objectName);
        if (!o) {
            error_ = where + ": no active object \"" + objectName + "\"";
            return false;
        }
        const ComponentKind* kind = findKind(v["component"].get<std::string>());
        Component* c = kind ? o->getComponent(*kind) : nullptr;
        if (!c) {
            error_ = where + ": object \"" + objectName + "\" has no " + v["component"].get<std::string>() + " component";
            return false;
        }
        std::string problem = invokeOperation(*c, v["operation"].get<std::string>(), v.value("arg", Json()));
        if (!problem.empty()) {
            error_ = where + ": " + problem;
            return false;
        }
    } else if (k == "pref") {
        std::string key = v["key"].get<std::string>();
        if (v.contains("int")) game_.prefs().setInt(key, static_cast<int32_t>(v["int"].get<int64_t>()));
        else if (v.contains("float")) game_.prefs().setFloat(key, static_cast<float>(v["float"].get<double>()));
        else game_.prefs().setString(key, v["string"].get<std::string>());
        game_.prefs().commit();
    } else if (k == "screen") {
        game_.screen().width = static_cast<int>(v[0].get<int64_t>());
        game_.screen().height = static_cast<int>(v[1].get<int64_t>());
    } else if (k == "dump") {
        dump(v.get<std::string>());
    } else if (k == "expect") {
        return expect(v, where);
    }
    return true;
}

bool ScenarioRunner::expect(const Json& e, const std::string& where) {
    auto fail = [&](const std::string& what) {
        error_ = where + ": expectation failed: " + what;
        return false;
    };
    if (e.contains("log")) {
        std::string text = e["log"].get<std::string>();
        for (auto& line : game_.log().all())
            if (line.find(text) != std::string::npos) return true;
        return fail("no log line contains \"" + text + "\"");
    }
    if (e.contains("timeScale")) {
        double want = e["timeScale"].get<double>();
        if (std::abs(game_.clock().timeScale() - want) > 1e-6)
            return fail("the clock scale is " + std::to_string(game_.clock().timeScale()) + ", expected " + e["timeScale"].dump());
        return true;
    }
    if (e.contains("classWide")) {
        std::string owner = e["classWide"].get<std::string>(), field = e["field"].get<std::string>();
        Json all = game_.classWide().dump();
        if (!all.contains(owner) || !all[owner].contains(field)) return fail("no class-wide value " + owner + "." + field);
        if (!jsonNear(all[owner][field], e["equals"], e.value("near", 0.0)))
            return fail(owner + "." + field + " is " + all[owner][field].dump() + ", expected " + e["equals"].dump());
        return true;
    }
    if (e.contains("pref")) {
        std::string key = e["pref"].get<std::string>();
        auto v = game_.prefs().get(key);
        Json actual = nullptr;
        if (v) std::visit([&](auto& x) { actual = x; }, *v);
        if (!jsonNear(actual, e["equals"], e.value("near", 0.0))) return fail("pref \"" + key + "\" is " + actual.dump() + ", expected " + e["equals"].dump());
        return true;
    }
    std::string path = e["object"].get<std::string>();
    SceneObject* o = nullptr;
    for (SceneObject* x : game_.world().allObjects())
        if (x->path() == path || (path.find('/') == std::string::npos && x->name() == path && x->activeInHierarchy())) {
            o = x;
            break;
        }
    if (!o && path.find('/') == std::string::npos)
        for (SceneObject* x : game_.world().allObjects())
            if (x->name() == path) {
                o = x;
                break;
            }
    if (e.contains("exists")) {
        bool want = e["exists"].is_boolean() && e["exists"].get<bool>();
        if ((o != nullptr) != want) return fail("object \"" + path + "\" " + (o ? "exists" : "does not exist"));
        return true;
    }
    if (!o) return fail("no object \"" + path + "\"");
    if (e.contains("active")) {
        bool want = e["active"].is_boolean() && e["active"].get<bool>();
        if (o->activeInHierarchy() != want) return fail("object \"" + path + "\" is " + (o->activeInHierarchy() ? "active" : "inactive"));
        return true;
    }
    const ComponentKind* kind = findKind(e["component"].get<std::string>());
    Component* c = kind ? o->getComponent(*kind) : nullptr;
    if (!c) return fail("object \"" + path + "\" has no " + e["component"].get<std::string>() + " component");
    Json fields = describedFields(*c);
    std::string field = e["field"].get<std::string>();
    if (!fields.contains(field)) return fail(c->kind().name + " has no described field \"" + field + "\"");
    if (!jsonNear(fields[field], e["equals"], e.value("near", 0.0)))
        return fail(path + " " + c->kind().name + "." + field + " is " + fields[field].dump() + ", expected " + e["equals"].dump());
    return true;
}

} // namespace cb
