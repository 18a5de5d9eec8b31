/*
 * Reads test scenarios from JSON, plays them against a running game and writes its state out as
 * JSON. A static table pairs each step key with a record type, a description that reads and checks
 * the record, and a function that runs it. Scenario::fromJson turns the JSON into kind and record
 * pairs and refuses the whole scenario if one step is faulty, so the step functions rely on the
 * checks having passed. ScenarioRunner::run then runs the steps in order and stops at the first
 * that returns a text, since an empty string means success throughout. Steps act on the game by
 * queueing input and then running frames, so a step that queues nothing and runs no frame takes no
 * game time.
 */
#include "platform/automation/scenario.h"

#include "platform/core/device.h"
#include "platform/core/frame_capture.h"
#include "platform/core/game.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/event_system.h"
#include "platform/world/audio.h"
#include "platform/world/camera.h"
#include "platform/world/physics.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <limits>

namespace cb {

// ---------------------------------------------------------------------------------------------
// The table of step kinds
//
// Every kind of step is one entry: the key that names it, how its value is written (the first line
// of its faults), its record (a plain struct whose description gives each field a meaning, marks
// the fields a step cannot do without and checks ranges and relations), and its runner. A kind of
// single value ({"frames": 10}) reads the step object itself as its record, whose one field is
// named after the kind; any other kind reads its value as the record.

struct ScenarioStepKind {
    // The name and the text below are views, not copies, so what they point at must live as long
    // as the table. The table passes string literals.
    std::string_view name;
    // Put after the key in the message for a record that cannot be read, as in: "frames" takes a
    // whole number of frames.
    std::string_view takes;
    // Decides which JSON the record is read from. When true it is the step object itself, so the
    // description's field must carry the kind's own name; when false it is the value under the
    // key.
    bool singleValue = false;
    Description description;
    // Makes an empty record with its type erased. The shared pointer still destroys it as the type
    // it was made as, so a Scenario can hold records of different types in one list.
    std::shared_ptr<void> (*make)() = nullptr;
    // Empty when the step ran, otherwise what went wrong.
    std::string (*run)(ScenarioRunner& runner, const void* record) = nullptr;
};

namespace {

constexpr int32_t kMaxFrames = 10'000'000;
// The checks of both seconds steps write this limit into their messages as 1000000 by hand, so the
// number and those texts have to change together.
constexpr double kMaxSeconds = 1e6;
constexpr int32_t kMaxMoveFrames = 100'000;  // a drag's movement
constexpr int32_t kMaxScreenSide = 16384;    // pixels
constexpr int32_t kFingers = 10;             // finger ids 0 to 9
constexpr int32_t kDefaultMoveFrames = 10;

enum class Form { Value, Record };

// Builds one table entry from a record type. Run is a template argument rather than a parameter,
// so the lambda that calls it captures nothing and can become the plain function pointer the entry
// stores. The same holds for make.
template <class R, std::string (*Run)(ScenarioRunner&, const R&)>
ScenarioStepKind stepKind(const char* name, std::string_view takes, Form form, void (*describe)(Describer<R>&, const char* name)) {
    ScenarioStepKind k;
    k.name = name;
    k.takes = takes;
    k.singleValue = form == Form::Value;
    k.description.typeName = name;
    // The describer fills the entry's description while the entry is built, once per kind. The
    // name is handed on so that a record used by several kinds, such as KeyStep, can call its
    // single field after the kind it is described for.
    Describer<R> d(k.description);
    describe(d, name);
    k.make = [] { return std::static_pointer_cast<void>(std::make_shared<R>()); };
    // The cast is right only for a record that came from this same entry's make. Scenario keeps
    // kind and record together in one step for that reason, and ScenarioRunner::run passes them on
    // as a pair.
    k.run = [](ScenarioRunner& runner, const void* record) { return Run(runner, *static_cast<const R*>(record)); };
    return k;
}

// A fault at the one value of a single-valued step: "/steps/3/frames".
void valueFault(const RecordCheck& c, std::string message) { c.fault(c.description().fields.front()->name, std::move(message)); }

// Writes a point for messages with one decimal, so (12.34, 5) reads as (12.3, 5.0). snprintf cuts
// a text that does not fit the buffer, so very large coordinates are shortened rather than written
// past its end.
std::string shown(Vec2 p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%.1f, %.1f)", p.x, p.y);
    return buf;
}

// Adds the quotes and escapes nothing inside, so the result suits messages for people and not JSON
// output.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Compares numbers with an inclusive tolerance and goes into arrays of equal length, element by
// element. With 0.1, [1, 2.05] is near [1, 2], but {"a": 2.05} is not near {"a": 2}, since objects
// are compared exactly. A tolerance of 0 asks for equal numbers, while a whole number and its
// floating-point twin still match.
bool jsonNear(const Json& a, const Json& b, double tolerance) {
    if (a.is_number() && b.is_number()) return std::abs(a.get<double>() - b.get<double>()) <= tolerance;
    if (a.is_array() && b.is_array() && a.size() == b.size()) {
        for (size_t i = 0; i < a.size(); ++i)
            if (!jsonNear(a[i], b[i], tolerance)) return false;
        return true;
    }
    // Reached by texts, booleans, null, objects, values of different kinds and arrays of different
    // lengths; the last two come out as unequal, and the tolerance plays no part.
    return a == b;
}

// Visiting the variant stores the value in its own type, so an int preference appears as a JSON
// whole number and a text as a JSON string.
Json prefsJson(const Prefs& prefs) {
    Json out = Json::object();
    for (auto& entry : prefs.values()) {
        const std::string& key = entry.first;
        std::visit([&](auto& x) { out[key] = x; }, entry.second);
    }
    return out;
}

// ---- frames, seconds

struct FramesStep {
    int32_t frames = 0;
    static void describe(Describer<FramesStep>& d, const char* name) {
        d.required(name, &FramesStep::frames, "frames to run at the run's frame time").check([](const FramesStep& s, const RecordCheck& c) {
            if (s.frames < 0 || s.frames > kMaxFrames)
                valueFault(c, "must be from 0 to " + std::to_string(kMaxFrames) + ", got " + std::to_string(s.frames));
        });
    }
    static std::string run(ScenarioRunner& r, const FramesStep& s) {
        r.runFrames(s.frames);
        return {};
    }
};

struct SecondsStep {
    double seconds = 0;
    static void describe(Describer<SecondsStep>& d, const char* name) {
        d.required(name, &SecondsStep::seconds, "unscaled seconds to run, in whole frames").check([](const SecondsStep& s, const RecordCheck& c) {
            if (s.seconds < 0 || s.seconds > kMaxSeconds) valueFault(c, "must be from 0 to 1000000, got " + Json(s.seconds).dump());
        });
    }
    static std::string run(ScenarioRunner& r, const SecondsStep& s) {
        // Rounds up to whole frames, so the time run is not shorter than asked: at a frame time of
        // 0.25 s, 1.1 s gives 4.4 and so 5 frames. The small amount taken off keeps a quotient
        // that rounding left a hair above a whole number from costing an extra frame. Zero seconds
        // gives zero frames. The game's time scale has no part in the count.
        r.runFrames(static_cast<int64_t>(std::ceil(s.seconds / r.frameSeconds() - 1e-9)));
        return {};
    }
};

// Real time: frames at the fixed frame time, each run when as much real time has passed, for a
// run that meets other processes (a room of the room service) at their pace.
struct WallSecondsStep {
    double seconds = 0;
    static void describe(Describer<WallSecondsStep>& d, const char* name) {
        d.required(name, &WallSecondsStep::seconds, "seconds of real time to run frames, one per frame time").check(
            [](const WallSecondsStep& s, const RecordCheck& c) {
                if (s.seconds < 0 || s.seconds > kMaxSeconds) valueFault(c, "must be from 0 to 1000000, got " + Json(s.seconds).dump());
            });
    }
    static std::string run(ScenarioRunner& r, const WallSecondsStep& s) {
        using Clock = std::chrono::steady_clock;
        // Deadlines are counted from this one moment and not from the frame before. A sleep that
        // ends late therefore does not push back later frames, and a slow frame is made up for,
        // because sleep_until returns at once when its time has passed.
        const auto start = Clock::now();
        const int n = static_cast<int>(std::ceil(s.seconds / r.frameSeconds() - 1e-9));
        for (int i = 0; i < n; ++i) {
            r.runFrames(1);
            // Frame i ends no earlier than i + 1 frame times after the start: with 0.25 s frames
            // the third one, i = 2, waits until 0.75 s. The product is formed anew for each frame,
            // so rounding errors do not add up.
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(static_cast<double>(i + 1) * r.frameSeconds())));
        }
        return {};
    }
};

// ---- mouse

template <int Button, Press How = Press::OverTwoFrames>
struct ScreenTapStep {
    Vec2 at;
    static void describe(Describer<ScreenTapStep>& d, const char* name) {
        d.required(name, &ScreenTapStep::at, "the screen point pressed, pixels from the bottom-left");
    }
    static std::string run(ScenarioRunner& r, const ScreenTapStep& s) {
        // Button and How are template arguments, so "tap", "rightTap" and "quickTap" share this
        // code and yet have a record type and a runner of their own, which the table needs as it
        // stores plain function pointers.
        r.tapAt(s.at, Button, How);
        return {};
    }
};

template <int Button>
struct WorldTapStep {
    Vec3 at;
    static void describe(Describer<WorldTapStep>& d, const char* name) {
        d.required(name, &WorldTapStep::at, "the world point pressed, seen through the main camera");
    }
    static std::string run(ScenarioRunner& r, const WorldTapStep& s) {
        // The world point is projected when the step runs, not when the scenario is read, so it
        // lands where the camera of that moment sees it.
        if (r.tapWorld(s.at, Button)) return {};
        return "no main camera sees the world point " + Codec<Vec3>::write(s.at).dump();
    }
};

template <class T>
void checkMoveFrames(const T& s, const RecordCheck& c) {
    // At least one frame is required because the drag steps divide by this number to find the
    // pointer's place along the way. The field has to be called "frames" in a record that uses
    // this check, as the fault is reported under that name.
    if (s.frames < 1 || s.frames > kMaxMoveFrames)
        c.fault("frames", "must be from 1 to " + std::to_string(kMaxMoveFrames) + ", got " + std::to_string(s.frames));
}

struct DragStep {
    Vec2 from, to;
    int32_t frames = kDefaultMoveFrames;
    int32_t button = 0;
    static void describe(Describer<DragStep>& d, const char*) {
        d.required("from", &DragStep::from, "screen point pressed")
            .required("to", &DragStep::to, "screen point released")
            .field("frames", &DragStep::frames, "frames the movement takes")
            .field("button", &DragStep::button, "the mouse button held: 0 primary, 1 right, 2 middle")
            .check([](const DragStep& s, const RecordCheck& c) {
                checkMoveFrames(s, c);
                if (s.button < 0 || s.button > 2) c.fault("button", "must be 0, 1 or 2, got " + std::to_string(s.button));
            });
    }
    // Presses, moves and releases in separate frames, so a drag takes its frames plus two: with
    // the default of 10 it runs 12. The queued functions capture copies of the points and the
    // button, so they do not depend on the step's locals when the queue runs them.
    static std::string run(ScenarioRunner& r, const DragStep& s) {
        Vec2 from = s.from, to = s.to;
        const int button = s.button;
        r.input().queue([from, button](Input& in) {
            in.moveMouse(from);
            in.pressMouse(button);
        });
        // Gives the game a frame with the button pressed at the starting point, before the first
        // movement. Without it the press and the first move would arrive in the same frame and the
        // drag would seem to begin further along.
        r.runFrames(1);
        for (int i = 1; i <= s.frames; ++i) {
            // Counts from 1 so that the first frame already moves and the last has a factor of
            // exactly 1. From (0, 0) to (100, 50) in 10 frames gives (10, 5), then (20, 10), and
            // finally (100, 50).
            Vec2 p = from + (to - from) * (static_cast<float>(i) / static_cast<float>(s.frames));
            r.input().queue([p](Input& in) { in.moveMouse(p); });
            r.runFrames(1);
        }
        r.input().queue([button](Input& in) { in.releaseMouse(button); });
        r.runFrames(1);
        return {};
    }
};

struct ScrollStep {
    float notches = 0;
    static void describe(Describer<ScrollStep>& d, const char* name) {
        d.required(name, &ScrollStep::notches, "wheel notches turned in one frame (positive: away from the player)")
            .check([](const ScrollStep& s, const RecordCheck& c) {
                // The test for finite values is needed for NaN, which compares false with
                // everything and would pass the range test alone.
                if (!std::isfinite(s.notches) || std::abs(s.notches) > 1000) valueFault(c, "must be from -1000 to 1000");
            });
    }
    static std::string run(ScenarioRunner& r, const ScrollStep& s) {
        const float n = s.notches;
        r.input().queue([n](Input& in) { in.scroll(n); });
        r.runFrames(1);
        return {};
    }
};

// ---- keys

enum class KeyAction { PressAndRelease, Press, Release };

template <KeyAction Action>
struct KeyStep {
    std::string key;
    static void describe(Describer<KeyStep>& d, const char* name) {
        d.required(name, &KeyStep::key, "the key's name: \"space\", \"a\", \"left\", \"return\" ...").check([](const KeyStep& s, const RecordCheck& c) {
            if (s.key.empty()) valueFault(c, "must not be empty");
        });
    }
    // The two tests below each leave out one action, so press and release passes both and takes
    // two frames: one with the key down and one in which it goes up. "keyDown" leaves the key held
    // for the steps after it until a "keyUp" with the same name.
    static std::string run(ScenarioRunner& r, const KeyStep& s) {
        std::string name = s.key;
        if (Action != KeyAction::Release) {
            r.input().queue([name](Input& in) { in.pressKey(name); });
            r.runFrames(1);
        }
        if (Action != KeyAction::Press) {
            r.input().queue([name](Input& in) { in.releaseKey(name); });
            r.runFrames(1);
        }
        return {};
    }
};

// ---- objects: click, type, invoke

void checkNamed(const std::string& s, const RecordCheck& c, std::string_view field) {
    if (s.empty()) c.fault(field, "must not be empty");
}

// The click and hover steps: the pointer goes where a click on the object would press; a click
// presses and releases there (over two frames, or in one as a quick click at a low frame rate), a
// hover only rests there.
enum class PointerMode { Click, QuickClick, Hover };
template <PointerMode Mode>
struct PointerStep {
    std::string target;
    static void describe(Describer<PointerStep>& d, const char* name) {
        d.required(name, &PointerStep::target, "the name or path of an interface element or of an object with a collider")
            .check([](const PointerStep& s, const RecordCheck& c) {
                if (s.target.empty()) valueFault(c, "must not be empty");
            });
    }
    static std::string run(ScenarioRunner& r, const PointerStep& s) {
        constexpr bool hover = Mode == PointerMode::Hover;
        // Both calls return the reason for a refusal, worded to follow "cannot click ... :", and
        // an empty text when the pointer went there. The target is looked up when the step runs,
        // so an object made by earlier steps can be named.
        std::string why = hover ? r.hover(s.target)
                                : r.click(s.target, Mode == PointerMode::QuickClick ? Press::InOneFrame : Press::OverTwoFrames);
        if (why.empty()) return why;
        return (hover ? "cannot move the pointer over " : "cannot click ") + quoted(s.target) + ": " + why;
    }
};
using ClickStep = PointerStep<PointerMode::Click>;
using QuickClickStep = PointerStep<PointerMode::QuickClick>;
using HoverStep = PointerStep<PointerMode::Hover>;

// Only the target must be non-empty; an empty text is accepted and still takes the focus and runs
// a frame.
struct TypeStep {
    std::string into, text;
    static void describe(Describer<TypeStep>& d, const char*) {
        d.required("into", &TypeStep::into, "the name or path of an object with an InputField")
            .required("text", &TypeStep::text, "what is typed")
            .check([](const TypeStep& s, const RecordCheck& c) { checkNamed(s.into, c, "into"); });
    }
    static std::string run(ScenarioRunner& r, const TypeStep& s) {
        std::string why = r.typeInto(s.into, s.text);
        return why.empty() ? why : "cannot type into " + quoted(s.into) + ": " + why;
    }
};

struct InvokeStep {
    std::string object, component, operation;
    Json arg;
    static void describe(Describer<InvokeStep>& d, const char*) {
        d.required("object", &InvokeStep::object, "the name of an active object")
            .required("component", &InvokeStep::component, "the kind of its component")
            .required("operation", &InvokeStep::operation, "a bound operation of that kind")
            .field("arg", &InvokeStep::arg, "the operation's argument, if it takes one");
    }
    static std::string run(ScenarioRunner& r, const InvokeStep& s) {
        // Looks the object up with the world's own find and not with ScenarioRunner::locate, which
        // the pointer, typing and expectation steps use. The object is therefore given by name
        // here, as the field's meaning says.
        SceneObject* o = r.game().world().find(s.object);
        if (!o) return "no active object " + quoted(s.object);
        const ComponentKind* kind = findKind(s.component);
        // An unknown kind and a kind the object does not carry end in the same message, so a
        // misspelt component name reads as a missing component.
        Component* c = kind ? o->getComponent(*kind) : nullptr;
        if (!c) return "object " + quoted(s.object) + " has no " + s.component + " component";
        // The result is passed on as it is, so the operation's own text becomes the step's fault,
        // and an empty one means it ran.
        return invokeOperation(*c, s.operation, s.arg);
    }
};

struct SetStep {
    std::string object, component, field;
    // Kept as raw JSON when the scenario is read, because its type depends on the component's
    // field, which is looked up only when the step runs. A value of the wrong type is thus a
    // failure of the run and not of the reading.
    Json value;
    static void describe(Describer<SetStep>& d, const char*) {
        d.required("object", &SetStep::object, "the name of an active object")
            .required("component", &SetStep::component, "the kind of its component")
            .required("field", &SetStep::field, "a described field of that kind")
            .required("value", &SetStep::value, "the field's new value, written as a data file writes it");
    }
    static std::string run(ScenarioRunner& r, const SetStep& s) {
        SceneObject* o = r.game().world().find(s.object);
        if (!o) return "no active object " + quoted(s.object);
        const ComponentKind* kind = findKind(s.component);
        Component* c = kind ? o->getComponent(*kind) : nullptr;
        if (!c) return "object " + quoted(s.object) + " has no " + s.component + " component";
        // A kind may have no description, which counts as not having the field. Only described
        // fields can be set, by the names that describedFields shows in a dump.
        const FieldInfo* f = kind->description ? kind->description->field(s.field) : nullptr;
        if (!f) return s.component + " has no described field " + quoted(s.field);
        std::vector<DataFault> faults;
        ReadContext ctx;
        ctx.assets = &r.game().assets();
        ctx.file = "set";
        ctx.faults = &faults;
        // Lets a value that refers to a scene object name it as other steps do, through locate, so
        // a path or a plain name works and inactive objects are found too. The lambda holds the
        // runner by reference, which is enough as the context does not outlive this call.
        ctx.resolvePath = [&r](std::string_view path, std::string& error) -> SceneObject* {
            SceneObject* found = r.locate(std::string(path));
            if (!found) error = "no object " + quoted(std::string(path));
            return found;
        };
        // Uses the same reader as data files, applied to this one field. The first fault alone is
        // reported; the general text covers a reader that refuses without leaving one.
        if (!f->read(kind->self(c), s.value, ctx, "/value")) return faults.empty() ? "the value was refused" : faults.front().message;
        return {};
    }
};

// ---- fingers

enum class FingerPhase { Began, Moved, Stationary, Ended };
// The parameter only selects this overload by its type, and its value is not used. The array is
// static because the span returned merely points at it.
std::span<const EnumName<FingerPhase>> enumNames(FingerPhase) {
    static constexpr EnumName<FingerPhase> kNames[] = {
        {FingerPhase::Began, "began"}, {FingerPhase::Moved, "moved"}, {FingerPhase::Stationary, "stationary"}, {FingerPhase::Ended, "ended"}};
    return kNames;
}

// Turns the phases a scenario can write into those of the input. There is no cancelled phase among
// them, so a scenario cannot cancel a touch. The return after the switch is reached only by a
// value outside the enum.
TouchPhase touchPhase(FingerPhase p) {
    switch (p) {
    case FingerPhase::Began: return TouchPhase::Began;
    case FingerPhase::Moved: return TouchPhase::Moved;
    case FingerPhase::Stationary: return TouchPhase::Stationary;
    case FingerPhase::Ended: return TouchPhase::Ended;
    }
    return TouchPhase::Began;
}

template <class T>
void checkFinger(const T& s, const RecordCheck& c) {
    // Accepts 0 to 9: the upper limit is a count and so is itself excluded, and the message shows
    // the count less one.
    if (s.finger < 0 || s.finger >= kFingers)
        c.fault("finger", "must be from 0 to " + std::to_string(kFingers - 1) + ", got " + std::to_string(s.finger));
}

constexpr const char* kFingerMeaning = "the finger's id";

struct TouchStep {
    int32_t finger = 0;
    FingerPhase phase = FingerPhase::Began;
    // May be left out for a stationary or ended finger, which then stays at its last position.
    // Being optional, it tells a missing point from one at (0, 0).
    std::optional<Vec2> at;
    static void describe(Describer<TouchStep>& d, const char*) {
        d.field("finger", &TouchStep::finger, kFingerMeaning)
            .required("phase", &TouchStep::phase, "what the finger does this frame")
            .field("at", &TouchStep::at, "screen point of the finger; needed to touch down and to move")
            .check([](const TouchStep& s, const RecordCheck& c) {
                checkFinger(s, c);
                if (!s.at && (s.phase == FingerPhase::Began || s.phase == FingerPhase::Moved))
                    c.fault("at", std::string("missing: a finger that is ") + (s.phase == FingerPhase::Began ? "touching down" : "moving") +
                                      " needs a point");
            });
    }
    static std::string run(ScenarioRunner& r, const TouchStep& s) { return r.touch(s.finger, touchPhase(s.phase), s.at); }
};

struct TouchTapStep {
    int32_t finger = 0;
    Vec2 at;
    static void describe(Describer<TouchTapStep>& d, const char*) {
        d.field("finger", &TouchTapStep::finger, kFingerMeaning)
            .required("at", &TouchTapStep::at, "screen point touched")
            .check(&checkFinger<TouchTapStep>);
    }
    // Takes two frames, one with the finger down and one in which it lifts at the same point. If
    // the finger is already down, the first call refuses and nothing is lifted, so the earlier
    // touch goes on.
    static std::string run(ScenarioRunner& r, const TouchTapStep& s) {
        std::string why = r.touch(s.finger, TouchPhase::Began, s.at);
        return why.empty() ? r.touch(s.finger, TouchPhase::Ended, s.at) : why;
    }
};

struct TouchDragStep {
    int32_t finger = 0;
    Vec2 from, to;
    int32_t frames = kDefaultMoveFrames;
    static void describe(Describer<TouchDragStep>& d, const char*) {
        d.field("finger", &TouchDragStep::finger, kFingerMeaning)
            .required("from", &TouchDragStep::from, "screen point touched")
            .required("to", &TouchDragStep::to, "screen point lifted from")
            .field("frames", &TouchDragStep::frames, "frames the movement takes")
            .check([](const TouchDragStep& s, const RecordCheck& c) {
                checkFinger(s, c);
                checkMoveFrames(s, c);
            });
    }
    // Runs one frame for touching down, one per movement and one for lifting, so 10 movement
    // frames make 12. It stops at the first refusal and returns it. The last movement has already
    // reached the end point, so lifting there adds no further movement beyond rounding.
    static std::string run(ScenarioRunner& r, const TouchDragStep& s) {
        if (std::string why = r.touch(s.finger, TouchPhase::Began, s.from); !why.empty()) return why;
        for (int i = 1; i <= s.frames; ++i) {
            Vec2 p = s.from + (s.to - s.from) * (static_cast<float>(i) / static_cast<float>(s.frames));
            if (std::string why = r.touch(s.finger, TouchPhase::Moved, p); !why.empty()) return why;
        }
        return r.touch(s.finger, TouchPhase::Ended, s.to);
    }
};

// ---- state: preferences, screen, pictures, dumps

struct PrefStep {
    std::string key;
    // Three optionals rather than one value, so that the key the scenario uses fixes the stored
    // type: {"float": 1} stores a float although 1 is written as a whole number.
    std::optional<int32_t> intValue;
    std::optional<float> floatValue;
    std::optional<std::string> stringValue;
    static void describe(Describer<PrefStep>& d, const char*) {
        d.required("key", &PrefStep::key, "the preference's key")
            .field("int", &PrefStep::intValue, "a whole number to store")
            .field("float", &PrefStep::floatValue, "a number to store")
            .field("string", &PrefStep::stringValue, "a text to store")
            .check([](const PrefStep& s, const RecordCheck& c) {
                // Adds the three booleans as 0 or 1, so none given counts 0 and two given counts
                // 2, and both are refused. The runner depends on this: its last branch reads the
                // text without asking whether it is there.
                int given = s.intValue.has_value() + s.floatValue.has_value() + s.stringValue.has_value();
                if (given != 1) c.fault("", "give exactly one value: \"int\", \"float\" or \"string\"");
            });
    }
    static std::string run(ScenarioRunner& r, const PrefStep& s) {
        Prefs& prefs = r.game().prefs();
        if (s.intValue) prefs.setInt(s.key, *s.intValue);
        else if (s.floatValue) prefs.setFloat(s.key, *s.floatValue);
        else prefs.setString(s.key, *s.stringValue);
        prefs.commit();
        return {};
    }
};

struct ScreenStep {
    // A list rather than a point, so that a wrong count such as [800] or [800, 600, 1] reaches the
    // check and gets its message. The runner reads the first two elements without looking, relying
    // on that check.
    std::vector<int32_t> size;
    static void describe(Describer<ScreenStep>& d, const char* name) {
        d.required(name, &ScreenStep::size, "the screen's width and height in pixels").check([](const ScreenStep& s, const RecordCheck& c) {
            bool ok = s.size.size() == 2;
            for (int32_t v : s.size) ok = ok && v >= 1 && v <= kMaxScreenSide;
            if (!ok) valueFault(c, "must be two whole numbers from 1 to " + std::to_string(kMaxScreenSide));
        });
    }
    // The screen changes size as when a player resizes the window: a window run resizes its
    // window, a headless one its screen, both through the game's one resize path, so a phone's
    // shape switches to the touch layout and back as at the start.
    static std::string run(ScenarioRunner& r, const ScreenStep& s) {
        // The order matters: the device is asked first, and the game's screen is resized directly
        // only if there is no device or it reports that it did not resize a window.
        Device* device = Device::of(r.game());
        if (!device || !device->resizeWindow(s.size[0], s.size[1])) r.game().resizeScreen(s.size[0], s.size[1]);
        return {};
    }
};

struct ScreenshotStep {
    std::string file;
    static void describe(Describer<ScreenshotStep>& d, const char* name) {
        d.required(name, &ScreenshotStep::file, "the PNG file to write").check([](const ScreenshotStep& s, const RecordCheck& c) {
            if (s.file.empty()) valueFault(c, "must not be empty");
        });
    }
    static std::string run(ScenarioRunner& r, const ScreenshotStep& s) {
        FrameCapture* capture = FrameCapture::of(r.game());
        if (!capture) {
            // A run without a renderer is no failure here. The step leaves a line in the log and
            // passes, so one scenario can serve window runs and headless ones.
            r.game().log().line("no renderer in this run, so the screenshot " + s.file +
                                " is not written (a window run draws it, under xvfb-run where there is no display)");
            return {};
        }
        std::string error;
        if (!capture->writePicture(s.file, error)) return "cannot write the screenshot " + s.file + ": " + error;
        return {};
    }
};

struct DumpStep {
    std::string label;
    static void describe(Describer<DumpStep>& d, const char* name) { d.required(name, &DumpStep::label, "the dump's label"); }
    static std::string run(ScenarioRunner& r, const DumpStep& s) {
        r.dump(s.label);
        return {};
    }
};

// ---- expectations

struct ExpectStep {
    // The fields are optional so that check can tell what was given from what was left out, even
    // where the given value is false or 0. The subject is whichever of the countable fields is
    // present.
    std::optional<std::string> object, pref, classWide, log, scene, device;
    std::optional<double> timeScale, masterVolume;
    std::optional<int32_t> sceneLoads;
    std::optional<Vec3> scale;
    std::optional<bool> exists, active;
    std::optional<Vec3> position, forward;
    std::optional<std::string> component, field;
    std::optional<Json> equals;
    std::optional<double> near;

    static void describe(Describer<ExpectStep>& d, const char*) {
        d.field("object", &ExpectStep::object, "name or path of the object checked")
            .field("pref", &ExpectStep::pref, "key of the preference checked")
            .field("classWide", &ExpectStep::classWide, "owner of the class-wide value checked")
            .field("timeScale", &ExpectStep::timeScale, "the clock scale expected")
            .field("log", &ExpectStep::log, "text some line logged since the run began contains")
            .field("scene", &ExpectStep::scene, "the name of the active scene")
            .field("masterVolume", &ExpectStep::masterVolume, "the master audio volume expected")
            .field("scale", &ExpectStep::scale, "the object's local scale")
            .field("sceneLoads", &ExpectStep::sceneLoads, "how many scene loads took effect since the game began")
            .field("device", &ExpectStep::device,
                   "what the headless device was asked: \"links\", \"shares\" or \"quits\", or its \"fullscreen\" state, or "
                   "the \"layout\" the game runs (\"touch\" or \"desktop\")")
            .field("exists", &ExpectStep::exists, "whether the object is there, active or not")
            .field("active", &ExpectStep::active, "whether the object is active in its hierarchy")
            .field("position", &ExpectStep::position, "the object's world position [x, y, z] (with \"near\": how far off it may be)")
            .field("forward", &ExpectStep::forward, "the direction [x, y, z] of the object's forward axis in the world (with \"near\")")
            .field("component", &ExpectStep::component, "the kind of the object's component")
            .field("field", &ExpectStep::field, "a described field of the component or class-wide value")
            .field("equals", &ExpectStep::equals, "the value expected")
            .field("near", &ExpectStep::near, "how far a number (or each number of a list) may be from the value expected")
            .check(&ExpectStep::check);
    }

    // Sorts out which combinations make sense, so that failure can read the optionals without
    // testing them again. First it settles that there is one subject, then that the fields beside
    // it fit. A change to what failure reads for a subject needs a matching change here.
    static void check(const ExpectStep& e, const RecordCheck& c) {
        int subjects = e.object.has_value() + e.pref.has_value() + e.classWide.has_value() + e.timeScale.has_value() + e.log.has_value() +
                       e.scene.has_value() + e.sceneLoads.has_value() + e.device.has_value() + e.masterVolume.has_value();
        if (subjects != 1) {
            c.fault("", subjects == 0 ? "an expectation names what it checks: \"object\", \"pref\", \"classWide\", \"timeScale\", \"log\", "
                                        "\"scene\", \"sceneLoads\", \"device\" or \"masterVolume\""
                                      : "an expectation checks one thing: \"object\", \"pref\", \"classWide\", \"timeScale\", \"log\", "
                                        "\"scene\", \"sceneLoads\", \"device\" or \"masterVolume\"");
            // Stops here because the messages further down name the subject, which is not settled
            // when there is none or more than one.
            return;
        }
        // This helper and the next record a fault and go on, so an expectation with several wrong
        // fields has them reported together.
        auto needs = [&](bool present, const char* name, const char* with) {
            if (!present) c.fault(name, std::string("missing: needed with \"") + with + "\"");
        };
        auto refuse = [&](bool present, const char* name, const char* subject) {
            if (present) c.fault(name, std::string("does not belong to an expectation on \"") + subject + "\"");
        };
        if (e.object) {
            // Any one of the three fields counts as the comparing form, so an incomplete trio is
            // told what it lacks. An object with "component" and "field" counts as one form and is
            // told that "equals" is missing, while "exists" together with "component" counts as
            // two and is refused.
            bool compared = e.component || e.field || e.equals;
            int forms = e.exists.has_value() + e.active.has_value() + e.position.has_value() + e.forward.has_value() + e.scale.has_value() + (compared ? 1 : 0);
            if (forms != 1) {
                c.fault("", "an expectation on an object checks one of: \"exists\", \"active\", \"position\", \"forward\", \"scale\", or "
                            "\"component\", \"field\" and \"equals\"");
                return;
            }
            if (compared) {
                needs(e.component.has_value(), "component", "object");
                needs(e.field.has_value(), "field", "component");
                needs(e.equals.has_value(), "equals", "field");
            }
        } else if (e.device) {
            refuse(e.exists.has_value(), "exists", "device");
            refuse(e.active.has_value(), "active", "device");
            refuse(e.position.has_value(), "position", "device");
            refuse(e.forward.has_value(), "forward", "device");
            refuse(e.component.has_value(), "component", "device");
            refuse(e.field.has_value(), "field", "device");
            needs(e.equals.has_value(), "equals", "device");
            if (*e.device != "links" && *e.device != "shares" && *e.device != "quits" && *e.device != "fullscreen" &&
                *e.device != "layout")
                c.fault("device", "expected \"links\", \"shares\", \"quits\", \"fullscreen\" or \"layout\", got " + quoted(*e.device));
        } else if (e.pref || e.classWide) {
            const char* subject = e.pref ? "pref" : "classWide";
            refuse(e.exists.has_value(), "exists", subject);
            refuse(e.active.has_value(), "active", subject);
            refuse(e.position.has_value(), "position", subject);
            refuse(e.forward.has_value(), "forward", subject);
            refuse(e.component.has_value(), "component", subject);
            // The two subjects of this branch part here: a preference is a single value and takes
            // no field, while a class-wide owner has several and must say which.
            if (e.pref) refuse(e.field.has_value(), "field", subject);
            else needs(e.field.has_value(), "field", subject);
            needs(e.equals.has_value(), "equals", subject);
        } else {
            // "sceneLoads" needs no test of its own: one subject is known to be present, and the
            // branches above have dealt with the object, device, preference and class-wide ones.
            const char* subject = e.timeScale ? "timeScale" : e.log ? "log" : e.scene ? "scene" : e.masterVolume ? "masterVolume" : "sceneLoads";
            refuse(e.exists.has_value(), "exists", subject);
            refuse(e.active.has_value(), "active", subject);
            refuse(e.position.has_value(), "position", subject);
            refuse(e.forward.has_value(), "forward", subject);
            refuse(e.component.has_value(), "component", subject);
            refuse(e.field.has_value(), "field", subject);
            refuse(e.equals.has_value(), "equals", subject);
        }
        // The branches above do not refuse a scale or a tolerance, so these tests cover them for
        // all subjects at once. A tolerance beside "exists" or "timeScale", for example, is a
        // fault, since nothing would use it.
        if (e.scale && !e.object) c.fault("scale", "belongs to an expectation on an object");
        if (e.near && !e.equals && !e.position && !e.forward && !e.scale && !e.masterVolume)
            c.fault("near", "belongs with \"equals\", \"position\", \"forward\", \"scale\" or \"masterVolume\"");
        if (e.near && *e.near < 0) c.fault("near", "must not be negative");
    }

    static std::string run(ScenarioRunner& r, const ExpectStep& e) {
        std::string problem = failure(r, e);
        return problem.empty() ? problem : "expectation failed: " + problem;
    }

    // Returns what differs, or an empty text when the expectation holds. Exactly one subject is
    // present after check, so the order of the blocks does not change the outcome; what is left at
    // the end is an expectation on an object. The state is read as it is now, without running a
    // frame.
    static std::string failure(ScenarioRunner& r, const ExpectStep& e) {
        Game& game = r.game();
        const double near = e.near.value_or(0.0);
        if (e.scene) {
            if (game.scenes().activeName() != *e.scene) return "the active scene is " + quoted(game.scenes().activeName()) + ", expected " + quoted(*e.scene);
            return {};
        }
        if (e.masterVolume) {
            Audio* a = audioOf(game);
            // A game without audio counts as having full volume, so expecting 1 passes there.
            float v = a ? a->masterVolume() : 1.0f;
            // The lowest tolerance is needed because the volume is a float and the expected number
            // a double: 0.3 as a float is about 0.300000012, which would never equal the double
            // 0.3.
            if (std::abs(v - *e.masterVolume) > std::max(near, 1e-6)) return "the master volume is " + std::to_string(v) + ", expected " + Json(*e.masterVolume).dump();
            return {};
        }
        if (e.sceneLoads) {
            if (game.scenes().loadCount() != *e.sceneLoads)
                return std::to_string(game.scenes().loadCount()) + " scene loads took effect, expected " + std::to_string(*e.sceneLoads);
            return {};
        }
        if (e.device) {
            // The cast gives null both for a game without a device and for a device of another
            // type, so window runs fail here. That includes "layout", although its value comes
            // from the game and not from the device.
            auto* d = dynamic_cast<HeadlessDevice*>(Device::of(game));
            if (!d) return "the game has no headless device";
            Json actual;
            if (*e.device == "links") actual = d->links;
            else if (*e.device == "quits") actual = d->quits;
            else if (*e.device == "fullscreen") actual = d->fullscreen();
            else if (*e.device == "layout") actual = game.layout() == SceneLayout::Touch ? "touch" : "desktop";
            else {
                // Only "shares" is left, as check admits five names. Shares are compared as a list
                // of [subject, text] pairs in the order the device holds them, so the expected
                // value has to be written that way.
                actual = Json::array();
                for (auto& sh : d->shares) actual.push_back(Json::array({sh.subject, sh.text}));
            }
            if (!jsonNear(actual, *e.equals, near))
                return "the device's " + *e.device + (*e.device == "fullscreen" || *e.device == "layout" ? " is " : " are ") + actual.dump() +
                       ", expected " + e.equals->dump();
            return {};
        }
        if (e.log) {
            for (auto& line : game.log().all())
                if (line.find(*e.log) != std::string::npos) return {};
            return "no log line contains " + quoted(*e.log);
        }
        if (e.timeScale) {
            if (std::abs(game.clock().timeScale() - *e.timeScale) > 1e-6)
                return "the clock scale is " + std::to_string(game.clock().timeScale()) + ", expected " + Json(*e.timeScale).dump();
            return {};
        }
        if (e.classWide) {
            const std::string& owner = *e.classWide;
            const std::string& field = *e.field;
            Json all = game.classWide().dump();
            // Both names are tested before they are used as an index, because indexing a JSON
            // object that can be changed adds a missing key as null, and a misspelt name would
            // then look like a value of null.
            if (!all.contains(owner) || !all[owner].contains(field)) return "no class-wide value " + owner + "." + field;
            if (!jsonNear(all[owner][field], *e.equals, near))
                return owner + "." + field + " is " + all[owner][field].dump() + ", expected " + e.equals->dump();
            return {};
        }
        if (e.pref) {
            auto v = game.prefs().get(*e.pref);
            // A key that is not stored is compared as null, so the message for a missing
            // preference says that it is null.
            Json actual = nullptr;
            if (v) std::visit([&](auto& x) { actual = x; }, *v);
            if (!jsonNear(actual, *e.equals, near)) return "pref " + quoted(*e.pref) + " is " + actual.dump() + ", expected " + e.equals->dump();
            return {};
        }
        const std::string& path = *e.object;
        // May be null, which is an answer for "exists" and a failure for the other forms; that is
        // why "exists" is handled before the test for null. Inactive objects are found as well, so
        // "active": false can be expected of them.
        SceneObject* o = r.locate(path);
        if (e.exists) {
            if ((o != nullptr) != *e.exists) return "object " + quoted(path) + " " + (o ? "exists" : "does not exist");
            return {};
        }
        if (!o) return "no object " + quoted(path);
        if (e.scale) {
            Vec3 sc = o->localScale();
            Json actual = Json::array({sc.x, sc.y, sc.z});
            Json want = Json::array({e.scale->x, e.scale->y, e.scale->z});
            // Has a lowest tolerance of 0.00001 to absorb float rounding. Positions and directions
            // have none, so they match exactly unless "near" is given.
            if (!jsonNear(actual, want, std::max(near, 1e-5))) return "object " + quoted(path) + " has the scale " + actual.dump() + ", expected " + want.dump();
            return {};
        }
        if (e.active) {
            if (o->activeInHierarchy() != *e.active) return "object " + quoted(path) + " is " + (o->activeInHierarchy() ? "active" : "inactive");
            return {};
        }
        if (e.position || e.forward) {
            const char* what = e.position ? "position" : "forward axis";
            Vec3 actual = e.position ? o->position() : o->forward();
            Vec3 wanted = e.position ? *e.position : *e.forward;
            // Both vectors go through the same writer, so whatever it does to a number happens to
            // both sides, and equal vectors stay equal with a tolerance of 0.
            Json a = Codec<Vec3>::write(actual), w = Codec<Vec3>::write(wanted);
            if (!jsonNear(a, w, near)) return "object " + quoted(path) + " " + what + " is " + a.dump() + ", expected " + w.dump();
            return {};
        }
        const ComponentKind* kind = findKind(*e.component);
        Component* c = kind ? o->getComponent(*kind) : nullptr;
        if (!c) return "object " + quoted(path) + " has no " + *e.component + " component";
        // Reads the fields through the same function as dumpState, so a value seen in a dump can
        // be copied into "equals" as it stands.
        Json fields = describedFields(*c);
        if (!fields.contains(*e.field)) return c->kind().name + " has no described field " + quoted(*e.field);
        if (!jsonNear(fields[*e.field], *e.equals, near))
            return path + " " + c->kind().name + "." + *e.field + " is " + fields[*e.field].dump() + ", expected " + e.equals->dump();
        return {};
    }
};

// Built on the first call and never changed afterwards. Scenarios keep pointers to its entries,
// which stay valid because the vector does not grow once the lambda has returned it. A new kind of
// step needs a record and one more entry here; reading, checking, running and the list of names in
// messages then follow from the table.
const std::vector<ScenarioStepKind>& stepKinds() {
    static const std::vector<ScenarioStepKind> kinds = [] {
        std::vector<ScenarioStepKind> k;
        k.push_back(stepKind<FramesStep, &FramesStep::run>("frames", "a whole number of frames", Form::Value, &FramesStep::describe));
        k.push_back(stepKind<SecondsStep, &SecondsStep::run>("seconds", "a number of seconds", Form::Value, &SecondsStep::describe));
        k.push_back(stepKind<WallSecondsStep, &WallSecondsStep::run>("wallSeconds", "a number of seconds", Form::Value,
                                                                     &WallSecondsStep::describe));
        k.push_back(stepKind<ScreenTapStep<0>, &ScreenTapStep<0>::run>("tap", "a screen point [x, y]", Form::Value, &ScreenTapStep<0>::describe));
        k.push_back(stepKind<ScreenTapStep<1>, &ScreenTapStep<1>::run>("rightTap", "a screen point [x, y]", Form::Value,
                                                                       &ScreenTapStep<1>::describe));
        k.push_back(stepKind<ScreenTapStep<0, Press::InOneFrame>, &ScreenTapStep<0, Press::InOneFrame>::run>(
            "quickTap", "a screen point [x, y]", Form::Value, &ScreenTapStep<0, Press::InOneFrame>::describe));
        k.push_back(stepKind<WorldTapStep<0>, &WorldTapStep<0>::run>("tapWorld", "a world point [x, y, z]", Form::Value, &WorldTapStep<0>::describe));
        k.push_back(stepKind<WorldTapStep<1>, &WorldTapStep<1>::run>("rightTapWorld", "a world point [x, y, z]", Form::Value,
                                                                     &WorldTapStep<1>::describe));
        k.push_back(stepKind<DragStep, &DragStep::run>("drag", "{\"from\": [x, y], \"to\": [x, y], \"frames\": N}", Form::Record, &DragStep::describe));
        k.push_back(stepKind<ScrollStep, &ScrollStep::run>("scroll", "a number of wheel notches", Form::Value, &ScrollStep::describe));
        k.push_back(stepKind<KeyStep<KeyAction::PressAndRelease>, &KeyStep<KeyAction::PressAndRelease>::run>(
            "key", "a key name", Form::Value, &KeyStep<KeyAction::PressAndRelease>::describe));
        k.push_back(stepKind<KeyStep<KeyAction::Press>, &KeyStep<KeyAction::Press>::run>("keyDown", "a key name", Form::Value,
                                                                                         &KeyStep<KeyAction::Press>::describe));
        k.push_back(stepKind<KeyStep<KeyAction::Release>, &KeyStep<KeyAction::Release>::run>("keyUp", "a key name", Form::Value,
                                                                                             &KeyStep<KeyAction::Release>::describe));
        k.push_back(stepKind<ClickStep, &ClickStep::run>("click", "the name or path of an interface element or of an object with a collider",
                                                         Form::Value, &ClickStep::describe));
        k.push_back(stepKind<QuickClickStep, &QuickClickStep::run>(
            "quickClick", "the name or path of an interface element or of an object with a collider", Form::Value,
            &QuickClickStep::describe));
        k.push_back(stepKind<HoverStep, &HoverStep::run>("hover", "the name or path of an interface element or of an object with a collider",
                                                         Form::Value, &HoverStep::describe));
        k.push_back(stepKind<TypeStep, &TypeStep::run>("type", "{\"into\": NAME-OR-PATH, \"text\": T}", Form::Record, &TypeStep::describe));
        k.push_back(stepKind<TouchStep, &TouchStep::run>(
            "touch", "{\"finger\": F, \"phase\": \"began\" | \"moved\" | \"stationary\" | \"ended\", \"at\": [x, y]}", Form::Record,
            &TouchStep::describe));
        k.push_back(stepKind<TouchTapStep, &TouchTapStep::run>("touchTap", "{\"finger\": F, \"at\": [x, y]}", Form::Record, &TouchTapStep::describe));
        k.push_back(stepKind<TouchDragStep, &TouchDragStep::run>("touchDrag", "{\"finger\": F, \"from\": [x, y], \"to\": [x, y], \"frames\": N}",
                                                                 Form::Record, &TouchDragStep::describe));
        k.push_back(stepKind<InvokeStep, &InvokeStep::run>("invoke", "{\"object\", \"component\", \"operation\"[, \"arg\"]}", Form::Record,
                                                           &InvokeStep::describe));
        k.push_back(stepKind<SetStep, &SetStep::run>("set", "{\"object\", \"component\", \"field\", \"value\"}", Form::Record,
                                                     &SetStep::describe));
        k.push_back(stepKind<PrefStep, &PrefStep::run>("pref", "{\"key\": K, \"int\" | \"float\" | \"string\": V}", Form::Record, &PrefStep::describe));
        k.push_back(stepKind<ScreenStep, &ScreenStep::run>("screen", "[width, height] in pixels: the window is resized to it (a phone's shape switches the layout)", Form::Value, &ScreenStep::describe));
        k.push_back(stepKind<ScreenshotStep, &ScreenshotStep::run>("screenshot", "the name of a PNG file", Form::Value, &ScreenshotStep::describe));
        k.push_back(stepKind<DumpStep, &DumpStep::run>("dump", "a label text", Form::Value, &DumpStep::describe));
        k.push_back(stepKind<ExpectStep, &ExpectStep::run>(
            "expect",
            "{object, exists}, {object, active}, {object, position}, {object, forward}, {object, scale}, {object, component, field, equals}, "
            "{pref, equals}, {classWide, field, equals}, {timeScale}, {log}, {scene}, {sceneLoads}, {masterVolume} or {device, equals}",
            Form::Record, &ExpectStep::describe));
        return k;
    }();
    return kinds;
}

// Gives null for an unknown name, which fromJson turns into a fault listing the known ones. The
// pointer leads into the static table and can be kept.
const ScenarioStepKind* findStepKind(std::string_view name) {
    for (const ScenarioStepKind& k : stepKinds())
        if (k.name == name) return &k;
    return nullptr;
}

std::string stepNameList() {
    std::string out;
    for (const ScenarioStepKind& k : stepKinds()) out += (out.empty() ? "" : ", ") + std::string(k.name);
    return out;
}

} // namespace

// The views returned point at the names in the static table, so they stay usable after the vector
// is gone. The order is that of the table.
std::vector<std::string_view> scenarioStepNames() {
    std::vector<std::string_view> out;
    for (const ScenarioStepKind& k : stepKinds()) out.push_back(k.name);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Dumps

Json dumpState(Game& game, const std::string& label) {
    // Opens its own scope rather than counting on that of ScenarioRunner::run, so a dump can also
    // be taken outside a step. clickPoint and typeInto do the same.
    Game::Scope scope(game);
    Json d = Json::object();
    d["label"] = label;
    d["frame"] = game.clock().frameCount();
    d["time"] = game.clock().time();
    d["timeScale"] = game.clock().timeScale();
    d["scene"] = game.scenes().activeName();
    Json objects = Json::array();
    for (SceneObject* o : game.world().allObjects()) {
        if (o->heldByLayout()) continue;  // not in the layout that runs
        Json jo = Json::object();
        jo["path"] = o->path();
        jo["name"] = o->name();
        jo["tag"] = o->tag();
        // Inactive objects are listed too. This flag takes the parents into account, so an object
        // that is switched on beneath one that is switched off shows as false.
        jo["active"] = o->activeInHierarchy();
        jo["position"] = Codec<Vec3>::write(o->position());
        Quat q = o->rotation();
        jo["rotation"] = Json::array({Codec<float>::write(q.x), Codec<float>::write(q.y), Codec<float>::write(q.z), Codec<float>::write(q.w)});
        jo["eulerAngles"] = Codec<Vec3>::write(q.eulerAngles());
        jo["lossyScale"] = Codec<Vec3>::write(o->lossyScale());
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

// ---------------------------------------------------------------------------------------------
// Reading

std::optional<Scenario> Scenario::fromFile(const std::string& file, std::string& error) {
    std::vector<DataFault> faults;
    auto j = Assets::parseFile(file, faults);
    if (!j) {
        // Counts on parseFile to leave at least one fault whenever it returns nothing. Only the
        // first is passed on.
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
    // An unknown key is refused rather than skipped, so a misspelt "prefs" cannot quietly leave a
    // scenario running without its preferences. A new top-level key has to be added both to this
    // test and to the message.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "steps" && it.key() != "description" && it.key() != "scene" && it.key() != "prefs" && it.key() != "layout") {
            error = "scenario " + name + ": /" + it.key() + ": unknown key (a scenario has scene, layout, prefs, steps, description)";
            return std::nullopt;
        }
    Scenario s;
    s.name_ = name;
    if (j.contains("layout")) {
        const Json& l = j["layout"];
        std::optional<SceneLayout> found;
        // Tests for a string before reading one, because asking a JSON value of another kind for a
        // string throws. A value that is not a string therefore falls through to the message
        // below.
        for (auto& e : enumNames(SceneLayout{}))
            if (l.is_string() && l.get<std::string>() == e.name) found = e.value;
        if (!found) {
            error = "scenario " + name + ": /layout: expected \"touch\" or \"desktop\", got " + describeJson(l);
            return std::nullopt;
        }
        s.layout_ = found;
    }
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
            // Unsigned numbers are tested first because they also count as integers, and reading a
            // huge one as int64 would wrap: 18446744073709551615 would become -1 and pass. As it
            // is, 3000000000 is refused as too large for an int32 and 1e39 as too large for a
            // float. Booleans, null, lists and objects match no branch and are refused.
            const Json& v = it.value();
            // Checked in the type each is stored as: an int32, or a float (a double in range
            // would turn into infinity as a float).
            bool ok = v.is_string() ||
                      (v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t{INT32_MAX}
                                              : v.is_number_integer() && v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX) ||
                      (v.is_number_float() && std::isfinite(v.get<double>()) && std::abs(v.get<double>()) <= double{FLT_MAX});
            if (!ok) {
                error = "scenario " + name + ": " + jsonPointer("/prefs", it.key()) +
                        ": expected a text, an int32 or a number in the range of a float";
                return std::nullopt;
            }
        }
        // Only stored here. Nothing reaches a game until applyPrefs is called.
        s.prefs_ = p;
    }

    // Every step is read, so that one run of the check names every faulty step.
    std::string problems;
    // Collects one message per faulty step, separated by line breaks, and each repeats the
    // scenario's name so that it can be read alone.
    auto problem = [&](const std::string& text) { problems += (problems.empty() ? "" : "\n") + ("scenario " + name + ": " + text); };
    const Json& steps = j["steps"];
    for (size_t i = 0; i < steps.size(); ++i) {
        const Json& step = steps[i];
        const std::string path = jsonPointer("/steps", i);
        // With exactly one key the first entry of the object is the step, which is what the code
        // below takes. {"tap": [1, 2], "frames": 3} is refused, since the order of the two would
        // be unclear.
        if (!step.is_object() || step.size() != 1) {
            problem(path + ": a step is an object with exactly one key");
            continue;
        }
        const std::string& key = step.begin().key();
        const ScenarioStepKind* kind = findStepKind(key);
        if (!kind) {
            problem(path + ": unknown step \"" + key + "\" (the steps are " + stepNameList() + ")");
            continue;
        }
        std::vector<DataFault> faults;
        ReadContext ctx;
        // No assets and no way to find scene objects are given, as no game is at hand while
        // reading. Records therefore hold names and plain values, which the steps look up when
        // they run.
        ctx.file = name;
        ctx.faults = &faults;
        std::shared_ptr<void> record = kind->make();
        // For step 3, {"frames": 10} is read whole at /steps/3, so its field is found under
        // "frames", while {"drag": {...}} is read from the inner object at /steps/3/drag. Either
        // way a fault's path leads to the value as it stands in the file.
        bool ok = kind->singleValue ? detail::readDescribed(kind->description, record.get(), step, ctx, path)
                                    : detail::readDescribed(kind->description, record.get(), step.begin().value(), ctx, jsonPointer(path, key));
        if (!ok) {
            std::string text = path + ": \"" + key + "\" takes " + std::string(kind->takes);
            for (auto& f : faults) text += "\n    " + f.path + ": " + f.message;
            problem(text);
            continue;
        }
        // The kind is a pointer into the static table, and the record was made by that kind. The
        // two must stay together, as the runner casts the record by it.
        s.steps_.push_back({kind, std::move(record)});
    }
    // One faulty step discards the whole scenario, including the steps that were read well, so a
    // scenario that exists has passed its checks in full.
    if (!problems.empty()) {
        error = problems;
        return std::nullopt;
    }
    return s;
}

// Trusts the types and ranges that fromJson has checked, so the narrowing casts stay in range. The
// way a number is written picks its type: 5 is stored as an int and 5.0 as a float. The commit
// comes once, after the last value.
void Scenario::applyPrefs(Prefs& prefs) const {
    for (auto it = prefs_.begin(); it != prefs_.end(); ++it) {
        const Json& v = it.value();
        if (v.is_string()) prefs.setString(it.key(), v.get<std::string>());
        else if (v.is_number_integer()) prefs.setInt(it.key(), static_cast<int32_t>(v.get<int64_t>()));
        else prefs.setFloat(it.key(), static_cast<float>(v.get<double>()));
    }
    prefs.commit();
}

// ---------------------------------------------------------------------------------------------
// Running

ScenarioRunner::ScenarioRunner(Game& game, float frameSeconds, std::ostream& dumpOut)
    : game_(game), dt_(frameSeconds), out_(dumpOut) {
    // The game is given a pointer to the runner's own input, so the runner has to stay alive and
    // in place while the game runs frames.
    game_.setInputSource(&input_);
}

// Ends early once the game has asked to quit, and from then on runs nothing. Steps that follow
// still run and may pass, so an expectation can look at the state the game quit in.
void ScenarioRunner::runFrames(int64_t n) {
    for (int64_t i = 0; i < n && !game_.quitRequested(); ++i) game_.frame(dt_);
}

// Writes one JSON document per line, so the output can be read line by line. The flush hands a
// dump on at once, so it is not lost in the buffer if a later step brings the process down.
void ScenarioRunner::dump(const std::string& label) { out_ << dumpState(game_, label).dump() << '\n' << std::flush; }

bool ScenarioRunner::run(const Scenario& scenario) {
    for (size_t i = 0; i < scenario.steps().size(); ++i) {
        const ScenarioStep& step = scenario.steps()[i];
        Game::Scope scope(game_);
        std::string problem = step.kind->run(*this, step.record.get());
        if (!problem.empty()) {
            // Names the step by its index in the file, counted from 0, in the same form as the
            // faults found while reading: the fourth step is /steps/3.
            error_ = "scenario " + scenario.name() + ": " + jsonPointer("/steps", i) + ": " + problem;
            return false;
        }
    }
    return true;
}

SceneObject* ScenarioRunner::locate(const std::string& nameOrPath) const {
    // Makes up to four passes: active by path, inactive by path, active by name, inactive by name.
    // An inactive object whose path matches thus beats an active one that only shares the name.
    // Where several match in one pass, the first in the world's order is taken. Objects being
    // removed are passed over.
    std::vector<SceneObject*> all = game_.world().allObjects();
    // A path before a name, an active object before an inactive one; objects of the layout that
    // does not run are not there.
    for (bool byPath : {true, false})
        for (bool active : {true, false})
            for (SceneObject* o : all)
                if (o->activeInHierarchy() == active && !o->removing() && !o->heldByLayout() && (byPath ? o->path() == nameOrPath : o->name() == nameOrPath))
                    return o;
    return nullptr;
}

void ScenarioRunner::tapAt(Vec2 p, int button, Press how) {
    input_.queue([p, button](Input& in) {
        in.moveMouse(p);
        in.pressMouse(button);
    });
    // Running a frame here is the whole difference between the two ways: over two frames the game
    // sees the button down in one and released in the next, while otherwise press and release are
    // queued together and meet in the single frame below.
    if (how == Press::OverTwoFrames) runFrames(1);
    input_.queue([button](Input& in) { in.releaseMouse(button); });
    runFrames(1);
}

bool ScenarioRunner::tapWorld(Vec3 p, int button) {
    Camera* camera = Camera::mainOf(game_);
    Vec3 s = camera ? camera->worldToScreenPoint(p) : Vec3{};
    // A depth of zero or less means the point is not in front of the camera, where its screen
    // coordinates would mislead. Only that is tested: unlike clickPoint, this does not ask whether
    // the point is on the screen or covered by something.
    if (!camera || s.z <= 0) return false;
    tapAt({s.x, s.y}, button);
    return true;
}

// Finds where a click on an object would land and proves that the object would be the one hit.
// Elements on a screen canvas are tested with the event system, others by a camera ray at their
// collider. On success it returns an empty text and sets the point; otherwise the point is left
// alone and the text gives the first obstacle. It neither moves the pointer nor runs a frame.
std::string ScenarioRunner::clickPoint(const std::string& nameOrPath, Vec2& at) const {
    Game::Scope scope(game_);
    SceneObject* o = locate(nameOrPath);
    if (!o) return "no object has that name or path";
    const std::string path = o->path();
    if (!o->activeInHierarchy()) {
        // Climbs to the nearest object that is itself switched off, starting with the target. If
        // that is a parent, the message names it, since the target looks switched on; if it is the
        // target, the short text is enough.
        const SceneObject* off = o;
        while (off && off->activeSelf()) off = off->parent();
        return "it is inactive" + (off && off != o ? " (" + quoted(off->path()) + " above it is switched off)" : std::string());
    }
    const Screen& screen = game_.screen();
    auto offScreen = [&](Vec2 p) {
        // The far edges do not belong to the screen: at a width of 800, x = 799.9 is on it and x =
        // 800 is not.
        return p.x < 0 || p.y < 0 || p.x >= static_cast<float>(screen.width) || p.y >= static_cast<float>(screen.height);
    };
    auto screenSize = [&] { return std::to_string(screen.width) + " x " + std::to_string(screen.height); };
    EventSystem* events = EventSystem::of(game_);

    UiPlacement placement = placementOf(*o, screen);
    // Without a canvas the object is not an element on a screen canvas, and the search goes on
    // with its collider.
    if (placement.canvas) {
        Vec2 centre = placement.rect.center();
        if (offScreen(centre)) return "its centre " + shown(centre) + " is off the screen (" + screenSize() + ")";
        if (!events) return "the game has no event system to take the click";
        std::vector<UiHit> hits = events->raycastAll(centre);
        if (hits.empty()) return "nothing at its centre " + shown(centre) + " takes the pointer";
        SceneObject* top = hits.front().object;
        // The first hit is taken as the topmost. A hit on something beneath the target in the
        // hierarchy counts as the target, so a label on a button does not cover it.
        if (top != o && !top->isChildOf(*o)) return "it is covered by " + quoted(top->path()) + " at its centre " + shown(centre);
        at = centre;
        return {};
    }

    Collider* collider = o->getComponent<Collider>();
    if (!collider) return "it is neither an interface element on a screen canvas nor an object with a collider";
    if (!collider->enabled()) return "its " + collider->kind().name + " is disabled";
    Camera* camera = Camera::mainOf(game_);
    if (!camera) return "there is no main camera to see it through";
    Vec3 s = camera->worldToScreenPoint(collider->geometry().position);
    // Must come before the screen coordinates are used, as they say nothing useful about a point
    // behind the camera.
    if (s.z <= 0) return "its collider's centre is behind the main camera";
    Vec2 point{s.x, s.y};
    if (offScreen(point)) return "its collider's centre is off the screen at " + shown(point) + " (" + screenSize() + ")";
    // An interface element at the point counts as covering the object in the world, whatever its
    // distance. A game without an event system has nothing to ask, so this test is left out.
    if (events)
        if (UiHit over = events->raycastTop(point); over.object)
            return "it is covered by the interface element " + quoted(over.object->path()) + " at " + shown(point);
    Physics* physics = physicsOf(game_);
    if (!physics) return "the game has no physics to find what the click hits";
    // Triggers are ignored for a solid target, so an invisible trigger zone in front of it does
    // not count as cover. For a target that is itself a trigger they have to be included, or the
    // ray could not hit it. The range is unlimited, so distance alone does not make a target
    // unreachable.
    std::optional<RayHit> hit = physics->raycast(camera->screenPointToRay(point), std::numeric_limits<float>::infinity(),
                                                 collider->isTrigger ? Triggers::Hit : Triggers::Ignore);
    if (!hit || !hit->object) return "the camera ray through its collider's centre " + shown(point) + " hits nothing";
    // A collider on a child of the target is accepted as the target, as with interface elements
    // above.
    if (hit->object != o && !hit->object->isChildOf(*o))
        return "it is covered by " + quoted(hit->object->path()) + ": the camera ray through its collider's centre " + shown(point) +
               " hits that collider first";
    at = point;
    return {};
}

std::string ScenarioRunner::click(const std::string& nameOrPath, Press how) {
    Vec2 at;
    std::string why = clickPoint(nameOrPath, at);
    // The pointer is moved and pressed only when the point was found, so a refused click leaves
    // the input untouched and runs no frame. The button is the primary one.
    if (why.empty()) tapAt(at, 0, how);
    return why;
}

std::string ScenarioRunner::hover(const std::string& nameOrPath) {
    Vec2 at;
    std::string why = clickPoint(nameOrPath, at);
    if (!why.empty()) return why;
    // Nothing moves the pointer back, so it rests over the object in later frames until another
    // step moves it.
    input_.queue([at](Input& in) { in.moveMouse(at); });
    runFrames(1);
    return {};
}

std::string ScenarioRunner::typeInto(const std::string& nameOrPath, const std::string& text) {
    // A Ref rather than a plain pointer, because the click below runs frames in which the game may
    // destroy the field. The plain pointers are confined to the block, so they cannot be used
    // after those frames.
    Ref<InputField> field;
    {
        Game::Scope scope(game_);
        SceneObject* o = locate(nameOrPath);
        if (!o) return "no object has that name or path";
        InputField* f = o->getComponent<InputField>();
        if (!f) return "it has no InputField";
        field = Ref<InputField>(f);
    }
    // A field that has the focus is not clicked again, so several typing steps in a row go into it
    // without further pointer input.
    if (!field->isFocused()) {
        if (std::string why = click(nameOrPath); !why.empty()) return why;
        // Has to come before the field is asked for its focus, since the click itself may have
        // removed it, for instance by closing the form it is on.
        if (!field) return "the field went away when it was clicked";
        if (!field->isFocused()) return "it did not take the typing focus when clicked (is it interactable and enabled?)";
    }
    input_.queue([text](Input& in) { in.type(text); });
    runFrames(1);
    return {};
}

// Moves one finger by one phase and runs one frame. The order of a touch is enforced here: a
// finger must be up to touch down, and down to move, rest or lift. A refusal comes before anything
// is queued, so it leaves the input as it was and runs no frame.
std::string ScenarioRunner::touch(int finger, TouchPhase phase, std::optional<Vec2> at) {
    const std::vector<Touch>& now = game_.input().touches();
    auto it = std::find_if(now.begin(), now.end(), [&](const Touch& t) { return t.fingerId == finger; });
    // A finger can still be listed in the frame after it lifted, so being in the list is not
    // enough. One that ended or was cancelled counts as up and may touch down again.
    const bool down = it != now.end() && it->phase != TouchPhase::Ended && it->phase != TouchPhase::Canceled;
    const std::string which = "finger " + std::to_string(finger);
    if (phase == TouchPhase::Began && down) return which + " is already down (end it first)";
    if (phase != TouchPhase::Began && !down) return which + " is not down";
    if ((phase == TouchPhase::Began || phase == TouchPhase::Moved) && !at) return which + " needs a point to touch down or move to";
    // A resting finger may repeat its position but not change it, and the comparison is exact.
    // Leaving the point out avoids having to match it.
    if (phase == TouchPhase::Stationary && at && !(*at == it->position))
        return which + " is at " + shown(it->position) + ", and a stationary finger stays where it is";
    input_.queue([finger, phase, at](Input& in) {
        // The finger is looked up again in the list as it is when the queue runs this function,
        // because the iterator found above belongs to the earlier list. The copy is changed and
        // handed back whole, so the other fingers stay as they were.
        std::vector<Touch> touches = in.touches();
        auto t = std::find_if(touches.begin(), touches.end(), [&](const Touch& x) { return x.fingerId == finger; });
        if (phase == TouchPhase::Began) {
            Touch fresh;
            fresh.fingerId = finger;
            fresh.position = *at;
            fresh.phase = TouchPhase::Began;
            touches.push_back(fresh);
        } else if (t != touches.end()) {
            Vec2 to = at ? *at : t->position;
            // Worked out before the position is overwritten, which would otherwise make it zero. A
            // finger going from (10, 10) to (15, 12) gets (5, 2), and one that gives no point gets
            // (0, 0).
            t->deltaPosition = to - t->position;
            t->position = to;
            t->phase = phase;
        }
        in.setTouches(std::move(touches));
    });
    runFrames(1);
    return {};
}

} // namespace cb
