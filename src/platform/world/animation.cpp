/*
 * Turns animation controller files into state machines made of indices, and steps those machines
 * once a frame to turn the children of scene objects. A JSON text is read into entry records whose
 * checks report unresolved names, then parse() replaces names with positions, and posePlan()
 * flattens the states' pose channels into arrays on first use. An Animator keeps its own parameter
 * values and per-layer state and time, rebuilt by prepare() when its controller changes. The
 * Animation service caches loaded controllers, holds the slots that animators take in awake() and
 * give back in onDestroy(), and calls advance() on the active ones in the Navigation phase.
 */
#include "platform/world/animation.h"
#include "platform/core/prefetch.h"
#include "platform/core/reflection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

namespace fs = std::filesystem;

namespace cb {

namespace {

// Controller names become file paths: plain segments only, so a name can never leave the folder.
bool safeName(std::string_view name) {
    if (name.empty() || name.size() > 200) return false;
    // Walks the name one slash-separated piece at a time. "npc/guard" passes as two pieces; "../x"
    // fails on the leading dot; "a//b", "/a" and "a/" fail on an empty piece.
    size_t start = 0;
    while (true) {
        size_t slash = name.find('/', start);
        std::string_view piece = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (piece.empty() || piece.front() == '.') return false;
        // Dots are allowed after the first character only, so "walk.v2" passes. A backslash or
        // colon is refused here, along with anything else outside the list.
        for (char c : piece)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '-' || c == '.')) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// A text that names something (a state, a parameter, a child) and so cannot be empty.
struct NonEmptyText {
    // Only the codec's read() refuses an empty text. A default-constructed one is empty, which is
    // how LayerEntry shows that an optional name was left out.
    std::string text;
};

// The controller file as it is written, entry by entry; parse() turns its names into indices once
// every rule holds.
struct ParameterEntry {
    NonEmptyText name;
    AnimatorController::ParameterType type = AnimatorController::ParameterType::Bool;
    // Optional so that the check can tell a trigger that was given a default, even false, from one
    // without.
    std::optional<bool> defaultValue;
    static void describe(Describer<ParameterEntry>& d);
};

struct PoseEntry {
    NonEmptyText child;
    Vec3 axis = Vec3::right();
    float from = 0, to = 0;
    AnimatorController::Curve curve = AnimatorController::Curve::Swing;
    static void describe(Describer<PoseEntry>& d);
};

struct StateEntry {
    NonEmptyText name;
    float length = 1;
    bool loop = true;
    float speed = 1;
    std::vector<PoseEntry> pose;
    static void describe(Describer<StateEntry>& d);
};

struct ConditionEntry {
    NonEmptyText parameter;
    // Unset and false differ: a bool condition must state a value, a trigger condition must not.
    std::optional<bool> is;
    static void describe(Describer<ConditionEntry>& d);
};

struct TransitionEntry {
    NonEmptyText from, to;
    std::vector<ConditionEntry> when;
    std::optional<float> exitTime;
    static void describe(Describer<TransitionEntry>& d);
};

// One state machine as written. Transitions still refer to states by name, and stateNamed() gives
// the index that parse() stores in their place.
struct LayerEntry {
    NonEmptyText name;  // empty: "Layer N"
    NonEmptyText defaultState;  // empty: the first state
    std::vector<StateEntry> states;
    std::vector<TransitionEntry> transitions;
    static void describe(Describer<LayerEntry>& d);
    // Returns the first match or -1. The duplicate check in describe() relies on getting the first
    // one.
    int stateNamed(const std::string& n) const {
        for (size_t i = 0; i < states.size(); ++i)
            if (states[i].name.text == n) return static_cast<int>(i);
        return -1;
    }
};

struct ControllerFile {
    std::string description;
    std::vector<ParameterEntry> parameters;
    std::vector<LayerEntry> layers;
    static void describe(Describer<ControllerFile>& d);
    // Gives the address of the first entry with that name, or null. The duplicate check compares
    // addresses, so this must keep pointing into the vector itself.
    const ParameterEntry* parameterNamed(const std::string& n) const {
        for (auto& p : parameters)
            if (p.name.text == n) return &p;
        return nullptr;
    }
};

// A number in a message as short as it reads back: 0, 0.25, -1e+06.
std::string shortNumber(float v) {
    char buf[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same float. It
    // adds no terminating zero, so the length comes from r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Phrased as "not at least" instead of "less than" so that NaN, which compares false with
// everything, is faulted too.
void atLeast(const RecordCheck& c, std::string_view field, float v, float min) {
    if (!(v >= min)) c.fault(field, "must be at least " + shortNumber(min) + ", got " + shortNumber(v));
}

} // namespace

namespace {
constexpr EnumName<AnimatorController::ParameterType> kParameterTypes[] = {
    {AnimatorController::ParameterType::Bool, "bool"}, {AnimatorController::ParameterType::Trigger, "trigger"}};
constexpr EnumName<AnimatorController::Curve> kCurves[] = {{AnimatorController::Curve::Swing, "swing"},
                                                            {AnimatorController::Curve::Ramp, "ramp"}};
} // namespace

// The argument's value is ignored; its type alone selects the table by overload.
std::span<const EnumName<AnimatorController::ParameterType>> enumNames(AnimatorController::ParameterType) {
    return kParameterTypes;
}
std::span<const EnumName<AnimatorController::Curve>> enumNames(AnimatorController::Curve) { return kCurves; }

// Stands ahead of the describe() bodies because a specialisation has to be declared before the
// first use that would instantiate the general template.
template <> struct Codec<NonEmptyText> {
    static std::string name() { return "non-empty text"; }
    static Json write(const NonEmptyText& v) { return v.text; }
    // On failure the fault is reported at the value's own path and v keeps what it held.
    static bool read(NonEmptyText& v, const Json& j, const ReadContext& ctx, const std::string& path) {
        if (!j.is_string() || j.get_ref<const std::string&>().empty()) {
            ctx.fault(path, "expected a non-empty text, got " + describeJson(j));
            return false;
        }
        v.text = j.get<std::string>();
        return true;
    }
    static void copy(NonEmptyText& d, const NonEmptyText& s, const Remap&) { d = s; }
};

namespace {

void ParameterEntry::describe(Describer<ParameterEntry>& d) {
    d.called("a parameter")
        .required("name", &ParameterEntry::name, "the name code and conditions use")
        .field("type", &ParameterEntry::type, "bool: set and cleared by code; trigger: used up by the transition it starts")
        .field("default", &ParameterEntry::defaultValue, "a bool's value at the start")
        .check([](const ParameterEntry& p, const RecordCheck& c) {
            if (p.type == AnimatorController::ParameterType::Trigger && p.defaultValue)
                c.fault("default", "a trigger has no default; it starts unset");
        });
}

void PoseEntry::describe(Describer<PoseEntry>& d) {
    d.called("a pose channel")
        .required("child", &PoseEntry::child, "path of the turned child below the animator's object")
        .field("axis", &PoseEntry::axis, "axis of the turn")
        .field("from", &PoseEntry::from, "angle where the curve starts, degrees")
        .field("to", &PoseEntry::to, "angle the curve reaches, degrees")
        .field("curve", &PoseEntry::curve, "swing: from, to and back once a loop; ramp: from to to")
        .check([](const PoseEntry& p, const RecordCheck& c) {
            // Tests the squared length, so axes shorter than about 1e-6 are refused. parse()
            // normalises the axis and needs a direction to keep.
            if (p.axis.sqrLength() < 1e-12f) c.fault("axis", "the axis cannot be zero");
            atLeast(c, "from", p.from, -1e6f);
            atLeast(c, "to", p.to, -1e6f);
        });
}

void StateEntry::describe(Describer<StateEntry>& d) {
    d.called("a state")
        .required("name", &StateEntry::name, "unique in its layer")
        .field("length", &StateEntry::length, "seconds of one run through the state, above 0")
        .field("loop", &StateEntry::loop, "starts again at its end; otherwise holds its last pose")
        .field("speed", &StateEntry::speed, "multiplies the time the state gets")
        .field("pose", &StateEntry::pose, "children the state turns")
        .check([](const StateEntry& s, const RecordCheck& c) {
            // In a transition's "from", "*" becomes -1 for any state, so a state of that name
            // could never be meant there.
            if (s.name.text == "*") c.fault("name", "\"*\" stands for any state and cannot name one");
            // The length divides the state's time to give normalised time, so zero would break
            // playback. The negated test also catches NaN.
            if (!(s.length > 0)) c.fault("length", "must be above 0, got " + shortNumber(s.length));
            // Zero is allowed and freezes the state. A negative speed is not, because advance()
            // relies on a state's time never running backwards.
            atLeast(c, "speed", s.speed, 0);
        });
}

void ConditionEntry::describe(Describer<ConditionEntry>& d) {
    d.called("a condition")
        .required("parameter", &ConditionEntry::parameter, "the parameter it tests")
        .field("is", &ConditionEntry::is, "the value a bool must have; a trigger must be set");
}

void TransitionEntry::describe(Describer<TransitionEntry>& d) {
    d.called("a transition")
        .required("from", &TransitionEntry::from, "the state it leaves; \"*\" for any state")
        .required("to", &TransitionEntry::to, "the state it starts")
        .field("when", &TransitionEntry::when, "conditions that must all hold")
        .field("exitTime", &TransitionEntry::exitTime, "normalised time the state must have reached")
        .check([](const TransitionEntry& t, const RecordCheck& c) {
            if (t.exitTime) atLeast(c, "exitTime", *t.exitTime, 0);
            // With neither conditions nor an exit time the transition would be taken on the first
            // frame its state is tried.
            if (t.when.empty() && !t.exitTime) c.fault("", "a transition needs conditions (\"when\") or an \"exitTime\"");
            if (t.from.text == "*" && t.when.empty()) c.fault("", "a transition from any state needs conditions (\"when\")");
        });
}

void LayerEntry::describe(Describer<LayerEntry>& d) {
    d.called("a layer")
        .field("name", &LayerEntry::name, "a name for people; \"Layer N\" without one")
        .field("defaultState", &LayerEntry::defaultState, "the state it starts in; the first without one")
        .required("states", &LayerEntry::states, "the layer's states")
        .field("transitions", &LayerEntry::transitions, "tried in this order, at most one a frame")
        .check([](const LayerEntry& l, const RecordCheck& c) {
            if (l.states.empty()) c.fault("states", "a layer needs at least one state");
            // stateNamed() finds the first of equal names, so a differing index marks a repeat.
            // With "idle", "run", "idle", entry 2 finds 0 and is faulted at its own name, while
            // entry 0 is not.
            for (size_t i = 0; i < l.states.size(); ++i)
                if (l.stateNamed(l.states[i].name.text) != static_cast<int>(i))
                    c.faultAt(jsonPointer(jsonPointer(jsonPointer(c.path(), "states"), i), "name"),
                              "a second state named \"" + l.states[i].name.text + "\"");
            // An empty defaultState means none was given, and parse() then picks state 0, which
            // the check above makes sure exists.
            if (!l.defaultState.text.empty() && l.stateNamed(l.defaultState.text) < 0)
                c.fault("defaultState", "no state \"" + l.defaultState.text + "\" in this layer");
            for (size_t i = 0; i < l.transitions.size(); ++i) {
                const TransitionEntry& t = l.transitions[i];
                std::string at = jsonPointer(jsonPointer(c.path(), "transitions"), i);
                if (t.from.text != "*" && l.stateNamed(t.from.text) < 0)
                    c.faultAt(jsonPointer(at, "from"), "no state \"" + t.from.text + "\" in this layer");
                // "*" has no special meaning as a target. Since no state may carry that name, it
                // is reported here like any unknown state.
                if (l.stateNamed(t.to.text) < 0) c.faultAt(jsonPointer(at, "to"), "no state \"" + t.to.text + "\" in this layer");
            }
        });
}

void ControllerFile::describe(Describer<ControllerFile>& d) {
    d.called("an animation controller")
        .field("description", &ControllerFile::description, "notes for people")
        .field("parameters", &ControllerFile::parameters, "values code sets and transitions test")
        .required("layers", &ControllerFile::layers, "state machines that run side by side")
        .check([](const ControllerFile& f, const RecordCheck& c) {
            if (f.layers.empty()) c.fault("layers", "a controller needs at least one layer");
            // The lookup returns the first entry of a name, so a different address means this one
            // repeats an earlier name.
            for (size_t i = 0; i < f.parameters.size(); ++i)
                if (f.parameterNamed(f.parameters[i].name.text) != &f.parameters[i])
                    c.faultAt(jsonPointer(jsonPointer(jsonPointer(c.path(), "parameters"), i), "name"),
                              "a second parameter named \"" + f.parameters[i].name.text + "\"");
            // Conditions name parameters of the whole controller.
            for (size_t li = 0; li < f.layers.size(); ++li)
                for (size_t ti = 0; ti < f.layers[li].transitions.size(); ++ti) {
                    // Checked here and not in TransitionEntry or LayerEntry, because only the
                    // whole file has both the parameters and the conditions in reach.
                    const TransitionEntry& t = f.layers[li].transitions[ti];
                    std::string at = jsonPointer(jsonPointer(jsonPointer(jsonPointer(c.path(), "layers"), li), "transitions"), ti);
                    for (size_t ci = 0; ci < t.when.size(); ++ci) {
                        const ConditionEntry& w = t.when[ci];
                        std::string cat = jsonPointer(jsonPointer(at, "when"), ci);
                        // Three separate faults: an unknown name, a trigger given any "is" value,
                        // and a bool given none. For a bool "open", {"parameter": "open"} alone is
                        // faulted, and adding "is": false makes it valid.
                        const ParameterEntry* p = f.parameterNamed(w.parameter.text);
                        if (!p) c.faultAt(jsonPointer(cat, "parameter"), "no parameter \"" + w.parameter.text + "\"");
                        else if (p->type == AnimatorController::ParameterType::Trigger && w.is)
                            c.faultAt(jsonPointer(cat, "is"), "\"" + w.parameter.text + "\" is a trigger: its condition is that it is set");
                        else if (p->type == AnimatorController::ParameterType::Bool && !w.is)
                            c.faultAt(cat, "a bool condition needs \"is\": true or false");
                    }
                }
        });
}

} // namespace

int AnimatorController::parameterIndex(std::string_view parameter) const {
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == parameter) return static_cast<int>(i);
    return -1;
}

// A layer out of range gives -1 like an unknown state, so callers such as play() may index with
// the layer once the result is 0 or more.
int AnimatorController::stateIndex(int layer, std::string_view state) const {
    if (layer < 0 || size_t(layer) >= layers.size()) return -1;
    const auto& states = layers[size_t(layer)].states;
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == state) return static_cast<int>(i);
    return -1;
}

// Builds the plan on the first call and returns the kept one afterwards, so layers and states must
// not change once it has been asked for. Animators keep pointers into it.
const AnimatorController::PosePlan& AnimatorController::posePlan() const {
    if (plan_) return *plan_;
    auto p = std::make_shared<PosePlan>();
    // Collects distinct child paths in order of first use. This order is the child index used
    // throughout the plan and also the order of an animator's posed_ list. It must be complete
    // before channelOf is built, whose rows are this wide.
    for (const auto& layer : layers)
        for (const auto& s : layer.states)
            for (const auto& ch : s.pose)
                if (std::find(p->children.begin(), p->children.end(), ch.child) == p->children.end())
                    p->children.push_back(ch.child);
    uint32_t n = 0;
    for (const auto& layer : layers) {
        // States are numbered through all layers, and this is the number of the layer's first one.
        // Layers of 2 and 3 states start at 0 and 2, so state 1 of layer 1 is number 3.
        p->layerStates.push_back(n);
        n += static_cast<uint32_t>(layer.states.size());
        for (const auto& s : layer.states) {
            // A state's channels run from its own start to the next state's. States with 2, 0 and
            // 1 channels give starts 0, 2, 2 and a closing 3.
            p->channelStart.push_back(static_cast<uint32_t>(p->channels.size()));
            for (const auto& ch : s.pose) {
                auto at = std::find(p->children.begin(), p->children.end(), ch.child);
                p->channels.push_back({static_cast<uint32_t>(at - p->children.begin()), ch.axis.normalized(), ch.from,
                                       ch.to, ch.curve});
            }
        }
    }
    // The closing entry lets the last state read start[number + 1] like the others.
    p->channelStart.push_back(static_cast<uint32_t>(p->channels.size()));
    const size_t children = p->children.size();
    for (size_t li = 0; li < layers.size(); ++li) {
        const Layer& layer = layers[li];
        for (size_t si = 0; si < layer.states.size(); ++si) {
            const size_t number = p->layerStates[li] + si;
            const size_t first = p->channelOf.size();
            // Adds one row per state with a cell for each child. A cell holds -1 when the state
            // does not turn the child, the channel's index when one channel does, and -2 when
            // several do.
            p->channelOf.resize(first + children, -1);
            bool swings = false;
            for (uint32_t k = p->channelStart[number]; k < p->channelStart[number + 1]; ++k) {
                int32_t& of = p->channelOf[first + p->channels[k].child];
                // The first channel of a child stores its index, a second one turns it into -2,
                // and further ones leave it at -2.
                of = of == -1 ? static_cast<int32_t>(k) : -2;
                swings = swings || p->channels[k].curve == Curve::Swing;
            }
            p->swings.push_back(swings);
            // Stays at minus infinity when no transition out of this state has an exit time, so a
            // settled layer can skip its transitions straight away. With exit times 0.5 and 2 it
            // becomes 2.
            float last = -std::numeric_limits<float>::infinity();
            for (const Transition& t : layer.transitions) {
                // These two filters must match the ones in advance(). If a transition counted
                // there were missed here, a settled layer could skip past its exit time.
                if (t.from >= 0 && t.from != static_cast<int>(si)) continue;
                if (t.from < 0 && t.to == static_cast<int>(si)) continue;
                if (t.hasExitTime) last = std::max(last, t.exitTime);
            }
            p->lastExitTime.push_back(last);
        }
    }
    plan_ = std::move(p);
    return *plan_;
}

// Returns null when the text breaks a rule, with the reasons added to faults. Otherwise the result
// refers to states and parameters by index only.
std::shared_ptr<const AnimatorController> AnimatorController::parse(const Json& j, std::string name, std::string file,
                                                                    std::vector<DataFault>& faults) {
    ReadContext ctx;
    ctx.file = file;
    ctx.faults = &faults;
    ControllerFile f;
    if (!detail::readDescribed(detail::descriptionOf<ControllerFile>(), &f, j, ctx, "")) return nullptr;

    // Every name resolves now (the records' checks saw to it).
    auto c = std::make_shared<AnimatorController>();
    c->name = std::move(name);
    c->file = std::move(file);
    // Parameters go in before the layers, because conditions are turned into indices by looking
    // them up in c itself.
    for (auto& p : f.parameters) c->parameters.push_back({p.name.text, p.type, p.defaultValue.value_or(false)});
    for (size_t li = 0; li < f.layers.size(); ++li) {
        const LayerEntry& le = f.layers[li];
        Layer layer;
        layer.name = le.name.text.empty() ? "Layer " + std::to_string(li) : le.name.text;
        for (auto& se : le.states) {
            State s{se.name.text, se.length, se.loop, se.speed, {}};
            for (auto& pe : se.pose) s.pose.push_back({pe.child.text, pe.axis.normalized(), pe.from, pe.to, pe.curve});
            layer.states.push_back(std::move(s));
        }
        // An index into the entry's states is also valid for the layer, as both lists have the
        // same order.
        layer.defaultState = le.defaultState.text.empty() ? 0 : le.stateNamed(le.defaultState.text);
        for (auto& te : le.transitions) {
            Transition t;
            // -1 stands for any state. The checks have ruled out a failed lookup, which would give
            // the same number.
            t.from = te.from.text == "*" ? -1 : le.stateNamed(te.from.text);
            t.to = le.stateNamed(te.to.text);
            // For a trigger the stored value plays no part; advance() only asks whether the
            // trigger is set.
            for (auto& w : te.when) t.conditions.push_back({c->parameterIndex(w.parameter.text), w.is.value_or(true)});
            t.hasExitTime = te.exitTime.has_value();
            // The 1 is a filler, since exitTime is read only when hasExitTime is true.
            t.exitTime = te.exitTime.value_or(1);
            layer.transitions.push_back(std::move(t));
        }
        c->layers.push_back(std::move(layer));
    }
    return c;
}

// Returns null on failure with at least the name or file problems added to faults. A bad name, a
// missing file and a failed file check get an empty path, which readControllerRef() uses to tell
// them from faults inside the file.
std::shared_ptr<const AnimatorController> AnimatorController::load(const Assets& assets, std::string_view name,
                                                                   std::vector<DataFault>& faults) {
    std::string dir = assets.dir() + "/animation";
    if (!safeName(name)) {
        faults.push_back({dir, "", "bad animation controller name \"" + std::string(name) + "\""});
        return nullptr;
    }
    std::string file = dir + "/" + std::string(name) + ".json";
    // An empty error means the file is simply not there; otherwise the error text says what went
    // wrong and is passed on as it is.
    if (std::string error; !Assets::isFile(file, error)) {
        if (!error.empty()) {
            faults.push_back({file, "", error});
            return nullptr;
        }
        faults.push_back({file, "", "no animation controller \"" + std::string(name) + "\" (looked for animation/" +
                                        std::string(name) + ".json)"});
        return nullptr;
    }
    auto j = Assets::parseFile(file, faults);
    if (!j) return nullptr;
    return parse(*j, std::string(name), file, faults);
}

// Loads the controllers one after another for their faults alone; the results are dropped.
std::vector<DataFault> checkAnimationControllers(const Assets& assets) {
    std::vector<DataFault> faults;
    std::string dir = assets.dir() + "/animation";
    for (auto& n : Assets::listFiles(dir, ".json", true, &faults)) AnimatorController::load(assets, n, faults);
    return faults;
}

// Null clears the reference and counts as success. On failure out is left as it was and a fault is
// reported at the reference's path.
bool detail::readControllerRef(AnimatorControllerRef& out, const Json& j, const ReadContext& ctx, const std::string& path) {
    if (j.is_null()) {
        out = {};
        return true;
    }
    if (!j.is_string() || !ctx.assets) {
        ctx.fault(path, "expected an animation controller name or null, got " + describeJson(j));
        return false;
    }
    std::string name = j.get<std::string>();
    // Gathered apart from ctx.faults so that the cases below can decide whether to pass them on or
    // fold them into one message.
    std::vector<DataFault> inner;
    std::shared_ptr<const AnimatorController> c;
    // The running game keeps what it loaded; a check outside a game loads afresh.
    Game* g = Game::currentOrNull();
    // The game's cache is used only when the reader works on that same game's assets; with other
    // assets a cached controller could come from a different folder.
    Animation* a = g && &g->assets() == ctx.assets ? animationOf(*g) : nullptr;
    c = a ? a->controller(name, inner) : AnimatorController::load(*ctx.assets, name, inner);
    if (!c) {
        // A file that is missing or unreadable is the reference's fault; faults inside a file
        // are reported at their own place first.
        bool fileLevel = inner.size() == 1 && inner.front().path.empty();
        // A missing file leaves one fault with an empty path, and its message alone appears at the
        // reference. Two faults inside a file are both copied first, and the reference then quotes
        // the first of them.
        if (ctx.faults && !fileLevel)
            for (auto& f : inner) ctx.faults->push_back(f);
        ctx.fault(path, inner.empty() ? "no animation controller \"" + name + "\""
                        : fileLevel   ? inner.front().message
                                      : "animation controller \"" + name + "\" is faulty (" + inner.front().text() + ")");
        return false;
    }
    out.controller = std::move(c);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Animator

void Animator::describe(Describer<Animator>& d) {
    d.field("controller", &Animator::controller, "animation controller name (animation/NAME.json)")
        .field("speed", &Animator::speed, "multiplies game time")
        .field("applyPose", &Animator::applyPose, "turns the children named by the states' poses");
}

// Brings the per-animator state in line with the current controller. Other methods call it before
// touching values_ or layers_, because controller may have been reassigned since. Setting the same
// controller again keeps state, times and parameters.
void Animator::prepare() const {
    const AnimatorController* c = controller.get();
    if (prepared_ == c) return;
    prepared_ = c;
    values_.clear();
    layers_.clear();
    posed_.clear();
    // Makes applyPoses() look up the children again, as the old plan's child indices mean nothing
    // for another controller.
    plan_ = nullptr;
    if (!c) return;
    // A trigger starts unset whatever its entry holds. values_ runs parallel to the controller's
    // parameters and layers_ to its layers.
    for (auto& p : c->parameters) values_.push_back(p.type == AnimatorController::ParameterType::Bool && p.defaultValue);
    for (auto& l : c->layers) layers_.push_back({l.defaultState, 0, false});
}

// Gives the parameter's index or -1, after prepare(), so a result of 0 or more implies that
// prepared_ is set and values_ has that entry.
int Animator::parameter(std::string_view name) const {
    prepare();
    int i = prepared_ ? prepared_->parameterIndex(name) : -1;
    if (i < 0) {
        Game* g = world().game();
        if (Animation* a = g ? animationOf(*g) : nullptr) {
            std::string c = prepared_ ? prepared_->name : std::string("(none)");
            // The key leaves the object out, so many animators sharing a controller produce one
            // line per missing name.
            a->logOnce(c + "\n" + std::string(name), "Animator on \"" + object().path() + "\": controller \"" + c +
                                                           "\" has no parameter \"" + std::string(name) + "\"");
        }
    }
    return i;
}

// A trigger is left alone here, and an unknown name is logged and ignored.
void Animator::setBool(std::string_view name, bool value) {
    int i = parameter(name);
    if (i >= 0 && prepared_->parameters[size_t(i)].type == AnimatorController::ParameterType::Bool) setValue(size_t(i), value);
}

// Works for a trigger as well, telling whether it is set and not yet used up.
bool Animator::getBool(std::string_view name) const {
    int i = parameter(name);
    return i >= 0 && values_[size_t(i)] != 0;
}

// The index form stays silent on a bad index, where the name form logs.
void Animator::setBool(int index, bool value) {
    prepare();
    if (index < 0 || size_t(index) >= values_.size() || !prepared_) return;
    if (prepared_->parameters[size_t(index)].type == AnimatorController::ParameterType::Bool) setValue(size_t(index), value);
}

bool Animator::getBool(int index) const {
    prepare();
    return index >= 0 && size_t(index) < values_.size() && values_[size_t(index)] != 0;
}

// The trigger stays set over frames until a transition that tests it is taken, resetTrigger()
// clears it or the controller changes.
void Animator::setTrigger(std::string_view name) {
    int i = parameter(name);
    if (i >= 0) setValue(size_t(i), true);
}

void Animator::resetTrigger(std::string_view name) {
    int i = parameter(name);
    if (i >= 0 && prepared_->parameters[size_t(i)].type == AnimatorController::ParameterType::Trigger) setValue(size_t(i), false);
}

// Asks the controller directly instead of through parameter(), so probing for a name writes
// nothing to the log.
bool Animator::hasParameter(std::string_view name) const {
    prepare();
    return prepared_ && prepared_->parameterIndex(name) >= 0;
}

// The reference points either into the controller or to a static empty text, so a caller that
// keeps it depends on the controller staying alive.
const std::string& Animator::currentState(int layer) const {
    static const std::string kNone;
    prepare();
    if (!prepared_ || layer < 0 || size_t(layer) >= layers_.size()) return kNone;
    return prepared_->layers[size_t(layer)].states[size_t(layers_[size_t(layer)].state)].name;
}

// The first test keeps an empty query from matching the empty text returned when there is no
// controller or no such layer.
bool Animator::isInState(std::string_view state, int layer) const {
    return !currentState(layer).empty() && currentState(layer) == state;
}

// Not wrapped for looping states: 5 seconds into a state of length 2 gives 2.5. Exit times are
// compared with this same scale, so an exit time of 2 means after two full runs.
float Animator::normalizedTime(int layer) const {
    prepare();
    if (!prepared_ || layer < 0 || size_t(layer) >= layers_.size()) return 0;
    const LayerState& ls = layers_[size_t(layer)];
    return ls.time / prepared_->layers[size_t(layer)].states[size_t(ls.state)].length;
}

// Restarts the state from time 0 even when it is already the current one. Parameters keep their
// values, and an unknown state or layer changes nothing.
void Animator::play(std::string_view state, int layer) {
    prepare();
    if (!prepared_) return;
    int s = prepared_->stateIndex(layer, state);
    if (s < 0) return;
    layers_[size_t(layer)] = {s, 0, false};
}

void Animator::setValue(size_t index, bool value) {
    // Writing the value already held is no change, so code may set a bool each frame without
    // parameterChanged() being called.
    if ((values_[index] != 0) == value) return;
    values_[index] = value;
    parameterChanged();
}

void Animator::advance(float seconds) {
    prepare();
    if (!prepared_) return;
    const AnimatorController& c = *prepared_;
    const AnimatorController::PosePlan& plan = c.posePlan();
    // A negative speed or time step stops the animator instead of running it backwards, which
    // keeps the settled shortcut below valid.
    float dt = std::max(0.0f, seconds * speed);
    for (size_t li = 0; li < layers_.size(); ++li) {
        LayerState& ls = layers_[li];
        const auto& layer = c.layers[li];
        const auto& state = layer.states[size_t(ls.state)];
        // Taken before the time is added so that an exit time crossed in this frame is still
        // noticed. With an exit time of 0.9, going from 0.85 to 0.95 tries the transitions; the
        // next frame starts at 0.95 and may skip them.
        const float before = ls.time / state.length;
        ls.time += dt * state.speed;
        float normalized = ls.time / state.length;
        // Time only grows: a settled layer past every exit time of its state takes the same
        // transition as last frame, none.
        if (ls.settled && before >= plan.lastExitTime[plan.layerStates[li] + size_t(ls.state)]) continue;
        // Set before the trial. If a transition is taken, the assignment below clears it again, so
        // the new state's transitions are tried next frame.
        ls.settled = true;
        for (const auto& t : layer.transitions) {
            if (t.from >= 0 && t.from != ls.state) continue;
            // A transition from any state does not re-enter its own target, which would otherwise
            // restart that state on each frame its conditions hold.
            if (t.from < 0 && t.to == ls.state) continue;
            if (t.hasExitTime && normalized < t.exitTime) continue;
            bool ok = true;
            for (const auto& cond : t.conditions) {
                bool trigger = c.parameters[size_t(cond.parameter)].type == AnimatorController::ParameterType::Trigger;
                bool v = values_[size_t(cond.parameter)] != 0;
                // A trigger passes when it is set; a bool passes when it equals the condition's
                // value.
                if (trigger ? !v : v != cond.value) {
                    ok = false;
                    break;
                }
            }
            if (!ok) continue;
            // Triggers are used up only after all conditions hold, so a transition that fails on
            // another condition leaves them set. Layers run in order, so a later layer no longer
            // sees a trigger used here. Written without setValue(), since clearing a trigger can
            // never make a condition come true.
            for (const auto& cond : t.conditions)
                if (c.parameters[size_t(cond.parameter)].type == AnimatorController::ParameterType::Trigger)
                    values_[size_t(cond.parameter)] = 0;
            // The new state starts at 0; time left over past the exit time is not carried across.
            ls = {t.to, 0, false};
            break;
        }
    }
    // Done after the transitions, so a state entered in this frame already shows its starting
    // pose.
    if (applyPose) applyPoses();
}

void Animator::findPosed() {
    // Every child any state turns, with its rest rotation, found once.
    const AnimatorController& c = *prepared_;
    const AnimatorController::PosePlan& plan = c.posePlan();
    posed_.clear();
    for (const std::string& child : plan.children) {
        SceneObject* o = object().findChild(child);
        if (!o) {
            // Named by the first state that turns it.
            const AnimatorController::State* by = nullptr;
            // Only the first state that names the child is kept, for the message; the search runs
            // for missing children alone.
            for (const auto& layer : c.layers)
                for (const auto& s : layer.states)
                    for (const auto& ch : s.pose)
                        if (!by && ch.child == child) by = &s;
            Game* g = world().game();
            if (Animation* a = g ? animationOf(*g) : nullptr)
                a->logOnce(c.name + "\n" + object().path() + "\n" + child,
                           c.file + ": state \"" + (by ? by->name : std::string()) + "\" turns \"" + child +
                               "\", which \"" + object().path() + "\" does not have");
        }
        // A missing child still gets an entry, with an empty handle, so that posed_ stays parallel
        // to plan.children. The rest is the rotation the child has now, so this has to run before
        // a pose is first written to it.
        posed_.push_back({o ? o->ref() : Ref<SceneObject>(), o, o ? o->localRotation() : Quat()});
    }
    // Also marks the lookup as done. The plan belongs to the controller, and prepare() clears the
    // pointer when the controller changes.
    plan_ = &plan;
}

void Animator::applyPoses() {
    const AnimatorController& c = *prepared_;
    if (!plan_) findPosed();
    const AnimatorController::PosePlan& plan = *plan_;
    const size_t count = posed_.size();
    if (count == 0) return;
    if (layers_.size() == 1) {
        // One layer whose state turns each child once at most: a child's pose is its rest, or
        // its rest turned by that one channel.
        const size_t number = size_t(layers_[0].state);
        // In the first layer the state's index is also its number in the plan. Rows are count
        // wide, so with 3 children state 2 starts at cell 6.
        const int32_t* of = plan.channelOf.data() + number * count;
        // A -2 means some child is turned by several channels, whose turns must be multiplied in
        // order; the general path below does that.
        if (std::find(of, of + count, -2) == of + count) {
            const auto& state = c.layers[0].states[number];
            float n = layers_[0].time / state.length;
            // Looping keeps the fraction, so 2.25 gives 0.25. A state that does not loop stops at
            // 1 and holds its last pose.
            float t = state.loop ? n - std::floor(n) : std::min(n, 1.0f);
            // The swing's weight depends on the time alone: one cosine for all of the state's channels.
            float swing = plan.swings[number] ? (1 - std::cos(2 * kPi * t)) * 0.5f : 0;
            for (size_t i = 0; i < count; ++i) {
                SceneObject* o = posed_[i].object.get();
                posed_[i].seen = o;
                if (!o) continue;
                // A child this state does not turn goes back to its rest, or the previous state's
                // turn would remain on it.
                if (of[i] < 0) {
                    o->setLocalRotation(posed_[i].rest);
                    continue;
                }
                const AnimatorController::PlannedChannel& ch = plan.channels[size_t(of[i])];
                float w = ch.curve == AnimatorController::Curve::Swing ? swing : t;
                // Multiplying on the right of the rest turns about the axis as it lies in the
                // child's rest orientation. From -30 to 30 degrees with weight 0.75 gives 15.
                o->setLocalRotation(posed_[i].rest * Quat::unitAngleAxis(ch.from + (ch.to - ch.from) * w, ch.axis));
            }
            return;
        }
    }
    // Every child starts from its rest; each layer's state then turns its children in the order
    // of the state's channels, layer after layer.
    poses_.resize(count);
    for (size_t i = 0; i < count; ++i) poses_[i] = posed_[i].rest;
    for (size_t li = 0; li < layers_.size(); ++li) {
        const size_t stateIndex = size_t(layers_[li].state);
        const auto& state = c.layers[li].states[stateIndex];
        const size_t number = plan.layerStates[li] + stateIndex;
        const AnimatorController::PlannedChannel* ch = plan.channels.data() + plan.channelStart[number];
        const AnimatorController::PlannedChannel* end = plan.channels.data() + plan.channelStart[number + 1];
        // A state without channels adds nothing and leaves the turns of the other layers as they
        // are.
        if (ch == end) continue;
        float n = layers_[li].time / state.length;
        float t = state.loop ? n - std::floor(n) : std::min(n, 1.0f);
        // Rises from 0 at t = 0 through 0.5 at 0.25 to 1 at 0.5, and is back at 0 at t = 1, so a
        // looping swing joins without a jump.
        float swing = plan.swings[number] ? (1 - std::cos(2 * kPi * t)) * 0.5f : 0;
        for (; ch != end; ++ch) {
            float w = ch->curve == AnimatorController::Curve::Swing ? swing : t;
            Quat& q = poses_[ch->child];
            // Quaternion products depend on their order, so reordering layers or channels that
            // turn the same child changes the pose.
            q = q * Quat::unitAngleAxis(ch->from + (ch->to - ch->from) * w, ch->axis);
        }
    }
    // The turns are gathered in poses_ first, so each child's transform is written once however
    // many channels turn it.
    for (size_t i = 0; i < count; ++i) {
        SceneObject* o = posed_[i].object.get();
        posed_[i].seen = o;
        if (o) o->setLocalRotation(poses_[i]);
    }
}

void Animator::prefetchSelf() const {
    prefetchBytes(this, sizeof(Animator));
}

// These are hints to the processor's cache and change no state; a null pointer from an empty
// vector is harmless to __builtin_prefetch.
void Animator::prefetchState() const {
    object().prefetchActivity();
    __builtin_prefetch(layers_.data());
    __builtin_prefetch(values_.data());
    prefetchBytes(posed_.data(), posed_.size() * sizeof(Posed));
}

// Uses the plain pointers noted by the last pose or lookup, which spares resolving the handles.
// Children found missing then are null and are passed over.
void Animator::prefetchChildren() const {
    for (const Posed& p : posed_)
        if (p.seen) p.seen->prefetchTransform();
}

void Animator::awake() {
    Game* g = world().game();
    Animation* a = g ? animationOf(*g) : nullptr;
    // A slot number of 0 or more means this animator is already registered; taking a second slot
    // would advance it twice a frame.
    if (!a || animSlot_ >= 0) return;
    if (!a->free_.empty()) {
        animSlot_ = static_cast<int32_t>(a->free_.back());
        a->free_.pop_back();
        a->animators_[size_t(animSlot_)] = Ref<Animator>(this);
    } else {
        animSlot_ = static_cast<int32_t>(a->animators_.size());
        a->animators_.emplace_back(this);
    }
}

// Empties the slot before offering it for reuse, so runPhase() sees a null handle and does not
// free it a second time.
void Animator::onDestroy() {
    Game* g = world().game();
    Animation* a = g ? animationOf(*g) : nullptr;
    if (!a || animSlot_ < 0) return;
    a->animators_[size_t(animSlot_)] = {};
    a->free_.push_back(static_cast<uint32_t>(animSlot_));
    animSlot_ = -1;
}

// ---------------------------------------------------------------------------------------------
// Service

Animation::~Animation() {
    // Animators that outlive the service forget their slot, so their onDestroy() will not treat it
    // as still held.
    for (auto& r : animators_)
        if (Animator* a = r.get()) a->animSlot_ = -1;
}

void Animation::runPhase(FramePhase phase) {
    if (phase != FramePhase::Navigation) return;
    float dt = game_.clock().deltaTime();
    // The handles first: they resolve independently of one another, so their loads overlap, and
    // each animator is asked for while the others are gathered.
    live_.clear();
    for (size_t i = 0; i < animators_.size(); ++i) {
        Animator* a = animators_[i].get();
        if (!a) {
            // A handle that is set but no longer resolves belongs to an animator that is gone
            // without giving its slot back. Nulling it makes sure the slot enters free_ only once.
            if (!animators_[i].isNull()) {
                animators_[i] = {};
                free_.push_back(static_cast<uint32_t>(i));
            }
            continue;
        }
        live_.push_back(a);
    }
    // Then the steps, with what the animators a few places on read asked for ahead, a step of
    // the chain at a time: the animator itself, then what it points to (its object, state and
    // handles of its children), then the children. Advancing turns children only, so every
    // gathered animator stays.
    constexpr size_t kAhead = 4;
    const size_t n = live_.size();
    for (size_t j = 0; j < n; ++j) {
        // With kAhead at 4, animator 20 is fetched itself at step 4, its state at step 12 and its
        // children at step 16, then advanced at step 20. Each stage reads pointers that the one
        // before has brought in, so the distances must keep this order.
        if (j + 4 * kAhead < n) live_[j + 4 * kAhead]->prefetchSelf();
        if (j + 2 * kAhead < n) live_[j + 2 * kAhead]->prefetchState();
        if (j + kAhead < n) live_[j + kAhead]->prefetchChildren();
        Animator* a = live_[j];
        // Time stands still for an inactive or disabled animator, which later continues from where
        // it stopped.
        if (a->isActiveAndEnabled()) a->advance(dt);
    }
}

// Both outcomes are remembered by name. A failed load is not tried again, but its faults are
// handed to each later caller, so a corrected file is not picked up by this service.
std::shared_ptr<const AnimatorController> Animation::controller(std::string_view name, std::vector<DataFault>& faults) {
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
    if (auto it = faulty_.find(name); it != faulty_.end()) {
        faults.insert(faults.end(), it->second.begin(), it->second.end());
        return nullptr;
    }
    // Kept apart from the caller's list, which may already hold other faults that must not be
    // stored under this name.
    std::vector<DataFault> local;
    auto c = AnimatorController::load(game_.assets(), name, local);
    if (!c) {
        faults.insert(faults.end(), local.begin(), local.end());
        faulty_.emplace(std::string(name), std::move(local));
        return nullptr;
    }
    cache_.emplace(std::string(name), c);
    return c;
}

// The key decides whether something was logged, not the text, so a message may differ in detail
// and still appear once.
void Animation::logOnce(const std::string& key, const std::string& text) {
    if (std::find(logged_.begin(), logged_.end(), key) != logged_.end()) return;
    logged_.push_back(key);
    game_.log().line(text);
}

// Callers test the result for null before using the service.
Animation* animationOf(Game& game) { return game.service<Animation>(); }

void registerAnimationKinds() { kindOf<Animator>(); }

// Has to run before animators awake, since awake() registers only with a service it can find.
void installAnimation(Game& game) { game.addService(std::make_unique<Animation>(game)); }

} // namespace cb
