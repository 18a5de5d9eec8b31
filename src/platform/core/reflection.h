#pragma once
// Reflection: what components say of themselves (fields and bindable operations), the codecs
// that read, write and copy each kind of field value, and the registry of component kinds.
//
// A component describes each designer-set value once:
//
//     void Character::describe(Describer<Character>& d) {
//         d.field("lives", &Character::lives, "lives left; dies below 1")
//          .field("ragdoll", &Character::ragdoll)
//          .operation("findCurrentTarget", &Character::findCurrentTarget);
//     }
//
// The description serves loading, copying (instantiate), bindings of controls to operations,
// validation with file and JSON path, and the state dump.

#include "platform/core/describer.h"
#include "platform/core/field_types.h"
#include "platform/core/scene.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace cb {

using Json = nlohmann::json;

class ReadContext {
public:
    // Resolves an object path of the file being read ("Root/Child").
    std::function<SceneObject*(std::string_view path, std::string& error)> resolvePath;
    Assets* assets = nullptr;
    std::string file;
    std::vector<DataFault>* faults = nullptr;

    void fault(const std::string& path, std::string message) const {
        if (faults) faults->push_back({file, path, std::move(message)});
    }
};

// Maps what a copied tree pointed at inside itself to the copy.
struct Remap {
    std::unordered_map<const SceneObject*, SceneObject*> objects;
    std::unordered_map<const Component*, Component*> components;
};

// Text for a value in a message: kind and a short rendering.
std::string describeJson(const Json& j);

// JSON pointers (RFC 6901) for fault messages: `base` with one more key or list index.
std::string jsonPointer(const std::string& base, std::string_view key);
std::string jsonPointer(const std::string& base, size_t index);

// ---------------------------------------------------------------------------------------------
// Descriptions

class FieldInfo {
public:
    virtual ~FieldInfo() = default;
    std::string name;
    std::string meaning;
    bool required = false;  // reading a record without it is a fault
    // The values a number (each number of a point or list of them) may take, both ends included;
    // a value outside is a fault naming the bound, and the field keeps what it held.
    std::optional<std::pair<double, double>> range;
    virtual std::string typeName() const = 0;
    virtual Json write(const void* self) const = 0;
    // Reads a value into self; on a fault reports it and leaves the field as it was.
    virtual bool read(void* self, const Json& j, const ReadContext& ctx, const std::string& path) const = 0;
    virtual void copy(void* dst, const void* src, const Remap& remap) const = 0;
};

enum class ArgKind { None, Int, Float, Text, Bool };
using OperationArg = std::variant<std::monostate, int32_t, float, std::string, bool>;

struct OperationInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::function<void(void* self, const OperationArg& arg)> call;
};

// What a record's check sees once its fields have read cleanly: faults it reports name a field
// of the record (its meaning is added to the message) or the record itself.
class RecordCheck {
public:
    RecordCheck(const Description& d, const ReadContext& ctx, const std::string& path) : d_(d), ctx_(ctx), path_(path) {}
    // A fault at one field ("" for the record as a whole).
    void fault(std::string_view field, std::string message) const;
    // A fault further down, at a JSON pointer made from path(): a rule over a list that names
    // one of its entries ("a second state named ...").
    void faultAt(const std::string& pointer, std::string message) const;
    const ReadContext& context() const { return ctx_; }
    const std::string& path() const { return path_; }
    const Description& description() const { return d_; }
    bool failed() const { return failed_; }

private:
    const Description& d_;
    const ReadContext& ctx_;
    const std::string& path_;
    mutable bool failed_ = false;
};

struct Description {
    std::string typeName;
    std::string called;  // "a binding" for records read from data; empty for components
    std::vector<std::unique_ptr<FieldInfo>> fields;
    std::vector<OperationInfo> operations;
    // Runs after every field read cleanly: what the fields cannot say alone (a range, a relation
    // between two fields, a rule of the record's kind).
    std::function<void(const void* self, const RecordCheck& check)> check;
    const FieldInfo* field(std::string_view name) const;
    const OperationInfo* operation(std::string_view name) const;
};

namespace detail {
// The fault of a value outside its field's range: "must be from LO to HI, got V".
// Whole numbers (`integral`) are written out in full, other numbers in the shortest general form.
std::string outOfRange(const std::pair<double, double>& range, double value, bool integral);
// The numbers of a value that a range bounds; empty for values that are not numbers.
inline std::span<const float> rangedNumbers(const float& v) { return {&v, 1}; }
inline std::span<const float> rangedNumbers(const Vec2& v) { return {&v.x, 2}; }
inline std::span<const float> rangedNumbers(const Vec3& v) { return {&v.x, 3}; }
template <class V> constexpr bool kRangedNumber = std::is_same_v<V, float> || std::is_same_v<V, Vec2> || std::is_same_v<V, Vec3>;
template <class V> constexpr bool kRangedInteger = std::is_same_v<V, int32_t> || std::is_same_v<V, double>;
template <class V> constexpr bool kRangedList = std::is_same_v<V, std::vector<int32_t>> || std::is_same_v<V, std::vector<float>>;
} // namespace detail

// Converts a JSON value (a scenario's fixed argument, a control's value) to the argument an
// operation takes. Numbers convert between int and float; nothing else converts.
std::optional<OperationArg> toOperationArg(ArgKind kind, const Json& j, std::string& error);
const char* argKindName(ArgKind kind);

// ---------------------------------------------------------------------------------------------
// Codecs: how each kind of field value reads, writes and copies.

template <class V, class = void> struct Codec;

namespace detail {
Json refToJson(const SceneObject* o);
bool readObjectRef(SceneObject*& out, const Json& j, const ReadContext& ctx, const std::string& path);
bool readTemplateRef(const Template*& out, const Json& j, const ReadContext& ctx, const std::string& path);
bool readPictureRef(const Picture*& out, const Json& j, const ReadContext& ctx, const std::string& path);
bool readClipRef(const SoundClip*& out, const Json& j, const ReadContext& ctx, const std::string& path);
bool readDouble(double& out, const Json& j, const ReadContext& ctx, const std::string& path);
bool readFloat(float& out, const Json& j, const ReadContext& ctx, const std::string& path);
bool readFloats(float* out, size_t n, const Json& j, const ReadContext& ctx, const std::string& path);
// Largest list a data file may hold in one field; protects against hostile files.
constexpr size_t kMaxListLength = 100000;
template <class T> const Description& descriptionOf();
} // namespace detail

template <> struct Codec<bool> {
    static std::string name() { return "bool"; }
    static Json write(const bool& v) { return v; }
    static bool read(bool& v, const Json& j, const ReadContext& ctx, const std::string& path) {
        if (!j.is_boolean()) {
            ctx.fault(path, "expected true or false, got " + describeJson(j));
            return false;
        }
        v = j.get<bool>();
        return true;
    }
    static void copy(bool& d, const bool& s, const Remap&) { d = s; }
};

template <> struct Codec<int32_t> {
    static std::string name() { return "int32"; }
    static Json write(const int32_t& v) { return v; }
    static bool read(int32_t& v, const Json& j, const ReadContext& ctx, const std::string& path) {
        if (j.is_number_integer()) {
            auto x = j.get<int64_t>();
            if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max())) {
                ctx.fault(path, "integer out of range for int32: " + j.dump());
                return false;
            }
            if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max()) {
                ctx.fault(path, "integer out of range for int32: " + j.dump());
                return false;
            }
            v = static_cast<int32_t>(x);
            return true;
        }
        if (j.is_number_float()) {
            double d = j.get<double>();
            if (std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int32_t>::min() &&
                d <= std::numeric_limits<int32_t>::max()) {
                v = static_cast<int32_t>(d);
                return true;
            }
        }
        ctx.fault(path, "expected an integer, got " + describeJson(j));
        return false;
    }
    static void copy(int32_t& d, const int32_t& s, const Remap&) { d = s; }
};

template <> struct Codec<float> {
    static std::string name() { return "float"; }
    static Json write(const float& v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
    static bool read(float& v, const Json& j, const ReadContext& ctx, const std::string& path) {
        return detail::readFloat(v, j, ctx, path);
    }
    static void copy(float& d, const float& s, const Remap&) { d = s; }
};

// Numbers kept at full precision: times and tolerances that a record compares or divides.
template <> struct Codec<double> {
    static std::string name() { return "number"; }
    static Json write(const double& v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
    static bool read(double& v, const Json& j, const ReadContext& ctx, const std::string& path) {
        return detail::readDouble(v, j, ctx, path);
    }
    static void copy(double& d, const double& s, const Remap&) { d = s; }
};

template <> struct Codec<std::string> {
    static std::string name() { return "text"; }
    static Json write(const std::string& v) { return v; }
    static bool read(std::string& v, const Json& j, const ReadContext& ctx, const std::string& path) {
        if (!j.is_string()) {
            ctx.fault(path, "expected a text, got " + describeJson(j));
            return false;
        }
        v = j.get<std::string>();
        return true;
    }
    static void copy(std::string& d, const std::string& s, const Remap&) { d = s; }
};

template <> struct Codec<Vec2> {
    static std::string name() { return "2-D point"; }
    static Json write(const Vec2& v) { return Json::array({Codec<float>::write(v.x), Codec<float>::write(v.y)}); }
    static bool read(Vec2& v, const Json& j, const ReadContext& ctx, const std::string& path) {
        float f[2];
        if (!detail::readFloats(f, 2, j, ctx, path)) return false;
        v = {f[0], f[1]};
        return true;
    }
    static void copy(Vec2& d, const Vec2& s, const Remap&) { d = s; }
};

template <> struct Codec<Vec3> {
    static std::string name() { return "3-D point"; }
    static Json write(const Vec3& v) {
        return Json::array({Codec<float>::write(v.x), Codec<float>::write(v.y), Codec<float>::write(v.z)});
    }
    static bool read(Vec3& v, const Json& j, const ReadContext& ctx, const std::string& path) {
        float f[3];
        if (!detail::readFloats(f, 3, j, ctx, path)) return false;
        v = {f[0], f[1], f[2]};
        return true;
    }
    static void copy(Vec3& d, const Vec3& s, const Remap&) { d = s; }
};

// Rotations read as Euler angles in degrees [x, y, z] or as a quaternion [x, y, z, w]; they
// are written as Euler angles.
template <> struct Codec<Quat> {
    static std::string name() { return "rotation"; }
    static Json write(const Quat& q) { return Codec<Vec3>::write(q.eulerAngles()); }
    static bool read(Quat& q, const Json& j, const ReadContext& ctx, const std::string& path);
    static void copy(Quat& d, const Quat& s, const Remap&) { d = s; }
};

// Colours read as [r, g, b] or [r, g, b, a], floats from 0 to 1.
template <> struct Codec<Color> {
    static std::string name() { return "colour"; }
    static Json write(const Color& c) {
        return Json::array({Codec<float>::write(c.r), Codec<float>::write(c.g), Codec<float>::write(c.b),
                            Codec<float>::write(c.a)});
    }
    static bool read(Color& c, const Json& j, const ReadContext& ctx, const std::string& path);
    static void copy(Color& d, const Color& s, const Remap&) { d = s; }
};


template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static std::string name() {
        std::string s = "one of";
        for (auto& e : enumNames(E{})) s += std::string(" \"") + e.name + "\"";
        return s;
    }
    static Json write(const E& v) {
        for (auto& e : enumNames(E{}))
            if (e.value == v) return e.name;
        return static_cast<int64_t>(v);
    }
    static bool read(E& v, const Json& j, const ReadContext& ctx, const std::string& path) {
        if (j.is_string()) {
            for (auto& e : enumNames(E{}))
                if (j.get<std::string>() == e.name) {
                    v = e.value;
                    return true;
                }
        }
        ctx.fault(path, "expected " + name() + ", got " + describeJson(j));
        return false;
    }
    static void copy(E& d, const E& s, const Remap&) { d = s; }
};

template <> struct Codec<Ref<SceneObject>> {
    static std::string name() { return "object reference"; }
    static Json write(const Ref<SceneObject>& r) { return detail::refToJson(r.get()); }
    static bool read(Ref<SceneObject>& r, const Json& j, const ReadContext& ctx, const std::string& path) {
        SceneObject* o = nullptr;
        if (!detail::readObjectRef(o, j, ctx, path)) return false;
        r = Ref<SceneObject>(o);
        return true;
    }
    static void copy(Ref<SceneObject>& d, const Ref<SceneObject>& s, const Remap& m) {
        SceneObject* o = s.get();
        auto it = o ? m.objects.find(o) : m.objects.end();
        d = it != m.objects.end() ? Ref<SceneObject>(it->second) : s;
    }
};

// A reference to a component reads as the path of its object; the first component of the
// field's kind on that object is taken.
template <class T>
struct Codec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static std::string name() { return "reference to " + std::string(T::kKind); }
    static Json write(const Ref<T>& r) {
        T* c = r.get();
        return detail::refToJson(c ? &static_cast<Component*>(c)->object() : nullptr);
    }
    static bool read(Ref<T>& r, const Json& j, const ReadContext& ctx, const std::string& path) {
        SceneObject* o = nullptr;
        if (!detail::readObjectRef(o, j, ctx, path)) return false;
        if (!o) {
            r = Ref<T>();
            return true;
        }
        T* c = o->getComponent<T>();
        if (!c) {
            ctx.fault(path, "object \"" + j.get<std::string>() + "\" has no " + T::kKind + " component");
            return false;
        }
        r = Ref<T>(c);
        return true;
    }
    static void copy(Ref<T>& d, const Ref<T>& s, const Remap& m) {
        T* c = s.get();
        auto it = c ? m.components.find(static_cast<const Component*>(c)) : m.components.end();
        d = it != m.components.end() ? Ref<T>(static_cast<T*>(it->second)) : s;
    }
};

template <> struct Codec<TemplateRef> {
    static std::string name() { return "template"; }
    static Json write(const TemplateRef& r) { return r ? Json(r->name()) : Json(nullptr); }
    static bool read(TemplateRef& r, const Json& j, const ReadContext& ctx, const std::string& path) {
        const Template* t = nullptr;
        if (!detail::readTemplateRef(t, j, ctx, path)) return false;
        r = TemplateRef(t);
        return true;
    }
    static void copy(TemplateRef& d, const TemplateRef& s, const Remap&) { d = s; }
};

template <> struct Codec<PictureRef> {
    static std::string name() { return "picture"; }
    static Json write(const PictureRef& r) { return r ? Json(r->name) : Json(nullptr); }
    static bool read(PictureRef& r, const Json& j, const ReadContext& ctx, const std::string& path) {
        const Picture* p = nullptr;
        if (!detail::readPictureRef(p, j, ctx, path)) return false;
        r = PictureRef(p);
        return true;
    }
    static void copy(PictureRef& d, const PictureRef& s, const Remap&) { d = s; }
};

template <> struct Codec<ClipRef> {
    static std::string name() { return "sound clip"; }
    static Json write(const ClipRef& r) { return r ? Json(r->name) : Json(nullptr); }
    static bool read(ClipRef& r, const Json& j, const ReadContext& ctx, const std::string& path) {
        const SoundClip* c = nullptr;
        if (!detail::readClipRef(c, j, ctx, path)) return false;
        r = ClipRef(c);
        return true;
    }
    static void copy(ClipRef& d, const ClipRef& s, const Remap&) { d = s; }
};

// A value whose absence the reader keeps apart from every value it can hold (an object's tag
// that, when absent, stays as its template has it). Present, it reads as V does, null included.
template <class V>
struct Codec<std::optional<V>> {
    static std::string name() { return Codec<V>::name(); }
    static Json write(const std::optional<V>& v) { return v ? Codec<V>::write(*v) : Json(nullptr); }
    static bool read(std::optional<V>& v, const Json& j, const ReadContext& ctx, const std::string& path) {
        V out{};
        if (!Codec<V>::read(out, j, ctx, path)) return false;
        v = std::move(out);
        return true;
    }
    static void copy(std::optional<V>& d, const std::optional<V>& s, const Remap& m) {
        if (!s) {
            d.reset();
            return;
        }
        if (!d) d.emplace();
        Codec<V>::copy(*d, *s, m);
    }
};

// Any JSON value, kept as it is (a binding's fixed argument); the record's check says what it
// may hold.
template <> struct Codec<Json> {
    static std::string name() { return "any value"; }
    static Json write(const Json& v) { return v; }
    static bool read(Json& v, const Json& j, const ReadContext&, const std::string&) {
        v = j;
        return true;
    }
    static void copy(Json& d, const Json& s, const Remap&) { d = s; }
};

template <class V>
struct Codec<std::vector<V>> {
    static std::string name() { return "list of " + Codec<V>::name(); }
    static Json write(const std::vector<V>& v) {
        Json a = Json::array();
        for (auto& e : v) a.push_back(Codec<V>::write(e));
        return a;
    }
    static bool read(std::vector<V>& v, const Json& j, const ReadContext& ctx, const std::string& path) {
        if (!j.is_array()) {
            ctx.fault(path, "expected a list, got " + describeJson(j));
            return false;
        }
        if (j.size() > detail::kMaxListLength) {
            ctx.fault(path, "list of " + std::to_string(j.size()) + " entries is longer than the limit of " +
                                std::to_string(detail::kMaxListLength));
            return false;
        }
        std::vector<V> out(j.size());
        bool ok = true;
        for (size_t i = 0; i < j.size(); ++i) ok = Codec<V>::read(out[i], j[i], ctx, path + "/" + std::to_string(i)) && ok;
        if (ok) v = std::move(out);
        return ok;
    }
    static void copy(std::vector<V>& d, const std::vector<V>& s, const Remap& m) {
        d.resize(s.size());
        for (size_t i = 0; i < s.size(); ++i) Codec<V>::copy(d[i], s[i], m);
    }
};

// Plain records (a roster entry, say) describe themselves like components do.
template <class R>
struct Codec<R, std::enable_if_t<std::is_class_v<R> && detail::HasDescribe<R> && !std::is_base_of_v<Component, R>>> {
    static std::string name() { return detail::descriptionOf<R>().typeName; }
    static Json write(const R& r) {
        Json o = Json::object();
        for (auto& f : detail::descriptionOf<R>().fields) o[f->name] = f->write(&r);
        return o;
    }
    static bool read(R& r, const Json& j, const ReadContext& ctx, const std::string& path);
    static void copy(R& d, const R& s, const Remap& m) {
        for (auto& f : detail::descriptionOf<R>().fields) f->copy(&d, &s, m);
    }
};

namespace detail {
// Reads the fields of a described object from a JSON object, reporting unknown keys (other than
// those in `reserved`), missing required fields and faults in values, then runs the record's
// check. A fault at a field's own path carries the field's meaning: "/lives: expected a number,
// got text "lots" (remaining strength)". A record that is `called` something names itself in
// its faults: "unknown key "args" (a binding has target, ...)", "expected a binding (target, ...),
// got number 3".
bool readDescribed(const Description& d, void* self, const Json& j, const ReadContext& ctx, const std::string& path,
                   std::span<const std::string_view> reserved = {});
} // namespace detail

template <class R>
bool Codec<R, std::enable_if_t<std::is_class_v<R> && detail::HasDescribe<R> && !std::is_base_of_v<Component, R>>>::read(
    R& r, const Json& j, const ReadContext& ctx, const std::string& path) {
    return detail::readDescribed(detail::descriptionOf<R>(), &r, j, ctx, path);
}

template <class T, class V>
class MemberField final : public FieldInfo {
public:
    explicit MemberField(V T::*member) : member_(member) {}
    std::string typeName() const override { return Codec<V>::name(); }
    Json write(const void* self) const override { return Codec<V>::write(static_cast<const T*>(self)->*member_); }
    bool read(void* self, const Json& j, const ReadContext& ctx, const std::string& path) const override {
        V& target = static_cast<T*>(self)->*member_;
        if constexpr (detail::kRangedNumber<V> || detail::kRangedInteger<V> || detail::kRangedList<V>) {
            if (range) {
                V value = target;
                if (!Codec<V>::read(value, j, ctx, path)) return false;
                if constexpr (detail::kRangedList<V>) {
                    for (size_t i = 0; i < value.size(); ++i)
                        if (!(static_cast<double>(value[i]) >= range->first && static_cast<double>(value[i]) <= range->second)) {
                            ctx.fault(jsonPointer(path, i), detail::outOfRange(*range, static_cast<double>(value[i]),
                                                                               std::is_same_v<V, std::vector<int32_t>>));
                            return false;
                        }
                } else if constexpr (detail::kRangedInteger<V>) {
                    if (!(static_cast<double>(value) >= range->first && static_cast<double>(value) <= range->second)) {
                        ctx.fault(path, detail::outOfRange(*range, static_cast<double>(value), std::is_same_v<V, int32_t>));
                        return false;
                    }
                } else {
                    for (float x : detail::rangedNumbers(value))
                        if (!(x >= range->first && x <= range->second)) {
                            ctx.fault(path, detail::outOfRange(*range, x, false));
                            return false;
                        }
                }
                target = value;
                return true;
            }
        }
        return Codec<V>::read(target, j, ctx, path);
    }
    void copy(void* dst, const void* src, const Remap& remap) const override {
        Codec<V>::copy(static_cast<T*>(dst)->*member_, static_cast<const T*>(src)->*member_, remap);
    }

private:
    V T::*member_;
};

// Describer's members (declared in describer.h).
template <class T>
template <class V, class C>
    requires std::is_base_of_v<C, T>
Describer<T>& Describer<T>::field(const char* name, V C::*member, const char* meaning) {
    auto f = std::make_unique<MemberField<T, V>>(static_cast<V T::*>(member));
    f->name = name;
    f->meaning = meaning;
    d_.fields.push_back(std::move(f));
    return *this;
}

template <class T>
template <class V, class C>
    requires std::is_base_of_v<C, T>
Describer<T>& Describer<T>::required(const char* name, V C::*member, const char* meaning) {
    field(name, member, meaning);
    d_.fields.back()->required = true;
    return *this;
}

template <class T>
Describer<T>& Describer<T>::within(double lo, double hi) {
    d_.fields.back()->range = std::pair{lo, hi};
    return *this;
}

template <class T>
Describer<T>& Describer<T>::check(void (*fn)(const T& self, const RecordCheck& check)) {
    d_.check = [fn](const void* self, const RecordCheck& c) { fn(*static_cast<const T*>(self), c); };
    return *this;
}

template <class T>
Describer<T>& Describer<T>::called(const char* what) {
    d_.called = what;
    return *this;
}

template <class T>
template <class C>
    requires std::is_base_of_v<C, T>
Describer<T>& Describer<T>::operation(const char* name, void (C::*fn)()) {
    d_.operations.push_back({name, ArgKind::None, [fn](void* self, const OperationArg&) { (static_cast<T*>(self)->*fn)(); }});
    return *this;
}

template <class T>
template <class C, class A>
    requires std::is_base_of_v<C, T>
Describer<T>& Describer<T>::operation(const char* name, void (C::*fn)(A)) {
    using Arg = std::remove_cvref_t<A>;
    ArgKind kind;
    if constexpr (std::is_same_v<Arg, int32_t>) kind = ArgKind::Int;
    else if constexpr (std::is_same_v<Arg, float>) kind = ArgKind::Float;
    else if constexpr (std::is_same_v<Arg, std::string>) kind = ArgKind::Text;
    else if constexpr (std::is_same_v<Arg, bool>) kind = ArgKind::Bool;
    else static_assert(sizeof(Arg) == 0, "operations take none or one int32, float, text or bool argument");
    d_.operations.push_back({name, kind, [fn](void* self, const OperationArg& a) {
                                 (static_cast<T*>(self)->*fn)(std::get<Arg>(a));
                             }});
    return *this;
}

namespace detail {
template <class T>
const Description& descriptionOf() {
    static const Description* d = buildDescription(typeid(T), &describeThunk<T>);
    return *d;
}
} // namespace detail

// Calls a bound operation of a component by name with a JSON argument, as a button or a
// scenario's "invoke" step does. Returns an error text, empty on success.
std::string invokeOperation(Component& c, std::string_view operation, const Json& arg);

// Every described field of a component as a JSON object (for dumps).
Json describedFields(const Component& c);

// Every kind made so far, by name (for loading scenes). Registering is making: call
// `kindOf<T>()` for each class the data may name, before loading.
const ComponentKind* findKind(std::string_view name);
std::vector<const ComponentKind*> allKinds();

} // namespace cb
