/*
 * Reads, checks, writes, copies and runs the bindings through which a control's event calls an
 * operation of a component. At load, readBinding fills a BindingEntry through its description,
 * whose check is checkBinding, and hands over the plain UiBinding part only when that succeeds. At
 * run time runBinding finds the target and its component again and passes either the stored
 * argument or the event's value. Failures at load are reported as faults against a field; failures
 * at run time become a log line and the returned text.
 */
#include "platform/ui/bindings.h"

#include "platform/core/game.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace cb {

// ---------------------------------------------------------------------------------------------
// Bindings

namespace detail {

namespace {
// Stands in for the control's value while a binding is checked, since no event has run yet. Int
// gives 0 and Float gives 0.0, so the conversion check meets an integer for one and a
// floating-point number for the other.
Json sampleValue(ArgKind k) {
    switch (k) {
    case ArgKind::Int: return 0;
    case ArgKind::Float: return 0.0;
    case ArgKind::Text: return "";
    case ArgKind::Bool: return false;
    case ArgKind::None: break;
    }
    return nullptr;
}

// A binding as a data file writes it. The argument is kept apart from the binding's own until it
// has been checked: an argument given as null beside useValue is still refused.
struct BindingEntry : UiBinding {
    std::optional<Json> fixedArgument;
    ArgKind valueKind = ArgKind::None;  // what the event passes, set before reading

    static void describe(Describer<BindingEntry>& d);
};

void checkBinding(const BindingEntry& b, const RecordCheck& c) {
    SceneObject* target = b.target.get();
    // Equal sides mean both or neither were given: a target with a targetName compares true with
    // true, none at all false with false, and both cases are faults.
    if ((target != nullptr) == !b.targetName.empty())
        c.fault("", target ? "a binding names either a target path or a targetName, not both"
                           : "a binding needs a \"target\" path or a \"targetName\"");
    if (b.fixedArgument && (b.fixedArgument->is_array() || b.fixedArgument->is_object()))
        c.fault("argument", "an argument is null, true/false, a number or a text, got " + describeJson(*b.fixedArgument));
    if (b.fixedArgument && b.useValue) c.fault("argument", "a binding with useValue passes the control's value, not an argument");
    // The faults above are collected together; the look-ups below need a well-formed entry.
    if (c.failed()) return;

    const ComponentKind* kind = findKind(b.component);
    if (!kind) {
        c.fault("component", "unknown component \"" + b.component + "\"");
        return;
    }
    const OperationInfo* op = kind->description ? kind->description->operation(b.operation) : nullptr;
    if (!op) {
        std::string known;
        if (kind->description)
            for (auto& o : kind->description->operations) known += (known.empty() ? "" : ", ") + o.name;
        c.fault("operation", b.component + " has no operation \"" + b.operation + "\"" +
                                 (known.empty() ? " (it has none)" : " (operations: " + known + ")"));
        return;
    }
    // Only a target path can be checked here. An object given by targetName is first looked up in
    // runBinding, which repeats the component test.
    if (target && !target->getComponent(*kind)) {
        c.fault("target", "object \"" + target->path() + "\" has no " + b.component + " component");
        return;
    }
    std::string error;
    if (b.useValue) {
        if (b.valueKind == ArgKind::None) c.fault("useValue", "this event has no value to pass");
        else if (!toOperationArg(op->arg, sampleValue(b.valueKind), error))
            c.fault("useValue", b.component + "." + b.operation + " " + error + " (the control's value is " +
                                    argKindName(b.valueKind) + ")");
    } else if (!toOperationArg(op->arg, b.fixedArgument.value_or(nullptr), error)) {
        c.fault("argument", b.component + "." + b.operation + " " + error);
    }
}

void BindingEntry::describe(Describer<BindingEntry>& d) {
    d.called("a binding")
        .field("target", &UiBinding::target, "path of the called object in this file")
        .field("targetName", &UiBinding::targetName, "name of an active object, looked up at each event")
        .required("component", &UiBinding::component, "kind of the called component")
        .required("operation", &UiBinding::operation, "bound operation of that component")
        .field("argument", &BindingEntry::fixedArgument, "the value the operation is given")
        .field("useValue", &UiBinding::useValue, "pass the control's value instead of an argument")
        .check(&checkBinding);
}
} // namespace

bool readBinding(UiBinding& out, ArgKind valueKind, const Json& j, const ReadContext& ctx, const std::string& path) {
    // Reading goes into a local entry, so a refused binding leaves `out` as it was. valueKind has
    // to be set first because checkBinding uses it during the read.
    BindingEntry b;
    b.valueKind = valueKind;
    if (!readDescribed(descriptionOf<BindingEntry>(), &b, j, ctx, path)) return false;
    b.argument = b.fixedArgument.value_or(nullptr);
    // Moves only the UiBinding part, so the argument must already have been copied out of
    // fixedArgument.
    out = std::move(static_cast<UiBinding&>(b));
    return true;
}

Json writeBinding(const UiBinding& b) {
    Json o = Json::object();
    if (!b.targetName.empty()) o["targetName"] = b.targetName;
    else o["target"] = Codec<Ref<SceneObject>>::write(b.target);
    o["component"] = b.component;
    o["operation"] = b.operation;
    // A null argument is left out, and reading the result gives null again. With useValue the
    // argument is never written, as checkBinding refuses the two together.
    if (b.useValue) o["useValue"] = true;
    else if (!b.argument.is_null()) o["argument"] = b.argument;
    return o;
}

void copyBinding(UiBinding& d, const UiBinding& s, const Remap& remap) {
    // The target goes through the remap so that a copy can point at its own objects; the other
    // fields are plain values.
    Codec<Ref<SceneObject>>::copy(d.target, s.target, remap);
    d.targetName = s.targetName;
    d.component = s.component;
    d.operation = s.operation;
    d.argument = s.argument;
    d.useValue = s.useValue;
}

} // namespace detail

std::string runBinding(const UiBinding& b, const Component& from, std::string_view event, const Json& value) {
    Ref<Component> fromRef(&from);
    // The game and the path are fetched before the call, so logging afterwards needs nothing from
    // `from`, even if the operation removed that component.
    Game* game = from.world().game();
    std::string where = from.object().path();
    std::string error;
    SceneObject* target = nullptr;
    if (!b.targetName.empty()) {
        target = from.world().find(b.targetName);
        if (!target) error = "no active object named \"" + b.targetName + "\"";
    } else {
        target = b.target.get();
        if (!target) error = "its target object is gone";
    }
    Component* c = nullptr;
    if (target) {
        const ComponentKind* kind = findKind(b.component);
        c = kind ? target->getComponent(*kind) : nullptr;
        if (!c) error = "object \"" + target->path() + "\" has no " + b.component + " component";
    }
    if (c) error = invokeOperation(*c, b.operation, b.useValue ? value : b.argument);
    // Without a game nothing is logged, but the caller still gets the error text.
    if (!error.empty() && game) game->log().line("interface: " + where + ": " + std::string(event) + ": " + error);
    return error;
}


} // namespace cb
