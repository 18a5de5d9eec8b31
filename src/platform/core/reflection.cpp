/*
 * Keeps the process-wide table of component kinds and class descriptions, and uses those
 * descriptions to turn JSON into live objects and back. Kinds register themselves under a name,
 * and a class's description is built once, on first request, then shared; one mutex guards both
 * tables. Reading starts in readDescribed, which matches each JSON key to a field and hands the
 * value to that field's reader, often one of the small readers here for numbers, references,
 * rotations and colours. Readers return false and report to the ReadContext with a JSON pointer to
 * the place, so one pass can collect many faults. Operations take another path: invokeOperation
 * looks one up by name, converts its argument and calls it.
 */
#include "platform/core/reflection.h"

#include "platform/core/assets.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <mutex>
#include <iomanip>
#include <sstream>

namespace cb {

// ---------------------------------------------------------------------------------------------
// Kinds

namespace {
// The mutex covers all members. Nothing is ever erased from either map, so a pointer handed out
// stays valid after the lock is released.
struct KindTable {
    std::mutex mutex;
    // The transparent std::less<> lets findKind look up a string_view without building a
    // std::string. The kinds are not owned here and must outlive every lookup.
    std::map<std::string, ComponentKind*, std::less<>> byName;
    std::map<std::type_index, std::unique_ptr<Description>> descriptions;
    uint32_t nextId = 0;
};
// Built on the first call, so a static initialiser in another source file can register a kind
// whatever the order in which the files are initialised.
KindTable& kinds() {
    static KindTable t;
    return t;
}
} // namespace

namespace detail {
uint32_t nextKindId() {
    std::lock_guard lock(kinds().mutex);
    return kinds().nextId++;
}

// Registering the same object twice is harmless, but a different object under a taken name stops
// at the assert. With asserts compiled out, the first one registered keeps the name.
void registerKind(ComponentKind& kind) {
    std::lock_guard lock(kinds().mutex);
    auto [it, fresh] = kinds().byName.emplace(kind.name, &kind);
    assert((fresh || it->second == &kind) && "two component classes share one kind name");
    (void)it;
    (void)fresh;
}

// Returns the one shared description of a class, building it if needed. The lock is dropped while
// describe runs, because the mutex is not recursive and describe may itself ask for the
// description of another class, or for a kind id.
const Description* buildDescription(const std::type_info& type, void (*describe)(Description&)) {
    {
        std::lock_guard lock(kinds().mutex);
        auto it = kinds().descriptions.find(std::type_index(type));
        if (it != kinds().descriptions.end()) return it->second.get();
    }
    auto d = std::make_unique<Description>();
    // A readable name for messages: the class name without its namespace.
    int status = 0;
    // The demangler allocates its result with malloc, hence the free below, which also accepts the
    // null of a failed call. On failure the raw type name serves instead.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    d->typeName = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    if (auto colon = d->typeName.rfind("::"); colon != std::string::npos) d->typeName = d->typeName.substr(colon + 2);
    describe(*d);
    std::lock_guard lock(kinds().mutex);
    // Two threads may both have found nothing and built a description. emplace keeps the first one
    // stored and the other is dropped, so both callers get the same pointer.
    auto [it, fresh] = kinds().descriptions.emplace(std::type_index(type), std::move(d));
    (void)fresh;
    return it->second.get();
}

} // namespace detail

// Null when no kind has that name.
const ComponentKind* findKind(std::string_view name) {
    std::lock_guard lock(kinds().mutex);
    auto it = kinds().byName.find(name);
    return it == kinds().byName.end() ? nullptr : it->second;
}

// The pointers are copied out in name order, so the caller can walk the list without holding the
// lock.
std::vector<const ComponentKind*> allKinds() {
    std::lock_guard lock(kinds().mutex);
    std::vector<const ComponentKind*> out;
    for (auto& [n, k] : kinds().byName) out.push_back(k);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Small helpers

std::string describeJson(const Json& j) {
    // Keeps long texts from flooding a message: 41 bytes become the first 37 plus three dots, 40
    // in total. The input is the dumped form, so its quotes count too and a line break appears as
    // an escape.
    auto shortText = [](std::string s) {
        if (s.size() > 40) s = s.substr(0, 37) + "...";
        return s;
    };
    switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return j.get<bool>() ? "true" : "false";
    case Json::value_t::string: return "text " + shortText(j.dump());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number " + j.dump();
    case Json::value_t::array: return "a list of " + std::to_string(j.size());
    case Json::value_t::object: return "an object";
    default: return "a value of another kind";
    }
}

// Escapes a key for use in a JSON pointer, where '/' separates the parts and '~' starts an escape.
// Going through it one character at a time keeps the '~' of a new escape from being escaped again:
// "a/b~c" becomes "a~1b~0c".
std::string jsonPointerPart(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

std::string jsonPointer(const std::string& base, std::string_view key) { return base + "/" + jsonPointerPart(key); }
std::string jsonPointer(const std::string& base, size_t index) { return base + "/" + std::to_string(index); }


// An empty field name blames the record as a whole. The field's meaning is appended here because
// readDescribed adds meanings only to faults raised while a field is being read, and checks run
// after that.
void RecordCheck::fault(std::string_view field, std::string message) const {
    failed_ = true;
    if (field.empty()) {
        ctx_.fault(path_, std::move(message));
        return;
    }
    const FieldInfo* f = d_.field(field);
    if (f && !f->meaning.empty()) message += " (" + f->meaning + ")";
    ctx_.fault(jsonPointer(path_, field), std::move(message));
}

// Takes a complete pointer, for a place deeper than a direct field; no meaning is added to the
// message.
void RecordCheck::faultAt(const std::string& pointer, std::string message) const {
    failed_ = true;
    ctx_.fault(pointer, std::move(message));
}

const FieldInfo* Description::field(std::string_view name) const {
    for (auto& f : fields)
        if (f->name == name) return f.get();
    return nullptr;
}

// The result points into this description's own list, so it is valid only as long as the
// description is and the list does not change.
const OperationInfo* Description::operation(std::string_view name) const {
    for (auto& o : operations)
        if (o.name == name) return &o;
    return nullptr;
}

// The words complete the sentence "takes ..., got ..." in toOperationArg. The switch has no
// default, so a compiler can warn when a new ArgKind is not handled.
const char* argKindName(ArgKind kind) {
    switch (kind) {
    case ArgKind::None: return "no argument";
    case ArgKind::Int: return "an int32";
    case ArgKind::Float: return "a float";
    case ArgKind::Text: return "a text";
    case ArgKind::Bool: return "a bool";
    }
    return "?";
}

std::optional<OperationArg> toOperationArg(ArgKind kind, const Json& j, std::string& error) {
    switch (kind) {
    case ArgKind::None:
        if (!j.is_null()) {
            error = "takes no argument, got " + describeJson(j);
            return std::nullopt;
        }
        return OperationArg{};
    case ArgKind::Int:
        if (j.is_number()) {
            double d = j.get<double>();
            // The range is tested before the cast because converting a double that does not fit
            // into an int32 is undefined behaviour. A fraction within range is cut off toward
            // zero.
            if (std::isfinite(d) && d >= INT32_MIN && d <= INT32_MAX) return OperationArg{static_cast<int32_t>(d)};
        }
        break;
    case ArgKind::Float:
        if (j.is_number()) {
            double d = j.get<double>();
            if (std::isfinite(d) && std::abs(d) <= FLT_MAX) return OperationArg{static_cast<float>(d)};
        }
        break;
    case ArgKind::Text:
        if (j.is_string()) return OperationArg{j.get<std::string>()};
        break;
    case ArgKind::Bool:
        if (j.is_boolean()) return OperationArg{j.get<bool>()};
        break;
    }
    error = std::string("takes ") + argKindName(kind) + ", got " + describeJson(j);
    return std::nullopt;
}

// An empty result means the operation was called; otherwise the text says why it was not, and the
// component has not been touched. A wrong argument reads like: Tower.upgrade takes an int32, got
// text "x".
std::string invokeOperation(Component& c, std::string_view operation, const Json& arg) {
    const Description* d = c.kind().description;
    const OperationInfo* op = d ? d->operation(operation) : nullptr;
    if (!op) return c.kind().name + " has no operation \"" + std::string(operation) + "\"";
    std::string error;
    auto a = toOperationArg(op->arg, arg, error);
    if (!a) return c.kind().name + "." + op->name + " " + error;
    // self() supplies the untyped object pointer that the description's functions work on;
    // describedFields passes its fields the same kind of pointer.
    op->call(c.kind().self(&c), *a);
    return {};
}

// A kind without a description gives an empty object, not null. The const_cast only satisfies the
// signature of self(); the result is held as const and the fields are just written out.
Json describedFields(const Component& c) {
    Json out = Json::object();
    const Description* d = c.kind().description;
    if (!d) return out;
    const void* self = c.kind().self(const_cast<Component*>(&c));
    for (auto& f : d->fields) out[f->name] = f->write(self);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Codec helpers

namespace detail {

// Counterpart of readObjectRef: an object is stored as its path and no object as null.
Json refToJson(const SceneObject* o) { return o ? Json(o->path()) : Json(nullptr); }

// As in the other single-value readers below, out is assigned only on success, so a fault leaves
// the earlier value in place.
bool readDouble(double& out, const Json& j, const ReadContext& ctx, const std::string& path) {
    if (!j.is_number()) {
        ctx.fault(path, "expected a number, got " + describeJson(j));
        return false;
    }
    double d = j.get<double>();
    if (!std::isfinite(d)) {
        ctx.fault(path, "expected a finite number, got " + j.dump());
        return false;
    }
    out = d;
    return true;
}

// Whole numbers need the fixed format: by default a stream keeps six significant digits and would
// print 2147483647 as 2.14748e+09.
std::string outOfRange(const std::pair<double, double>& range, double value, bool integral) {
    auto num = [integral](double v) {
        std::ostringstream o;
        if (integral) o << std::fixed << std::setprecision(0);
        o << v;
        return o.str();
    };
    return "must be from " + num(range.first) + " to " + num(range.second) + ", got " + num(value);
}

bool readFloat(float& out, const Json& j, const ReadContext& ctx, const std::string& path) {
    double d = 0;
    if (!readDouble(d, j, ctx, path)) return false;
    // A double such as 1e39 is finite yet too large for a float, so it has to be caught before the
    // narrowing cast.
    if (std::abs(d) > FLT_MAX) {
        ctx.fault(path, "number out of range for a float: " + j.dump());
        return false;
    }
    out = static_cast<float>(d);
    return true;
}

bool readFloats(float* out, size_t n, const Json& j, const ReadContext& ctx, const std::string& path) {
    if (!j.is_array() || j.size() != n) {
        ctx.fault(path, "expected a list of " + std::to_string(n) + " numbers, got " + describeJson(j));
        return false;
    }
    bool ok = true;
    // readFloat stands left of && so that it runs for every element even after a fault: [1, "a",
    // null] reports both /1 and /2. After a failure out may be partly filled, which is why the
    // codecs below read into a local array first.
    for (size_t i = 0; i < n; ++i) ok = readFloat(out[i], j[i], ctx, jsonPointer(path, i)) && ok;
    return ok;
}

bool readObjectRef(SceneObject*& out, const Json& j, const ReadContext& ctx, const std::string& path) {
    if (j.is_null()) {
        out = nullptr;
        return true;
    }
    if (!j.is_string()) {
        ctx.fault(path, "expected the path of an object or null, got " + describeJson(j));
        return false;
    }
    std::string error;
    // Without a resolver in the context every path counts as dangling. A reason given by the
    // resolver takes precedence over the general message.
    SceneObject* o = ctx.resolvePath ? ctx.resolvePath(j.get<std::string>(), error) : nullptr;
    if (!o) {
        ctx.fault(path, error.empty() ? "dangling reference: no object at \"" + j.get<std::string>() + "\"" : error);
        return false;
    }
    out = o;
    return true;
}

bool readTemplateRef(const Template*& out, const Json& j, const ReadContext& ctx, const std::string& path) {
    if (j.is_null()) {
        out = nullptr;
        return true;
    }
    if (!j.is_string()) {
        ctx.fault(path, "expected a template name or null, got " + describeJson(j));
        return false;
    }
    if (!ctx.assets) {
        ctx.fault(path, "templates cannot be named here");
        return false;
    }
    // The template's faults are collected apart from the context's, since what they contain
    // decides below how the reference is reported.
    std::vector<DataFault> inner;
    const Template* t = ctx.assets->templateNamed(j.get<std::string>(), &inner);
    if (!t) {
        // A missing or badly named template is a fault of this reference; a faulty template file
        // is reported in its own file as well.
        if (inner.empty() || inner.front().file.empty()) {
            ctx.fault(path, inner.empty() ? "no template \"" + j.get<std::string>() + "\"" : inner.front().message);
        } else {
            // The template's faults are passed on unchanged, each with its own file name, ahead of
            // the one fault that blames the reference.
            if (ctx.faults)
                for (auto& f : inner) ctx.faults->push_back(f);
            ctx.fault(path, "template \"" + j.get<std::string>() + "\" is faulty (" + inner.front().text() + ")");
        }
        return false;
    }
    out = t;
    return true;
}

// Null is a valid value meaning no picture. The pointer from the assets is stored as it is; the
// picture itself is not copied.
bool readPictureRef(const Picture*& out, const Json& j, const ReadContext& ctx, const std::string& path) {
    if (j.is_null()) {
        out = nullptr;
        return true;
    }
    if (!j.is_string() || !ctx.assets) {
        ctx.fault(path, "expected a picture name or null, got " + describeJson(j));
        return false;
    }
    const Picture* p = ctx.assets->picture(j.get<std::string>());
    if (!p) {
        ctx.fault(path, "no picture \"" + j.get<std::string>() + "\" (looked for pictures/" + j.get<std::string>() + ".png)");
        return false;
    }
    out = p;
    return true;
}

bool readClipRef(const SoundClip*& out, const Json& j, const ReadContext& ctx, const std::string& path) {
    if (j.is_null()) {
        out = nullptr;
        return true;
    }
    if (!j.is_string() || !ctx.assets) {
        ctx.fault(path, "expected a sound clip name or null, got " + describeJson(j));
        return false;
    }
    const SoundClip* c = ctx.assets->clip(j.get<std::string>());
    if (!c) {
        ctx.fault(path, "no sound clip \"" + j.get<std::string>() + "\" (looked for sounds/" + j.get<std::string>() + ".wav)");
        return false;
    }
    out = c;
    return true;
}

// Fills self in place from a JSON object, field by field. Optional fields that are absent keep the
// value they had. When it returns false some fields may already have been overwritten, so the
// object should not be used as if it were fully read.
bool readDescribed(const Description& d, void* self, const Json& j, const ReadContext& ctx, const std::string& path,
                   std::span<const std::string_view> reserved) {
    // Only a fault needs the list of keys.
    auto known = [&d] {
        std::string out;
        for (auto& k : d.fields) out += (out.empty() ? "" : ", ") + k->name;
        return out;
    };
    if (!j.is_object()) {
        ctx.fault(path, d.called.empty() ? "expected an object, got " + describeJson(j)
                                         : "expected " + d.called + " (" + known() + "), got " + describeJson(j));
        return false;
    }
    bool ok = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        // Reserved keys belong to the caller; they are neither read nor reported as unknown here.
        if (std::find(reserved.begin(), reserved.end(), key) != reserved.end()) continue;
        const FieldInfo* f = d.field(key);
        if (!f) {
            const std::string keys = known();
            if (!d.called.empty())
                ctx.fault(jsonPointer(path, key), "unknown key \"" + key + "\" (" + d.called +
                                                       (keys.empty() ? " has no keys)" : " has " + keys + ")"));
            else
                ctx.fault(jsonPointer(path, key), "unknown field \"" + key + "\"" +
                                                       (keys.empty() ? " (this kind has no fields)" : " (fields: " + keys + ")"));
            ok = false;
            continue;
        }
        const std::string fieldPath = jsonPointer(path, key);
        // Remembers how many faults existed before this field, so that the loop below looks only
        // at those its reader added. The exact path comparison leaves deeper ones alone: a fault
        // at /pos/1 does not get the meaning of /pos.
        const size_t before = ctx.faults ? ctx.faults->size() : 0;
        ok = f->read(self, it.value(), ctx, fieldPath) && ok;
        // Only this file's fault at this very place: a template's own faults, passed on with the
        // reference to it, keep their words.
        if (ctx.faults && !f->meaning.empty())
            for (size_t i = before; i < ctx.faults->size(); ++i)
                if ((*ctx.faults)[i].path == fieldPath && (*ctx.faults)[i].file == ctx.file)
                    (*ctx.faults)[i].message += " (" + f->meaning + ")";
    }
    // Only the presence of the key counts: a required field given as null passes here, and its
    // reader decides whether null is acceptable.
    for (auto& f : d.fields)
        if (f->required && !j.contains(f->name)) {
            ctx.fault(jsonPointer(path, f->name), "missing: \"" + f->name + "\" is needed" + (f->meaning.empty() ? "" : " (" + f->meaning + ")"));
            ok = false;
        }
    // The check runs only when every given field was read and no required one is missing, so it
    // can rely on the values in self.
    if (ok && d.check) {
        RecordCheck check(d, ctx, path);
        d.check(self, check);
        ok = !check.failed();
    }
    return ok;
}

} // namespace detail

bool Codec<Quat>::read(Quat& q, const Json& j, const ReadContext& ctx, const std::string& path) {
    // The length of the list selects the form: three numbers are Euler angles in degrees, four are
    // a quaternion.
    if (j.is_array() && j.size() == 3) {
        float f[3];
        if (!detail::readFloats(f, 3, j, ctx, path)) return false;
        q = Quat::euler(f[0], f[1], f[2]);
        return true;
    }
    if (j.is_array() && j.size() == 4) {
        float f[4];
        if (!detail::readFloats(f, 4, j, ctx, path)) return false;
        Quat r{f[0], f[1], f[2], f[3]};
        // Compares the squared length, so anything shorter than about 1e-6 is refused; it has no
        // usable direction to normalise. Other lengths are accepted and scaled to one: [0, 0, 0,
        // 2] becomes [0, 0, 0, 1].
        if (r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w < 1e-12f) {
            ctx.fault(path, "a rotation quaternion cannot be zero");
            return false;
        }
        q = r.normalized();
        return true;
    }
    ctx.fault(path, "expected Euler angles [x, y, z] in degrees or a quaternion [x, y, z, w], got " + describeJson(j));
    return false;
}

bool Codec<Color>::read(Color& c, const Json& j, const ReadContext& ctx, const std::string& path) {
    if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
        // The fourth entry stays 1 when only three numbers are given, so [0.2, 0.4, 0.6] gets an
        // alpha of 1. Components are not clamped, so values above 1 or below 0 pass through.
        float f[4] = {1, 1, 1, 1};
        if (!detail::readFloats(f, j.size(), j, ctx, path)) return false;
        c = {f[0], f[1], f[2], f[3]};
        return true;
    }
    ctx.fault(path, "expected a colour [r, g, b] or [r, g, b, a], got " + describeJson(j));
    return false;
}

} // namespace cb
