#pragma once
// Animation controllers: states with lengths and looping, transitions on bool parameters and
// triggers, and a simple pose per state (children turning through an angle) for the renderer.
//
// A controller is a data file, assets/animation/NAME.json:
//
//   { "parameters": [ {"name": "Attacking", "type": "bool", "default": false},
//                     {"name": "Hit", "type": "trigger"} ],
//     "layers": [ { "name": "Base", "defaultState": "Idle",
//       "states": [ {"name": "Idle", "length": 1.2, "loop": true, "speed": 1,
//                    "pose": [ {"child": "Body/Arm", "axis": [1, 0, 0], "from": -10, "to": 10,
//                               "curve": "swing"} ]},
//                   {"name": "Attack", "length": 0.6, "loop": true} ],
//       "transitions": [ {"from": "Idle", "to": "Attack", "when": [{"parameter": "Attacking", "is": true}]},
//                        {"from": "Attack", "to": "Idle", "when": [{"parameter": "Attacking", "is": false}]},
//                        {"from": "*", "to": "Hurt", "when": [{"parameter": "Hit"}]},
//                        {"from": "Hurt", "to": "Idle", "exitTime": 1} ] } ] }
//
// Transitions are tried in file order after each frame's time has been added; the first whose
// conditions all hold (and whose state has reached `exitTime`, in normalised time, when given) is
// taken, at most one per layer and frame, and the triggers it names are used up. "*" is any state
// (never into itself). Time is game time times the animator's and the state's speed.
//
// Pose curves over a state's normalised time t (its fraction when looping, up to 1 otherwise):
// "swing" goes from -> to -> from once per loop, (1 - cos 2 pi t) / 2; "ramp" goes from -> to.

#include "platform/core/reflection.h"
#include "platform/core/field_types.h"
#include "platform/core/game.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cb {

class AnimatorController {
public:
    enum class ParameterType { Bool, Trigger };
    enum class Curve { Swing, Ramp };
    struct Parameter {
        std::string name;
        ParameterType type = ParameterType::Bool;
        bool defaultValue = false;
    };
    struct Condition {
        int parameter = -1;
        bool value = true;  // for bools; a trigger's condition is that it is set
    };
    struct Transition {
        int from = -1;  // -1: any state
        int to = 0;
        std::vector<Condition> conditions;
        bool hasExitTime = false;
        float exitTime = 1;
    };
    struct PoseChannel {
        std::string child;  // path below the animator's object
        Vec3 axis = Vec3::right();
        float from = 0, to = 0;  // degrees
        Curve curve = Curve::Swing;
    };
    struct State {
        std::string name;
        float length = 1;  // seconds, above 0
        bool loop = true;
        float speed = 1;
        std::vector<PoseChannel> pose;
    };
    struct Layer {
        std::string name;
        std::vector<State> states;
        int defaultState = 0;
        std::vector<Transition> transitions;
    };

    std::string name;
    std::string file;
    std::vector<Parameter> parameters;
    std::vector<Layer> layers;

    int parameterIndex(std::string_view parameter) const;
    int stateIndex(int layer, std::string_view state) const;

    // The poses by the index of the child they turn, worked out once for every animator that
    // runs this controller: the children any state turns (each once, in the order the layers,
    // states and channels first name them) and each state's channels, states numbered through
    // the layers in order.
    struct PlannedChannel {
        uint32_t child = 0;  // into children
        Vec3 axis;           // normalized
        float from = 0, to = 0;
        Curve curve = Curve::Swing;
    };
    struct PosePlan {
        std::vector<std::string> children;
        std::vector<uint32_t> layerStates;   // per layer, the number of its first state
        std::vector<uint32_t> channelStart;  // per state its first channel, and the count at the end
        std::vector<PlannedChannel> channels;
        // Per state and child (state * children.size() + child): the state's one channel that
        // turns the child, -1 when none does, -2 when several do.
        std::vector<int32_t> channelOf;
        std::vector<uint8_t> swings;      // per state: some channel of it has a swing curve
        // Per state: the latest exit time of the transitions that can leave it (-infinity when
        // none has one). Once the state's normalised time is past it, only a parameter that
        // changes can start a transition.
        std::vector<float> lastExitTime;
    };
    const PosePlan& posePlan() const;

    // Reads a controller from its JSON; faults name `file` and the JSON path. Empty on a fault.
    static std::shared_ptr<const AnimatorController> parse(const Json& j, std::string name, std::string file,
                                                           std::vector<DataFault>& faults);
    // Loads assets/animation/NAME.json with the limits every data file gets.
    static std::shared_ptr<const AnimatorController> load(const Assets& assets, std::string_view name,
                                                          std::vector<DataFault>& faults);

private:
    mutable std::shared_ptr<const PosePlan> plan_;
};

// Every controller file under assets/animation, checked; the faults of all of them.
std::vector<DataFault> checkAnimationControllers(const Assets& assets);

// A controller as a field value: its name in data files.
struct AnimatorControllerRef {
    std::shared_ptr<const AnimatorController> controller;
    const AnimatorController* get() const { return controller.get(); }
    const AnimatorController* operator->() const { return controller.get(); }
    explicit operator bool() const { return controller != nullptr; }
    bool operator==(const AnimatorControllerRef& o) const { return controller == o.controller; }
};

namespace detail {
bool readControllerRef(AnimatorControllerRef& out, const Json& j, const ReadContext& ctx, const std::string& path);
}

template <> struct Codec<AnimatorControllerRef> {
    static std::string name() { return "animation controller"; }
    static Json write(const AnimatorControllerRef& r) { return r ? Json(r->name) : Json(nullptr); }
    static bool read(AnimatorControllerRef& r, const Json& j, const ReadContext& ctx, const std::string& path) {
        return detail::readControllerRef(r, j, ctx, path);
    }
    static void copy(AnimatorControllerRef& d, const AnimatorControllerRef& s, const Remap&) { d = s; }
};

class Animator final : public Component {
public:
    static constexpr const char* kKind = "Animator";
    static void describe(Describer<Animator>& d);

    AnimatorControllerRef controller;
    float speed = 1;        // multiplies game time
    bool applyPose = true;  // turns the children named by the states' poses

    // Parameters by name. An unknown name reads false and is logged once per controller.
    void setBool(std::string_view parameter, bool value);
    bool getBool(std::string_view parameter) const;
    void setTrigger(std::string_view parameter);
    void resetTrigger(std::string_view parameter);
    bool hasParameter(std::string_view parameter) const;
    // The same by index, for callers that ask every frame and look the name up once: the index
    // of a parameter of the controller in use (-1, logged once, when it has none of that name).
    // An index of -1 or out of range reads false and changes nothing; after the controller
    // changes (controllerInUse), indices are looked up again.
    int parameterIndex(std::string_view name) const { return parameter(name); }
    const AnimatorController* controllerInUse() const {
        prepare();
        return prepared_;
    }
    void setBool(int index, bool value);
    bool getBool(int index) const;

    // The current state of a layer: its name, and its time in lengths (whole loops plus fraction).
    const std::string& currentState(int layer = 0) const;
    bool isInState(std::string_view state, int layer = 0) const;
    float normalizedTime(int layer = 0) const;
    // Starts a state now, as a transition would.
    void play(std::string_view state, int layer = 0);

    // Advances by `seconds` of game time: time, transitions, pose. The animation service calls it
    // once a frame.
    void advance(float seconds);

    void awake() override;
    void onDestroy() override;

private:
    struct LayerState {
        int state = 0;
        float time = 0;  // seconds in the state
        // The last look through the transitions took none, and no parameter has changed since.
        bool settled = false;
    };
    void parameterChanged() const {
        for (LayerState& l : layers_) l.settled = false;
    }
    struct Posed {
        Ref<SceneObject> object;
        const SceneObject* seen = nullptr;  // what the handle gave last; only a hint for prefetching
        Quat rest;
    };
    void prepare() const;
    int parameter(std::string_view name) const;
    void setValue(size_t index, bool value);
    void findPosed();
    void applyPoses();
    // Ask for the memory advance() reads, ahead of it: the animator, what it points to, and the
    // children it turns, each once the one before has arrived.
    void prefetchSelf() const;
    void prefetchState() const;
    void prefetchChildren() const;

    mutable const AnimatorController* prepared_ = nullptr;
    mutable std::vector<uint8_t> values_;
    mutable std::vector<LayerState> layers_;
    mutable std::vector<Posed> posed_;  // by the index of the plan's children
    mutable const AnimatorController::PosePlan* plan_ = nullptr;  // of prepared_, once the children are found
    std::vector<Quat> poses_;  // scratch of applyPoses for controllers of several layers
    int32_t animSlot_ = -1;
    friend class Animation;
};

// Steps every animator after the navigation step, before the after-frame steps, and keeps the
// game's loaded controllers.
class Animation final : public Service {
public:
    explicit Animation(Game& game) : game_(game) {}
    ~Animation() override;
    void runPhase(FramePhase phase) override;

    // A controller by name, loaded on first use; empty with faults when absent or faulty.
    std::shared_ptr<const AnimatorController> controller(std::string_view name, std::vector<DataFault>& faults);
    // Logs a line once per controller and text.
    void logOnce(const std::string& key, const std::string& text);

private:
    friend class Animator;
    Game& game_;
    std::vector<Ref<Animator>> animators_;
    std::vector<uint32_t> free_;
    std::vector<Animator*> live_;  // scratch of runPhase
    std::map<std::string, std::shared_ptr<const AnimatorController>, std::less<>> cache_;
    std::map<std::string, std::vector<DataFault>, std::less<>> faulty_;
    std::vector<std::string> logged_;
};

Animation* animationOf(Game& game);

void registerAnimationKinds();
void installAnimation(Game& game);

} // namespace cb
