#pragma once
// How a control's events reach game code: listeners added from code (Signal) and bindings
// from data that call a bound operation of a component with a fixed or the event's value.

#include "platform/core/reflection.h"
#include "platform/core/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cb {

// ---------------------------------------------------------------------------------------------
// Listeners from code

// Listeners of a control's event, called in the order they were added. A listener added with an
// owner component is dropped once that component is gone, so it can never run into a removed
// component; listeners added or removed while the event runs take effect from its next run.
template <class... A>
class Signal {
public:
    using Fn = std::function<void(A...)>;
    int add(Fn fn) { return addEntry(Ref<Component>(), std::move(fn), false); }
    int add(const Component& owner, Fn fn) { return addEntry(Ref<Component>(&owner), std::move(fn), true); }
    void remove(int id) {
        std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
    }
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    void emit(A... args) {
        std::erase_if(entries_, [](const Entry& e) { return e.owned && !e.owner; });
        auto copy = entries_;
        for (auto& e : copy) {
            if (e.owned && !e.owner) continue;
            if (std::none_of(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.id == e.id; })) continue;
            e.fn(args...);
        }
    }

private:
    struct Entry {
        int id;
        Ref<Component> owner;
        bool owned;
        Fn fn;
    };
    int addEntry(Ref<Component> owner, Fn fn, bool owned) {
        int id = ++next_;
        entries_.push_back({id, owner, owned, std::move(fn)});
        return id;
    }
    std::vector<Entry> entries_;
    int next_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Bindings in data

// One call that a control's event makes: an operation of a component of an object, with a fixed
// argument or with the control's value, run exactly like a scenario's "invoke" step.
//
//     {"target": "Managers/Audio", "component": "MusicPlayer", "operation": "setVolume", "useValue": true}
//     {"targetName": "GameManager", "component": "GameManager", "operation": "loadLevel", "argument": 3}
//
// `target` is a path in the same file, checked when the file loads (and remapped when a template
// is copied). `targetName` is looked up by name among active objects each time the event runs,
// for objects that come from elsewhere, such as those kept across scene loads. Exactly one of the
// two is given. The component kind, the operation and the argument's type are checked at load.
struct UiBinding {
    Ref<SceneObject> target;
    std::string targetName;
    std::string component;
    std::string operation;
    Json argument;          // null, true/false, a number or a text
    bool useValue = false;  // pass the control's value instead of the argument
};

// A binding of an event whose value is of kind V (None for a click or a pointer event).
template <ArgKind V>
struct Binding : UiBinding {};
using ClickBinding = Binding<ArgKind::None>;
using FloatBinding = Binding<ArgKind::Float>;
using IntBinding = Binding<ArgKind::Int>;
using TextBinding = Binding<ArgKind::Text>;

namespace detail {
bool readBinding(UiBinding& b, ArgKind valueKind, const Json& j, const ReadContext& ctx, const std::string& path);
Json writeBinding(const UiBinding& b);
void copyBinding(UiBinding& d, const UiBinding& s, const Remap& remap);
} // namespace detail

template <ArgKind V>
struct Codec<Binding<V>, void> {
    static std::string name() { return "binding"; }
    static Json write(const Binding<V>& b) { return detail::writeBinding(b); }
    static bool read(Binding<V>& b, const Json& j, const ReadContext& ctx, const std::string& path) {
        return detail::readBinding(b, V, j, ctx, path);
    }
    static void copy(Binding<V>& d, const Binding<V>& s, const Remap& m) { detail::copyBinding(d, s, m); }
};

// Runs one binding for `from`'s event; a target that is missing or refuses the call is logged
// with the control's path and the event's name. Returns the error text, empty on success.
std::string runBinding(const UiBinding& binding, const Component& from, std::string_view event, const Json& value);
template <ArgKind V>
void runBindings(const std::vector<Binding<V>>& bindings, const Component& from, std::string_view event,
                 const Json& value = nullptr) {
    // A call may change the list (a copy keeps this run to the bindings it started with).
    auto copy = bindings;
    for (const UiBinding& b : copy) runBinding(b, from, event, value);
}


} // namespace cb
