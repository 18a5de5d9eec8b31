#include "platform/world/animation.h"
#include "platform/core/reflection.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace cb {

namespace {

// Controller names become file paths: plain segments only, so a name can never leave the folder.
bool safeName(std::string_view name) {
    if (name.empty() || name.size() > 200) return false;
    size_t start = 0;
    while (true) {
        size_t slash = name.find('/', start);
        std::string_view piece = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (piece.empty() || piece.front() == '.') return false;
        for (char c : piece)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '-' || c == '.')) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string pointer(const std::string& base, std::string_view key) {
    std::string out = base + "/";
    for (char c : key) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}
std::string pointer(const std::string& base, size_t i) { return base + "/" + std::to_string(i); }

// Reads controller JSON, reporting each fault with the file and its JSON path.
struct Reader {
    const std::string& file;
    std::vector<DataFault>& faults;

    void fault(const std::string& path, std::string message) { faults.push_back({file, path, std::move(message)}); }

    bool object(const Json& j, const std::string& path, std::initializer_list<std::string_view> allowed) {
        if (!j.is_object()) {
            fault(path, "expected an object, got " + describeJson(j));
            return false;
        }
        for (auto it = j.begin(); it != j.end(); ++it)
            if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end()) {
                std::string list;
                for (auto a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
                fault(pointer(path, it.key()), "unknown key \"" + it.key() + "\" (expected " + list + ")");
            }
        return true;
    }
    const Json* list(const Json& j, std::string_view key, const std::string& path, bool required) {
        auto it = j.find(key);
        if (it == j.end()) {
            if (required) fault(pointer(path, key), "a list of " + std::string(key) + " is needed");
            return nullptr;
        }
        if (!it->is_array()) {
            fault(pointer(path, key), "expected a list, got " + describeJson(*it));
            return nullptr;
        }
        if (it->size() > detail::kMaxListLength) {
            fault(pointer(path, key), "list longer than the limit of " + std::to_string(detail::kMaxListLength));
            return nullptr;
        }
        return &*it;
    }
    bool text(const Json& j, std::string_view key, const std::string& path, std::string& out, bool required) {
        auto it = j.find(key);
        if (it == j.end()) {
            if (required) fault(pointer(path, key), "\"" + std::string(key) + "\" is needed");
            return false;
        }
        if (!it->is_string() || it->get<std::string>().empty()) {
            fault(pointer(path, key), "expected a non-empty text, got " + describeJson(*it));
            return false;
        }
        out = it->get<std::string>();
        return true;
    }
    void number(const Json& j, std::string_view key, const std::string& path, float& out, float min, bool above) {
        auto it = j.find(key);
        if (it == j.end()) return;
        if (!it->is_number() || !std::isfinite(it->get<double>()) || std::abs(it->get<double>()) > 1e30) {
            fault(pointer(path, key), "expected a number, got " + describeJson(*it));
            return;
        }
        float v = static_cast<float>(it->get<double>());
        if (above ? !(v > min) : !(v >= min)) {
            fault(pointer(path, key), std::string("must be ") + (above ? "above " : "at least ") + Json(min).dump() + ", got " +
                                          it->dump());
            return;
        }
        out = v;
    }
    void boolean(const Json& j, std::string_view key, const std::string& path, bool& out) {
        auto it = j.find(key);
        if (it == j.end()) return;
        if (!it->is_boolean()) {
            fault(pointer(path, key), "expected true or false, got " + describeJson(*it));
            return;
        }
        out = it->get<bool>();
    }
};

} // namespace

int AnimatorController::parameterIndex(std::string_view parameter) const {
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == parameter) return static_cast<int>(i);
    return -1;
}

int AnimatorController::stateIndex(int layer, std::string_view state) const {
    if (layer < 0 || size_t(layer) >= layers.size()) return -1;
    const auto& states = layers[size_t(layer)].states;
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == state) return static_cast<int>(i);
    return -1;
}

std::shared_ptr<const AnimatorController> AnimatorController::parse(const Json& j, std::string name, std::string file,
                                                                    std::vector<DataFault>& faults) {
    size_t before = faults.size();
    Reader r{file, faults};
    auto c = std::make_shared<AnimatorController>();
    c->name = std::move(name);
    c->file = file;
    if (!r.object(j, "", {"parameters", "layers", "description"})) return nullptr;

    if (const Json* params = r.list(j, "parameters", "", false))
        for (size_t i = 0; i < params->size(); ++i) {
            std::string path = pointer("/parameters", i);
            const Json& p = (*params)[i];
            if (!r.object(p, path, {"name", "type", "default"})) continue;
            Parameter param;
            if (!r.text(p, "name", path, param.name, true)) continue;
            if (c->parameterIndex(param.name) >= 0) r.fault(pointer(path, "name"), "a second parameter named \"" + param.name + "\"");
            std::string type = "bool";
            if (p.contains("type") && r.text(p, "type", path, type, false) && type != "bool" && type != "trigger")
                r.fault(pointer(path, "type"), "expected \"bool\" or \"trigger\", got \"" + type + "\"");
            param.type = type == "trigger" ? ParameterType::Trigger : ParameterType::Bool;
            r.boolean(p, "default", path, param.defaultValue);
            if (param.type == ParameterType::Trigger && p.contains("default"))
                r.fault(pointer(path, "default"), "a trigger has no default; it starts unset");
            c->parameters.push_back(std::move(param));
        }

    const Json* layers = r.list(j, "layers", "", true);
    if (layers && layers->empty()) r.fault("/layers", "a controller needs at least one layer");
    if (layers)
        for (size_t li = 0; li < layers->size(); ++li) {
            std::string lpath = pointer("/layers", li);
            const Json& lj = (*layers)[li];
            if (!r.object(lj, lpath, {"name", "defaultState", "states", "transitions"})) continue;
            Layer layer;
            layer.name = "Layer " + std::to_string(li);
            if (lj.contains("name")) r.text(lj, "name", lpath, layer.name, false);
            const Json* states = r.list(lj, "states", lpath, true);
            if (states && states->empty()) r.fault(pointer(lpath, "states"), "a layer needs at least one state");
            if (states)
                for (size_t si = 0; si < states->size(); ++si) {
                    std::string spath = pointer(pointer(lpath, "states"), si);
                    const Json& sj = (*states)[si];
                    if (!r.object(sj, spath, {"name", "length", "loop", "speed", "pose"})) continue;
                    State s;
                    if (!r.text(sj, "name", spath, s.name, true)) continue;
                    if (s.name == "*") r.fault(pointer(spath, "name"), "\"*\" stands for any state and cannot name one");
                    for (auto& other : layer.states)
                        if (other.name == s.name) r.fault(pointer(spath, "name"), "a second state named \"" + s.name + "\"");
                    r.number(sj, "length", spath, s.length, 0, true);
                    r.boolean(sj, "loop", spath, s.loop);
                    r.number(sj, "speed", spath, s.speed, 0, false);
                    if (const Json* pose = r.list(sj, "pose", spath, false))
                        for (size_t pi = 0; pi < pose->size(); ++pi) {
                            std::string ppath = pointer(pointer(spath, "pose"), pi);
                            const Json& pj = (*pose)[pi];
                            if (!r.object(pj, ppath, {"child", "axis", "from", "to", "curve"})) continue;
                            PoseChannel ch;
                            if (!r.text(pj, "child", ppath, ch.child, true)) continue;
                            if (auto a = pj.find("axis"); a != pj.end()) {
                                ReadContext ctx;
                                ctx.file = file;
                                ctx.faults = &faults;
                                Vec3 v;
                                if (Codec<Vec3>::read(v, *a, ctx, pointer(ppath, "axis"))) {
                                    if (v.sqrLength() < 1e-12f) r.fault(pointer(ppath, "axis"), "the axis cannot be zero");
                                    else ch.axis = v.normalized();
                                }
                            }
                            r.number(pj, "from", ppath, ch.from, -1e6f, false);
                            r.number(pj, "to", ppath, ch.to, -1e6f, false);
                            std::string curve = "swing";
                            if (pj.contains("curve") && r.text(pj, "curve", ppath, curve, false) && curve != "swing" && curve != "ramp")
                                r.fault(pointer(ppath, "curve"), "expected \"swing\" or \"ramp\", got \"" + curve + "\"");
                            ch.curve = curve == "ramp" ? Curve::Ramp : Curve::Swing;
                            s.pose.push_back(std::move(ch));
                        }
                    layer.states.push_back(std::move(s));
                }
            auto stateNamed = [&](const std::string& n) {
                for (size_t i = 0; i < layer.states.size(); ++i)
                    if (layer.states[i].name == n) return static_cast<int>(i);
                return -1;
            };
            std::string def;
            if (lj.contains("defaultState") && r.text(lj, "defaultState", lpath, def, false)) {
                layer.defaultState = stateNamed(def);
                if (layer.defaultState < 0) {
                    r.fault(pointer(lpath, "defaultState"), "no state \"" + def + "\" in this layer");
                    layer.defaultState = 0;
                }
            }
            if (const Json* trans = r.list(lj, "transitions", lpath, false))
                for (size_t ti = 0; ti < trans->size(); ++ti) {
                    std::string tpath = pointer(pointer(lpath, "transitions"), ti);
                    const Json& tj = (*trans)[ti];
                    if (!r.object(tj, tpath, {"from", "to", "when", "exitTime"})) continue;
                    Transition t;
                    std::string from, to;
                    if (r.text(tj, "from", tpath, from, true) && from != "*") {
                        t.from = stateNamed(from);
                        if (t.from < 0) r.fault(pointer(tpath, "from"), "no state \"" + from + "\" in this layer");
                    }
                    if (r.text(tj, "to", tpath, to, true)) {
                        t.to = stateNamed(to);
                        if (t.to < 0) {
                            r.fault(pointer(tpath, "to"), "no state \"" + to + "\" in this layer");
                            t.to = 0;
                        }
                    }
                    if (tj.contains("exitTime")) {
                        t.hasExitTime = true;
                        r.number(tj, "exitTime", tpath, t.exitTime, 0, false);
                    }
                    if (const Json* when = r.list(tj, "when", tpath, false))
                        for (size_t ci = 0; ci < when->size(); ++ci) {
                            std::string cpath = pointer(pointer(tpath, "when"), ci);
                            const Json& cj = (*when)[ci];
                            if (!r.object(cj, cpath, {"parameter", "is"})) continue;
                            Condition cond;
                            std::string pname;
                            if (!r.text(cj, "parameter", cpath, pname, true)) continue;
                            cond.parameter = c->parameterIndex(pname);
                            if (cond.parameter < 0) {
                                r.fault(pointer(cpath, "parameter"), "no parameter \"" + pname + "\"");
                                continue;
                            }
                            bool isTrigger = c->parameters[size_t(cond.parameter)].type == ParameterType::Trigger;
                            if (isTrigger && cj.contains("is"))
                                r.fault(pointer(cpath, "is"), "\"" + pname + "\" is a trigger: its condition is that it is set");
                            else if (!isTrigger && !cj.contains("is"))
                                r.fault(cpath, "a bool condition needs \"is\": true or false");
                            r.boolean(cj, "is", cpath, cond.value);
                            t.conditions.push_back(cond);
                        }
                    if (t.conditions.empty() && !t.hasExitTime)
                        r.fault(tpath, "a transition needs conditions (\"when\") or an \"exitTime\"");
                    if (t.from < 0 && t.conditions.empty())
                        r.fault(tpath, "a transition from any state needs conditions (\"when\")");
                    layer.transitions.push_back(std::move(t));
                }
            c->layers.push_back(std::move(layer));
        }
    if (faults.size() != before) return nullptr;
    return c;
}

std::shared_ptr<const AnimatorController> AnimatorController::load(const Assets& assets, std::string_view name,
                                                                   std::vector<DataFault>& faults) {
    std::string dir = assets.dir() + "/animation";
    if (!safeName(name)) {
        faults.push_back({dir, "", "bad animation controller name \"" + std::string(name) + "\""});
        return nullptr;
    }
    std::string file = dir + "/" + std::string(name) + ".json";
    if (!fs::is_regular_file(file)) {
        faults.push_back({file, "", "no animation controller \"" + std::string(name) + "\" (looked for animation/" +
                                        std::string(name) + ".json)"});
        return nullptr;
    }
    auto j = Assets::parseFile(file, faults);
    if (!j) return nullptr;
    return parse(*j, std::string(name), file, faults);
}

std::vector<DataFault> checkAnimationControllers(const Assets& assets) {
    std::vector<DataFault> faults;
    std::string dir = assets.dir() + "/animation";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return faults;
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".json")
            names.push_back(fs::relative(e.path(), dir).replace_extension().generic_string());
    std::sort(names.begin(), names.end());
    for (auto& n : names) AnimatorController::load(assets, n, faults);
    return faults;
}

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
    std::vector<DataFault> inner;
    std::shared_ptr<const AnimatorController> c;
    // The running game keeps what it loaded; a check outside a game loads afresh.
    Game* g = Game::currentOrNull();
    Animation* a = g && &g->assets() == ctx.assets ? animationOf(*g) : nullptr;
    c = a ? a->controller(name, inner) : AnimatorController::load(*ctx.assets, name, inner);
    if (!c) {
        // A file that is missing or unreadable is the reference's fault; faults inside a file
        // are reported at their own place first.
        bool fileLevel = inner.size() == 1 && inner.front().path.empty();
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

void Animator::prepare() const {
    const AnimatorController* c = controller.get();
    if (prepared_ == c) return;
    prepared_ = c;
    values_.clear();
    layers_.clear();
    posed_.clear();
    posesFound_ = false;
    if (!c) return;
    for (auto& p : c->parameters) values_.push_back(p.type == AnimatorController::ParameterType::Bool && p.defaultValue);
    for (auto& l : c->layers) layers_.push_back({l.defaultState, 0});
}

int Animator::parameter(std::string_view name) const {
    prepare();
    int i = prepared_ ? prepared_->parameterIndex(name) : -1;
    if (i < 0) {
        Game* g = world().game();
        if (Animation* a = g ? animationOf(*g) : nullptr) {
            std::string c = prepared_ ? prepared_->name : std::string("(none)");
            a->logOnce(c + "\n" + std::string(name), "Animator on \"" + object().path() + "\": controller \"" + c +
                                                           "\" has no parameter \"" + std::string(name) + "\"");
        }
    }
    return i;
}

void Animator::setBool(std::string_view name, bool value) {
    int i = parameter(name);
    if (i >= 0 && prepared_->parameters[size_t(i)].type == AnimatorController::ParameterType::Bool) values_[size_t(i)] = value;
}

bool Animator::getBool(std::string_view name) const {
    int i = parameter(name);
    return i >= 0 && values_[size_t(i)] != 0;
}

void Animator::setTrigger(std::string_view name) {
    int i = parameter(name);
    if (i >= 0) values_[size_t(i)] = 1;
}

void Animator::resetTrigger(std::string_view name) {
    int i = parameter(name);
    if (i >= 0 && prepared_->parameters[size_t(i)].type == AnimatorController::ParameterType::Trigger) values_[size_t(i)] = 0;
}

bool Animator::hasParameter(std::string_view name) const {
    prepare();
    return prepared_ && prepared_->parameterIndex(name) >= 0;
}

const std::string& Animator::currentState(int layer) const {
    static const std::string kNone;
    prepare();
    if (!prepared_ || layer < 0 || size_t(layer) >= layers_.size()) return kNone;
    return prepared_->layers[size_t(layer)].states[size_t(layers_[size_t(layer)].state)].name;
}

bool Animator::isInState(std::string_view state, int layer) const {
    return !currentState(layer).empty() && currentState(layer) == state;
}

float Animator::normalizedTime(int layer) const {
    prepare();
    if (!prepared_ || layer < 0 || size_t(layer) >= layers_.size()) return 0;
    const LayerState& ls = layers_[size_t(layer)];
    return ls.time / prepared_->layers[size_t(layer)].states[size_t(ls.state)].length;
}

void Animator::play(std::string_view state, int layer) {
    prepare();
    if (!prepared_) return;
    int s = prepared_->stateIndex(layer, state);
    if (s < 0) return;
    layers_[size_t(layer)] = {s, 0};
}

void Animator::advance(float seconds) {
    prepare();
    if (!prepared_) return;
    const AnimatorController& c = *prepared_;
    float dt = std::max(0.0f, seconds * speed);
    for (size_t li = 0; li < layers_.size(); ++li) {
        LayerState& ls = layers_[li];
        const auto& layer = c.layers[li];
        ls.time += dt * layer.states[size_t(ls.state)].speed;
        float normalized = ls.time / layer.states[size_t(ls.state)].length;
        for (const auto& t : layer.transitions) {
            if (t.from >= 0 && t.from != ls.state) continue;
            if (t.from < 0 && t.to == ls.state) continue;
            if (t.hasExitTime && normalized < t.exitTime) continue;
            bool ok = true;
            for (const auto& cond : t.conditions) {
                bool trigger = c.parameters[size_t(cond.parameter)].type == AnimatorController::ParameterType::Trigger;
                bool v = values_[size_t(cond.parameter)] != 0;
                if (trigger ? !v : v != cond.value) {
                    ok = false;
                    break;
                }
            }
            if (!ok) continue;
            for (const auto& cond : t.conditions)
                if (c.parameters[size_t(cond.parameter)].type == AnimatorController::ParameterType::Trigger)
                    values_[size_t(cond.parameter)] = 0;
            ls = {t.to, 0};
            break;
        }
    }
    if (applyPose) applyPoses();
}

void Animator::applyPoses() {
    const AnimatorController& c = *prepared_;
    if (!posesFound_) {
        // Every child any state turns, with its rest rotation, found once.
        posesFound_ = true;
        for (const auto& layer : c.layers)
            for (const auto& s : layer.states)
                for (const auto& ch : s.pose) {
                    if (std::any_of(posed_.begin(), posed_.end(), [&](const Posed& p) { return p.child == ch.child; })) continue;
                    SceneObject* o = object().findChild(ch.child);
                    if (!o) {
                        Game* g = world().game();
                        if (Animation* a = g ? animationOf(*g) : nullptr)
                            a->logOnce(c.name + "\n" + object().path() + "\n" + ch.child,
                                       c.file + ": state \"" + s.name + "\" turns \"" + ch.child + "\", which \"" +
                                           object().path() + "\" does not have");
                    }
                    posed_.push_back({ch.child, o ? o->ref() : Ref<SceneObject>(), o ? o->localRotation() : Quat()});
                }
    }
    for (auto& p : posed_) {
        SceneObject* o = p.object.get();
        if (!o) continue;
        Quat q = p.rest;
        for (size_t li = 0; li < layers_.size(); ++li) {
            const auto& state = c.layers[li].states[size_t(layers_[li].state)];
            float n = layers_[li].time / state.length;
            float t = state.loop ? n - std::floor(n) : std::min(n, 1.0f);
            for (const auto& ch : state.pose) {
                if (ch.child != p.child) continue;
                float k = ch.curve == AnimatorController::Curve::Swing ? (1 - std::cos(2 * kPi * t)) * 0.5f : t;
                q = q * Quat::angleAxis(ch.from + (ch.to - ch.from) * k, ch.axis);
            }
        }
        o->setLocalRotation(q);
    }
}

void Animator::awake() {
    Game* g = world().game();
    Animation* a = g ? animationOf(*g) : nullptr;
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
    for (auto& r : animators_)
        if (Animator* a = r.get()) a->animSlot_ = -1;
}

void Animation::runPhase(FramePhase phase) {
    if (phase != FramePhase::Navigation) return;
    float dt = game_.clock().deltaTime();
    for (size_t i = 0; i < animators_.size(); ++i) {
        Animator* a = animators_[i].get();
        if (!a) {
            if (!animators_[i].isNull()) {
                animators_[i] = {};
                free_.push_back(static_cast<uint32_t>(i));
            }
            continue;
        }
        if (a->isActiveAndEnabled()) a->advance(dt);
    }
}

std::shared_ptr<const AnimatorController> Animation::controller(std::string_view name, std::vector<DataFault>& faults) {
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
    if (auto it = faulty_.find(name); it != faulty_.end()) {
        faults.insert(faults.end(), it->second.begin(), it->second.end());
        return nullptr;
    }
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

void Animation::logOnce(const std::string& key, const std::string& text) {
    if (std::find(logged_.begin(), logged_.end(), key) != logged_.end()) return;
    logged_.push_back(key);
    game_.log().line(text);
}

Animation* animationOf(Game& game) { return game.service<Animation>(); }

void registerAnimationKinds() { kindOf<Animator>(); }

void installAnimation(Game& game) { game.addService(std::make_unique<Animation>(game)); }

} // namespace cb
