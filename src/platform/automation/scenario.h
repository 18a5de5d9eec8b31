#pragma once
// Headless automation: a scenario of steps run against a real game with scripted input, and the
// state dump (one JSON line per dump).
//
// A scenario file is {"scene": NAME (optional: the scene to start in), "layout": "touch" |
// "desktop" (optional: the layout the game runs in, as --touch says), "prefs": {KEY: VALUE, ...}
// (optional: stored before the scene loads; texts, whole numbers as ints, others as floats),
// "description": TEXT (optional), "steps": [...]}. Each step is an object with one key, the step's
// kind; its value is a single value or an object of named fields. Frames are the run's fixed frame
// time (--dt); screen points are pixels [x, y] with the origin at the bottom-left.
//
//   {"frames": N}                      run N frames (0 to 10000000)
//   {"seconds": S}                     run frames for S seconds of unscaled time (0 to 1000000)
//   {"wallSeconds": S}                 the same, each frame waiting for its frame time of real
//                                      time to pass (a run that meets other processes online)
//   {"tap": [x, y]}, {"rightTap": [x, y]}
//                                      press a mouse button on a screen point, release it a frame
//                                      later (two frames)
//   {"quickTap": [x, y]}               press the primary button on a screen point and release it in
//                                      the same frame (one frame), as a quick click at a low frame
//                                      rate or a quick tap on a touch screen arrives
//   {"tapWorld": [x, y, z]}, {"rightTapWorld": [x, y, z]}
//                                      the same on a world point, through the main camera
//   {"drag": {"from": [x, y], "to": [x, y], "frames": N (default 10, 1 to 100000),
//             "button": B (default 0: primary, 1 right, 2 middle)}}
//                                      press at "from", move to "to" over N frames, release there
//                                      (N + 2 frames)
//   {"scroll": N}                      turn the mouse wheel N notches in one frame (positive: away
//                                      from the player)
//   {"key": NAME}                      press and release a key (two frames)
//   {"keyDown": NAME}, {"keyUp": NAME} press or release a key (one frame). Held keys drive the
//                                      "Horizontal" and "Vertical" axes as on the desktop: arrows
//                                      and WASD (keyAxes in core/input.h)
//   {"click": NAME-OR-PATH}            press and release the primary button (two frames) at the
//                                      centre of an interface element on a screen canvas, or at the
//                                      screen point of the centre of a 3-D object's collider seen
//                                      through the main camera. Fails, running no frame, when the
//                                      object is missing or inactive, when the centre is off the
//                                      screen, when another element is the topmost pointer hit there
//                                      (not the element or one below it), when nothing there takes
//                                      the pointer, or, for a 3-D object, when an interface element
//                                      lies over the point or the first collider along the camera
//                                      ray is another object's
//   {"quickClick": NAME-OR-PATH}       the same click pressed and released in one frame
//   {"hover": NAME-OR-PATH}            move the mouse pointer, no button pressed, to where a click
//                                      on the object would press, with the same checks, and rest
//                                      there for one frame (hover pop-ups show)
//   {"type": {"into": NAME-OR-PATH, "text": T}}
//                                      click the object's InputField unless it has the typing focus
//                                      already, then type T in one frame through the input's typed
//                                      text, as the desktop's text input does (control characters are
//                                      not text: submit with {"key": "return"})
//   {"touch": {"finger": F (default 0, 0 to 9), "phase": "began" | "moved" | "stationary" | "ended",
//              "at": [x, y]}}          one frame of one finger: it touches down, moves, stays or
//                                      lifts there ("at" is needed to touch down and to move; a
//                                      finger that ends without it lifts where it is). A finger that
//                                      is down cannot begin again; one that is not cannot do the rest
//   {"touchTap": {"finger": F (default 0), "at": [x, y]}}
//                                      a finger touches down and lifts a frame later (two frames)
//   {"touchDrag": {"finger": F (default 0), "from": [x, y], "to": [x, y], "frames": N (default 10)}}
//                                      down at "from", moved to "to" over N frames, lifted there
//                                      (N + 2 frames)
//   {"invoke": {"object": NAME, "component": KIND, "operation": NAME, "arg": VALUE (optional)}}
//                                      call a bound operation of an active object's component
//   {"set": {"object": NAME, "component": KIND, "field": NAME, "value": VALUE}}
//                                      write a described field of an active object's component, as
//                                      a data file would (a test's own tuning of a scene value)
//   {"pref": {"key": K, "int" | "float" | "string": V}}
//                                      store a preference (committed at once)
//   {"screen": [width, height]}        resize the screen (1 to 16384 pixels each way) as a player
//                                      resizing the window does: a window run resizes its window,
//                                      both through the game's one resize path, so a phone's shape
//                                      switches to the touch layout and back as at a start
//   {"screenshot": FILE}               write the game as it stands as a PNG where a renderer is
//                                      present (a window run, FrameCapture in core); a headless run
//                                      logs one line that no renderer is present and goes on
//   {"dump": LABEL}                    write a state dump
//   {"expect": {...}}                  check the state; a failed check ends the run with an error:
//       {"object": P, "exists": bool} | {"object": P, "active": bool}
//         (objects of the layout that does not run are not there)
//       | {"object": P, "position": [x, y, z] [, "near": tolerance]} (world position)
//       | {"object": P, "forward": [x, y, z] [, "near": tolerance]} (world direction of its forward axis)
//       | {"object": P, "scale": [x, y, z] [, "near": tolerance]} (its local scale)
//       | {"object": P, "component": K, "field": F, "equals": V [, "near": tolerance]}
//       | {"pref": K, "equals": V [, "near": tolerance]}
//       | {"classWide": OWNER, "field": F, "equals": V [, "near": tolerance]}
//       | {"timeScale": S} | {"log": TEXT} (a line logged since the run began contains TEXT)
//       | {"masterVolume": V [, "near": tolerance]} | {"scene": NAME} (the active scene) | {"sceneLoads": N} (loads that took effect since the game began)
//       | {"device": "links" | "shares" | "quits" | "fullscreen" | "layout", "equals": V} (what the
//         headless device was asked: the links opened, the [subject, text] pairs shared, the number
//         of quits; or whether it fills the screen, true or false; or the layout the game runs,
//         "touch" or "desktop")
//
// NAME-OR-PATH is an object's path from its root ("Canvas/Panel/Start") or its name; an active
// object is taken before an inactive one. Checking a scenario reads every step through the record
// reader (detail::readDescribed): each fault names the step, how its kind is written, and the JSON
// pointer of the faulty value with the field's meaning.

#include "platform/core/assets.h"
#include "platform/core/reflection.h"
#include "platform/core/input.h"
#include "platform/core/prefs.h"

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cb {

class Game;
struct ScenarioStepKind;

// The whole state of a game as one JSON object: label, frame, game time, clock scale, active
// scene, objects (path, name, tag, activity, world position, world rotation as a quaternion
// [x, y, z, w] and as Euler angles in degrees, world scale, components), class-wide values,
// preferences and the log lines since the last dump.
Json dumpState(Game& game, const std::string& label);

// One step as read from a scenario: its kind and its record (of the kind's own type).
struct ScenarioStep {
    const ScenarioStepKind* kind = nullptr;
    std::shared_ptr<const void> record;
};

// The names of every kind of step, as scenario files write them.
std::vector<std::string_view> scenarioStepNames();

class Scenario {
public:
    // Reads and checks a scenario; on a fault returns nullopt and sets `error` to a message
    // naming the file and each faulty step (one line each, then a line per faulty value).
    static std::optional<Scenario> fromFile(const std::string& file, std::string& error);
    static std::optional<Scenario> fromJson(const Json& j, const std::string& name, std::string& error);

    const std::vector<ScenarioStep>& steps() const { return steps_; }
    const std::string& name() const { return name_; }
    // The scene the scenario starts in; empty when the command line decides.
    const std::string& scene() const { return scene_; }
    // The layout the game runs in ("layout": "touch" or "desktop"); empty when the command line
    // decides.
    const std::optional<SceneLayout>& layout() const { return layout_; }
    // Preferences to store before the first scene loads.
    const Json& prefs() const { return prefs_; }
    void applyPrefs(Prefs& prefs) const;

private:
    Json prefs_ = Json::object();
    std::optional<SceneLayout> layout_;
    std::string name_;
    std::string scene_;
    std::vector<ScenarioStep> steps_;
};

// How a tap or click presses: down in one frame and up in the next, or down and up in the same
// frame (a quick click at a low frame rate).
enum class Press { OverTwoFrames, InOneFrame };

class ScenarioRunner {
public:
    // Becomes the game's input source; it stays where it is made (the game keeps its address).
    ScenarioRunner(Game& game, float frameSeconds, std::ostream& dumpOut);
    ScenarioRunner(const ScenarioRunner&) = delete;
    ScenarioRunner& operator=(const ScenarioRunner&) = delete;

    void runFrames(int64_t n);
    // Runs every step; false with `error()` set at the first step that fails.
    bool run(const Scenario& scenario);
    void dump(const std::string& label);
    const std::string& error() const { return error_; }
    ScriptedInput& input() { return input_; }
    Game& game() { return game_; }
    float frameSeconds() const { return dt_; }

    // Presses and releases a mouse button on a screen point (two frames, or one).
    void tapAt(Vec2 p, int button = 0, Press how = Press::OverTwoFrames);
    // The same on a world point through the main camera; false (and no frames) when no main
    // camera sees it.
    bool tapWorld(Vec3 p, int button = 0);
    // The "click" step: empty when the press and release ran, otherwise why the object cannot
    // be clicked (and no frames ran).
    std::string click(const std::string& nameOrPath, Press how = Press::OverTwoFrames);
    // The "hover" step: the pointer moves over the object as for a click and rests there for a
    // frame, no button pressed. Empty when it ran, otherwise why not (and no frame ran).
    std::string hover(const std::string& nameOrPath);
    // The "type" step: empty when the text was typed, otherwise why not.
    std::string typeInto(const std::string& nameOrPath, const std::string& text);
    // One frame of one finger (the "touch" step); `at` may be left out for "stationary" and
    // "ended". Empty when it ran, otherwise why not (and no frame ran).
    std::string touch(int finger, TouchPhase phase, std::optional<Vec2> at);

    // An object by path from its root or by name, an active one first; nullptr when none.
    SceneObject* locate(const std::string& nameOrPath) const;

private:
    // Where a click on the object lands on the screen; empty when it can be clicked there,
    // otherwise why not.
    std::string clickPoint(const std::string& nameOrPath, Vec2& at) const;

    Game& game_;
    float dt_;
    std::ostream& out_;
    ScriptedInput input_;
    std::string error_;
};

} // namespace cb
