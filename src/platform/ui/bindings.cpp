#include "platform/ui/bindings.h"

#include "platform/core/game.h"

#include <algorithm>
#include <cmath>

namespace cb {

// ---------------------------------------------------------------------------------------------
// Bindings

namespace detail {

namespace {
constexpr std::string_view kBindingKeys[] = {"target", "targetName", "component", "operation", "argument", "useValue"};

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
} // namespace

bool readBinding(UiBinding& out, ArgKind valueKind, const Json& j, const ReadContext& ctx, const std::string& path) {
    if (!j.is_object()) {
        ctx.fault(path, "expected a binding {target or targetName, component, operation, argument or useValue}, got " +
                            describeJson(j));
        return false;
    }
    bool ok = true;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find(std::begin(kBindingKeys), std::end(kBindingKeys), it.key()) == std::end(kBindingKeys)) {
            ctx.fault(jsonPointer(path, it.key()), "unknown key \"" + it.key() +
                                                    "\" (a binding has target, targetName, component, operation, argument, useValue)");
            ok = false;
        }
    UiBinding b;
    SceneObject* target = nullptr;
    if (auto it = j.find("target"); it != j.end()) {
        if (!readObjectRef(target, *it, ctx, jsonPointer(path, "target"))) ok = false;
    }
    if (auto it = j.find("targetName"); it != j.end()) {
        if (!Codec<std::string>::read(b.targetName, *it, ctx, jsonPointer(path, "targetName"))) ok = false;
    }
    if (ok && (target != nullptr) == !b.targetName.empty()) {
        ctx.fault(path, target ? "a binding names either a target path or a targetName, not both"
                               : "a binding needs a \"target\" path or a \"targetName\"");
        ok = false;
    }
    auto textField = [&](const char* key, std::string& into) {
        auto it = j.find(key);
        if (it == j.end()) {
            ctx.fault(path, std::string("a binding needs a \"") + key + "\"");
            return false;
        }
        return Codec<std::string>::read(into, *it, ctx, jsonPointer(path, key));
    };
    if (!textField("component", b.component)) ok = false;
    if (!textField("operation", b.operation)) ok = false;
    if (auto it = j.find("useValue"); it != j.end()) {
        if (!Codec<bool>::read(b.useValue, *it, ctx, jsonPointer(path, "useValue"))) ok = false;
    }
    if (auto it = j.find("argument"); it != j.end()) {
        if (it->is_array() || it->is_object()) {
            ctx.fault(jsonPointer(path, "argument"), "an argument is null, true/false, a number or a text, got " + describeJson(*it));
            ok = false;
        } else {
            b.argument = *it;
        }
        if (b.useValue) {
            ctx.fault(jsonPointer(path, "argument"), "a binding with useValue passes the control's value, not an argument");
            ok = false;
        }
    }
    if (!ok) return false;

    const ComponentKind* kind = findKind(b.component);
    if (!kind) {
        ctx.fault(jsonPointer(path, "component"), "unknown component \"" + b.component + "\"");
        return false;
    }
    const OperationInfo* op = kind->description ? kind->description->operation(b.operation) : nullptr;
    if (!op) {
        std::string known;
        if (kind->description)
            for (auto& o : kind->description->operations) known += (known.empty() ? "" : ", ") + o.name;
        ctx.fault(jsonPointer(path, "operation"), b.component + " has no operation \"" + b.operation + "\"" +
                                                   (known.empty() ? " (it has none)" : " (operations: " + known + ")"));
        return false;
    }
    if (target && !target->getComponent(*kind)) {
        ctx.fault(jsonPointer(path, "target"), "object \"" + target->path() + "\" has no " + b.component + " component");
        return false;
    }
    std::string error;
    if (b.useValue) {
        if (valueKind == ArgKind::None) {
            ctx.fault(jsonPointer(path, "useValue"), "this event has no value to pass");
            return false;
        }
        if (!toOperationArg(op->arg, sampleValue(valueKind), error)) {
            ctx.fault(jsonPointer(path, "useValue"), b.component + "." + b.operation + " " + error + " (the control's value is " +
                                                      argKindName(valueKind) + ")");
            return false;
        }
    } else if (!toOperationArg(op->arg, b.argument, error)) {
        ctx.fault(jsonPointer(path, "argument"), b.component + "." + b.operation + " " + error);
        return false;
    }
    b.target = Ref<SceneObject>(target);
    out = std::move(b);
    return true;
}

Json writeBinding(const UiBinding& b) {
    Json o = Json::object();
    if (!b.targetName.empty()) o["targetName"] = b.targetName;
    else o["target"] = Codec<Ref<SceneObject>>::write(b.target);
    o["component"] = b.component;
    o["operation"] = b.operation;
    if (b.useValue) o["useValue"] = true;
    else if (!b.argument.is_null()) o["argument"] = b.argument;
    return o;
}

void copyBinding(UiBinding& d, const UiBinding& s, const Remap& remap) {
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
    if (!error.empty() && game) game->log().line("interface: " + where + ": " + std::string(event) + ": " + error);
    return error;
}


} // namespace cb
