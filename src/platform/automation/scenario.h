#pragma once
// Headless automation: a scenario of steps run against a real game with scripted input, and the
// state dump (one JSON line per dump).
//
// A scenario file is {"scene": NAME (optional: the scene to start in), "prefs": {KEY: VALUE, ...}
// (optional: stored before the scene loads; texts, whole numbers as ints, others as floats),
// "steps": [...]} with steps:
//   {"frames": N}                      run N frames
//   {"seconds": S}                     run frames for S seconds of unscaled time
//   {"tap": [x, y]}, {"rightTap": [x, y]}
//                                      press and release a mouse button on a screen point
//   {"tapWorld": [x, y, z]}, {"rightTapWorld": [x, y, z]}
//                                      the same on a world point, through the main camera
//   {"drag": {"from": [x, y], "to": [x, y], "frames": N}}
//   {"key": NAME}, {"keyDown": NAME}, {"keyUp": NAME}
//   {"invoke": {"object": NAME-OR-PATH, "component": KIND, "operation": NAME, "arg": VALUE}}
//   {"pref": {"key": K, "int" | "float" | "string": V}}
//   {"screen": [width, height]}        resize the screen
//   {"dump": LABEL}
//   {"expect": {...}}                  check the state; a failed check ends the run with an error:
//       {"object": P, "exists": bool} | {"object": P, "active": bool}
//       | {"object": P, "component": K, "field": F, "equals": V [, "near": tolerance]}
//       | {"pref": K, "equals": V} | {"classWide": OWNER, "field": F, "equals": V}
//       | {"timeScale": S} | {"log": TEXT} (a line logged since the run began contains TEXT)
// Screen points are pixels with the origin at the bottom-left.

#include "platform/core/reflection.h"
#include "platform/core/input.h"
#include "platform/core/prefs.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cb {

class Game;

// The whole state of a game as one JSON object (see design: label, frame, game time, clock
// scale, active scene, objects, class-wide values, preferences and the log lines since the last
// dump).
Json dumpState(Game& game, const std::string& label);

class Scenario {
public:
    // Reads and checks a scenario; on a fault returns nullopt and sets `error` to a message
    // naming the file and the step.
    static std::optional<Scenario> fromFile(const std::string& file, std::string& error);
    static std::optional<Scenario> fromJson(const Json& j, const std::string& name, std::string& error);

    const std::vector<Json>& steps() const { return steps_; }
    const std::string& name() const { return name_; }
    // The scene the scenario starts in; empty when the command line decides.
    const std::string& scene() const { return scene_; }
    // Preferences to store before the first scene loads.
    const Json& prefs() const { return prefs_; }
    void applyPrefs(Prefs& prefs) const;

private:
    Json prefs_ = Json::object();
    std::string name_;
    std::string scene_;
    std::vector<Json> steps_;
};

class ScenarioRunner {
public:
    // Becomes the game's input source; it stays where it is made (the game keeps its address).
    ScenarioRunner(Game& game, float frameSeconds, std::ostream& dumpOut);
    ScenarioRunner(const ScenarioRunner&) = delete;
    ScenarioRunner& operator=(const ScenarioRunner&) = delete;

    void runFrames(int n);
    // Runs every step; false with `error()` set at the first step that fails.
    bool run(const Scenario& scenario);
    void dump(const std::string& label);
    const std::string& error() const { return error_; }
    ScriptedInput& input() { return input_; }

    // Presses and releases a mouse button on a screen point (two frames).
    void tapAt(Vec2 p, int button = 0);
    // The same on a world point through the main camera; false (and no frames) when no main
    // camera sees it.
    bool tapWorld(Vec3 p, int button = 0);

private:
    bool step(const Json& s, size_t index, const std::string& where);
    bool expect(const Json& e, const std::string& where);
    SceneObject* findObject(const std::string& nameOrPath) const;

    Game& game_;
    float dt_;
    std::ostream& out_;
    ScriptedInput input_;
    std::string error_;
};

} // namespace cb
