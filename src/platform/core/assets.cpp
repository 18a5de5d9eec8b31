#include "platform/core/assets.h"

#include "platform/core/reflection.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_set>

namespace fs = std::filesystem;

namespace cb {

namespace {
// Asset names become file paths: only plain segments of letters, digits, space, '_', '-', '.'
// are allowed, so a name from a data file can never point outside the asset folder.
bool safeAssetName(std::string_view name) {
    // The loop below also runs with start equal to the length, so a trailing slash is caught: for
    // "a/" the second round sees an empty part and refuses the name. A leading or doubled slash
    // fails the same way.
    if (name.empty() || name.size() > 200) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // The test for empty has to come first, since front() must not be called on an empty part.
        // Names starting with a dot are refused along with "." and "..".
        if (part.empty() || part == "." || part == ".." || part.front() == '.') return false;
        // The cast keeps isalnum defined for bytes above 127, which are negative where char is
        // signed. Backslash and colon are not in the list, so neither can act as a path separator
        // or drive mark.
        for (char c : part)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '-' || c == '.' ||
                  c == '(' || c == ')' || c == '+'))
                return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

// Returns the file's bytes, or nullopt with `error` set. The size is asked for before anything is
// allocated, so an oversized file costs no memory. An empty file reads as an empty text, which
// then fails in the JSON parser.
std::optional<std::string> readWholeFile(const std::string& file, std::string& error) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec) {
        error = "cannot read the file: " + ec.message();
        return std::nullopt;
    }
    if (size > Assets::kMaxFileBytes) {
        error = "file of " + std::to_string(size) + " bytes is larger than the limit of " +
                std::to_string(Assets::kMaxFileBytes);
        return std::nullopt;
    }
    // Binary mode keeps the number of bytes read equal to the size on disk; translated line ends
    // would make the count below differ on some platforms.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open the file";
        return std::nullopt;
    }
    std::string text(size, '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // A file that shrank between the size query and the read gives fewer bytes and is refused
    // rather than padded with zeros.
    if (static_cast<size_t>(in.gcount()) != size) {
        error = "cannot read the whole file";
        return std::nullopt;
    }
    return text;
}

// A value of the file being read that the loader walks itself (an object's components and
// children). It points into the parsed document, which outlives the build.
struct JsonView {
    // A field that is present with the JSON value null gives a non-null pointer here, so absent
    // and null stay apart.
    const Json* json = nullptr;  // nullptr: absent
};

// An object's scale: one factor for every axis, or [x, y, z].
struct Scale {
    // The default leaves the size unchanged.
    Vec3 factors{1, 1, 1};
};

// What an object description says of the object itself; the loader walks its components and
// children once the header has read cleanly.
struct ObjectHeader {
    std::optional<std::string> name;
    std::optional<std::string> tag;
    std::optional<bool> active;
    std::optional<Vec3> position;
    std::optional<Quat> rotation;
    std::optional<Scale> scale;
    JsonView components;
    JsonView children;
    std::optional<TemplateRef> base;
    std::optional<SceneLayout> layout;
    bool keep = false;
    bool root = false;             // set by the loader before reading: only roots may be kept
    // Mutable because the check receives the header as const and still has to leave this mark for
    // stillBuilds.
    mutable bool checked = false;  // the record's check ran (it runs only when every field read)

    static void describe(Describer<ObjectHeader>& d);
};

constexpr EnumName<SceneLayout> kLayoutNames[] = {{SceneLayout::Desktop, "desktop"}, {SceneLayout::Touch, "touch"}};
} // namespace

std::span<const EnumName<SceneLayout>> enumNames(SceneLayout) { return kLayoutNames; }

// Accepts a value of any type and stores its address without looking inside. That is why the
// header's check has to test that components and children are lists.
template <> struct Codec<JsonView> {
    static std::string name() { return "any value"; }
    static Json write(const JsonView& v) { return v.json ? *v.json : Json(nullptr); }
    static bool read(JsonView& v, const Json& j, const ReadContext&, const std::string&) {
        v.json = &j;
        return true;
    }
    static void copy(JsonView& d, const JsonView& s, const Remap&) { d = s; }
};

template <> struct Codec<Scale> {
    static std::string name() { return "scale"; }
    static Json write(const Scale& s) {
        const Vec3& f = s.factors;
        // Equal factors are written in the short form, so (2, 2, 2) becomes 2 while (1, 2, 1)
        // stays a list of three. Reading the single number spreads it over all axes again, so both
        // forms return the same scale.
        return f.x == f.y && f.y == f.z ? Codec<float>::write(f.x) : Codec<Vec3>::write(f);
    }
    static bool read(Scale& s, const Json& j, const ReadContext& ctx, const std::string& path) {
        if (j.is_number()) {
            float f = 1;
            if (!detail::readFloat(f, j, ctx, path)) return false;
            s.factors = {f, f, f};
            return true;
        }
        if (j.is_array()) return Codec<Vec3>::read(s.factors, j, ctx, path);
        ctx.fault(path, "expected a number or a list of 3 numbers, got " + describeJson(j));
        return false;
    }
    static void copy(Scale& d, const Scale& s, const Remap&) { d = s; }
};

namespace {
void ObjectHeader::describe(Describer<ObjectHeader>& d) {
    d.called("an object")
        .field("name", &ObjectHeader::name, "the object's name; a template copy keeps the template's without one")
        .field("tag", &ObjectHeader::tag, "the label code finds objects by")
        .field("active", &ObjectHeader::active, "false: the object and its children sleep")
        .field("position", &ObjectHeader::position, "position [x, y, z] from the parent, world units")
        .field("rotation", &ObjectHeader::rotation, "turn from the parent")
        .field("scale", &ObjectHeader::scale, "size from the parent: one factor or [x, y, z]")
        .field("components", &ObjectHeader::components, "the object's components")
        .field("children", &ObjectHeader::children, "the objects below this one")
        .field("template", &ObjectHeader::base, "the template this object is a copy of")
        .field("keep", &ObjectHeader::keep, "stays when another scene loads (root objects only)")
        .field("layout", &ObjectHeader::layout, "the object is active only in this layout: \"touch\" or \"desktop\"")
        .check([](const ObjectHeader& h, const RecordCheck& c) {
            h.checked = true;
            if (h.base && !*h.base) c.fault("template", "expected a template name");
            else if (h.base && !(*h.base)->root())
                c.fault("template", "template \"" + (*h.base)->name() + "\" refers to itself while it loads");
            if (!h.base && !h.name) c.fault("", "an object needs a \"name\"");
            if (h.name && h.name->empty()) c.fault("name", "an object name must not be empty");
            if (h.keep && !h.root) c.fault("keep", "only root objects can be kept across scene loads");
            if (h.components.json && !h.components.json->is_array())
                c.fault("components", "expected a list of components, got " + describeJson(*h.components.json));
            if (h.children.json && !h.children.json->is_array())
                c.fault("children", "expected a list of objects, got " + describeJson(*h.children.json));
        });
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Parsing with limits

namespace {
// Builds the document as the parser reads it, checking the limits on the way: each event costs
// constant time (plus a key lookup), so a file of any shape parses in time linear in its size,
// and a file over a limit stops at the first value past it.
class LimitedBuilder {
public:
    explicit LimitedBuilder(Json& root) : root_(root) {}

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool v) { return add(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return add(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return add(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) {
        if (!std::isfinite(v)) return abort(here(true), "number out of range: not a finite value");
        return add(Json(v));
    }
    bool string(Json::string_t& v) { return add(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return abort(here(true), "binary values are not JSON"); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool key(Json::string_t& k) {
        Frame& top = stack_.back();
        top.key = std::move(k);
        top.hasKey = true;
        if (top.container->contains(top.key)) return abort(here(false), "duplicate key \"" + top.key + "\"");
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        std::string what = e.what();
        // Drop the library's "[json.exception.parse_error.101] " prefix.
        if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
        path_.clear();
        message_ = "not valid JSON: " + what;
        return false;
    }

    const std::string& path() const { return path_; }
    const std::string& message() const { return message_; }

private:
    struct Frame {
        Json* container;
        std::string key;  // objects: the key of the value being read
        bool hasKey = false;
    };

    // Where the value being read sits; `fresh`: a value not yet added to its container.
    std::string here(bool fresh) const {
        std::string p;
        for (size_t i = 0; i < stack_.size(); ++i) {
            const Frame& f = stack_[i];
            const bool innermost = i + 1 == stack_.size();
            if (f.container->is_array()) {
                size_t n = f.container->size();
                if (innermost && fresh) p = jsonPointer(p, n);
                else if (n > 0) p = jsonPointer(p, n - 1);
            } else if (f.hasKey) {
                p = jsonPointer(p, f.key);
            }
        }
        return p;
    }

    bool abort(std::string path, std::string message) {
        path_ = std::move(path);
        message_ = std::move(message);
        return false;
    }

    bool counted() {
        if (++values_ <= Assets::kMaxJsonValues) return true;
        return abort(here(true), "more than " + std::to_string(Assets::kMaxJsonValues) + " values in one file");
    }

    // Puts a value in its place; the address of the value in the document.
    Json* place(Json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Frame& top = stack_.back();
        if (top.container->is_array()) {
            top.container->push_back(std::move(v));
            return &top.container->back();
        }
        return &((*top.container)[top.key] = std::move(v));
    }

    bool add(Json&& v) {
        if (!counted()) return false;
        place(std::move(v));
        return true;
    }

    bool open(Json&& empty) {
        if (static_cast<int>(stack_.size()) >= Assets::kMaxJsonDepth)
            return abort(here(true), "nested deeper than " + std::to_string(Assets::kMaxJsonDepth) + " levels");
        if (!counted()) return false;
        stack_.push_back({place(std::move(empty))});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Frame> stack_;
    size_t values_ = 0;
    std::string path_, message_;
};
} // namespace

std::optional<Json> Assets::parseText(const std::string& text, const std::string& file, std::vector<DataFault>& faults) {
    // JSON text holds no NUL byte; the parser would take one for the end of the input and pass
    // whatever follows it unread.
    if (size_t nul = text.find('\0'); nul != std::string::npos) {
        faults.push_back({file, "", "not valid JSON: a NUL byte at offset " + std::to_string(nul)});
        return std::nullopt;
    }
    Json root;
    LimitedBuilder builder(root);
    bool ok = false;
    try {
        ok = Json::sax_parse(text, &builder);
    } catch (const Json::exception& e) {
        faults.push_back({file, "", std::string("not valid JSON: ") + e.what()});
        return std::nullopt;
    }
    if (ok) return root;
    faults.push_back({file, builder.path(), builder.message()});
    return std::nullopt;
}

// Reading faults and parsing faults come back in the same form; a file that cannot be read has no
// place inside it, so its pointer is empty.
std::optional<Json> Assets::parseFile(const std::string& file, std::vector<DataFault>& faults) {
    std::string error;
    auto text = readWholeFile(file, error);
    if (!text) {
        faults.push_back({file, "", error});
        return std::nullopt;
    }
    return parseText(*text, file, faults);
}

// ---------------------------------------------------------------------------------------------
// Building objects from a file

struct Assets::Loader {
    Assets& assets;
    World& world;
    std::string file;
    std::vector<DataFault>& faults;
    // The layout a scene is built for; a template file has none (its objects are copied into
    // scenes of either layout).
    std::optional<SceneLayout> layout = std::nullopt;
    // Builds the objects and components of both layouts, marked, for a world that switches
    // between them (`layout` is then the one that holds references to account; see resolve).
    bool allLayouts = false;
    // The layout of the component whose references are being read, if it belongs to one.
    std::optional<SceneLayout> referrerLayout;

    // A component whose fields are still to be read: where it is, its description inside the
    // parsed document, and its pointer for messages.
    struct Pending {
        Component* component;
        const Json* desc;
        std::string path;
    };
    std::vector<Pending> pending;
    // The top level on which resolve() starts its search. A second list holds references in place
    // of plain pointers, because those can tell at rollback whether the object still exists.
    std::vector<SceneObject*> roots;
    std::vector<Ref<SceneObject>> created;  // roots this loader made, for rollback
    size_t objectCount = 0;
    // Set once the object limit is passed, so that the fault is reported a single time and the
    // loops over siblings end early.
    bool tooMany = false;

    void fault(const std::string& path, std::string message) { faults.push_back({file, path, std::move(message)}); }

    SceneObject* build(const Json& desc, SceneObject* parent, const std::string& path, int depth) {
        if (depth > kMaxObjectDepth) {
            fault(path, "objects nested deeper than " + std::to_string(kMaxObjectDepth) + " levels");
            return nullptr;
        }
        if (++objectCount > kMaxObjectsPerFile) {
            if (!tooMany)
                fault(path, "more than " + std::to_string(kMaxObjectsPerFile) + " objects in one file (copies of templates included)");
            tooMany = true;
            return nullptr;
        }
        if (!desc.is_object()) {
            fault(path, "expected an object description, got " + describeJson(desc));
            return nullptr;
        }
        ReadContext ctx;
        ctx.assets = &assets;
        ctx.file = file;
        ctx.faults = &faults;
        ObjectHeader h;
        h.root = parent == nullptr;
        const Description& header = detail::descriptionOf<ObjectHeader>();
        const size_t before = faults.size();
        if (!detail::readDescribed(header, &h, desc, ctx, path) && !stillBuilds(h, header, ctx, path, before)) return nullptr;
        if (h.layout) {
            if (!layout) {
                fault(jsonPointer(path, "layout"), "only the objects of a scene file can be marked for a layout");
                return nullptr;
            }
            // An object of the other layout is not there at all: nothing of it is built.
            if (!allLayouts && *h.layout != *layout) return nullptr;
        }

        if (h.base) {
            // The copy makes the template's whole tree; the file's budget counts all of it.
            objectCount += std::max<size_t>((*h.base)->objectCount(), 1) - 1;
            if (objectCount > kMaxObjectsPerFile) {
                if (!tooMany)
                    fault(path, "more than " + std::to_string(kMaxObjectsPerFile) + " objects in one file (copies of templates included)");
                tooMany = true;
                return nullptr;
            }
        }
        SceneObject* o;
        if (h.base) {
            o = &world.instantiate(*(*h.base)->root(), parent);
            if (h.name) o->setName(*h.name);
        } else {
            o = &world.createObject(*h.name, parent);
        }
        if (!parent) {
            roots.push_back(o);
            created.push_back(o->ref());
        }
        if (h.tag) o->setTag(*h.tag);
        if (h.active) o->setActive(*h.active);
        if (h.position) o->setLocalPosition(*h.position);
        if (h.rotation) o->setLocalRotation(*h.rotation);
        if (h.scale) o->setLocalScale(h.scale->factors);
        if (h.keep && h.root) world.keepAcrossLoads(*o);
        if (h.layout) o->setLayout(*h.layout);

        if (const Json* list = h.components.json; list && list->is_array()) {
            std::vector<const Component*> overridden;
            for (size_t i = 0; i < list->size(); ++i)
                addComponent((*list)[i], *o, jsonPointer(jsonPointer(path, "components"), i), h.base.has_value(), overridden);
        }
        if (const Json* list = h.children.json; list && list->is_array())
            for (size_t i = 0; i < list->size() && !tooMany; ++i)
                build((*list)[i], o, jsonPointer(jsonPointer(path, "children"), i), depth + 1);
        return o;
    }

    // A fault in a value the object can do without (its tag, activity, place, turn, size, keep or
    // lists) is reported and the object is built all the same, so that the faults further down its
    // tree show in the same check; an unknown key or a fault in what the object is (its name, its
    // template) builds nothing. The header's check runs only when every field read, so after a
    // value fault it runs here, for the rules of what the object is.
    bool stillBuilds(const ObjectHeader& h, const Description& header, const ReadContext& ctx, const std::string& path,
                     size_t firstFault) const {
        // Keys whose faults leave an object that can still be built. "name" and "template" are
        // missing on purpose: without them there is nothing to create.
        static constexpr std::string_view kSoft[] = {"tag", "active", "position", "rotation", "scale", "keep", "components", "children"};
        // Takes the first key below the object's own path from each new fault. For the object at
        // /objects/0, a fault at /objects/0/position/1 gives "position" and is accepted, while an
        // unknown key is not in the list. A fault at the object's own path, such as a missing
        // name, is never accepted.
        auto onlySoft = [&](size_t from) {
            for (size_t i = from; i < faults.size(); ++i) {
                const std::string& p = faults[i].path;
                if (p.size() <= path.size() + 1 || p.compare(0, path.size() + 1, path + "/") != 0) return false;
                std::string_view key = std::string_view(p).substr(path.size() + 1);
                key = key.substr(0, key.find('/'));
                if (std::find(std::begin(kSoft), std::end(kSoft), key) == std::end(kSoft)) return false;
            }
            return true;
        };
        if (!onlySoft(firstFault)) return false;
        // Skipped when the reader already ran the check, as its faults would otherwise be listed
        // twice. Its new faults are judged by the same rule as the first ones.
        if (!h.checked) {
            const size_t checkFaults = faults.size();
            RecordCheck check(header, ctx, path);
            header.check(&h, check);
            if (!onlySoft(checkFaults)) return false;
        }
        return true;
    }

    void addComponent(const Json& desc, SceneObject& o, const std::string& path, bool fromTemplate,
                      std::vector<const Component*>& overridden) {
        if (!desc.is_object()) {
            fault(path, "expected a component description, got " + describeJson(desc));
            return;
        }
        auto kindIt = desc.find("kind");
        if (kindIt == desc.end() || !kindIt->is_string()) {
            fault(jsonPointer(path, "kind"), "a component needs a \"kind\" text");
            return;
        }
        const ComponentKind* kind = findKind(kindIt->get<std::string>());
        if (!kind || !kind->create) {
            fault(jsonPointer(path, "kind"), "unknown component \"" + kindIt->get<std::string>() + "\"");
            return;
        }
        Component* c = nullptr;
        if (fromTemplate) {
            // On a template copy, a listed kind that the copy already has changes that component.
            for (auto& existing : o.components())
                if (&existing->kind() == kind &&
                    std::find(overridden.begin(), overridden.end(), existing.get()) == overridden.end()) {
                    c = existing.get();
                    break;
                }
        }
        std::optional<SceneLayout> mark;
        if (auto e = desc.find("layout"); e != desc.end()) {
            ReadContext ctx;
            ctx.file = file;
            ctx.faults = &faults;
            SceneLayout l{};
            if (!layout) {
                fault(jsonPointer(path, "layout"), "only the components of a scene file can be marked for a layout");
                return;
            }
            if (!Codec<SceneLayout>::read(l, *e, ctx, jsonPointer(path, "layout"))) return;
            // A component of the other layout is not there at all.
            if (!allLayouts && l != *layout) return;
            mark = l;
        }
        if (!c) c = o.addComponent(*kind);
        overridden.push_back(c);
        if (mark) c->setLayout(*mark);
        if (auto e = desc.find("enabled"); e != desc.end()) {
            ReadContext ctx;
            ctx.file = file;
            ctx.faults = &faults;
            bool on = true;
            if (Codec<bool>::read(on, *e, ctx, jsonPointer(path, "enabled"))) c->setEnabled(on);
        }
        pending.push_back({c, &desc, path});
    }

    // The layout an object belongs to: its own mark or the nearest one above it.
    static std::optional<SceneLayout> layoutOf(const SceneObject* o) {
        for (; o; o = o->parent())
            if (auto l = o->layout()) return l;
        return std::nullopt;
    }

    // Finds an object of this file by path from one of its roots; a step that matches two
    // siblings is ambiguous and refused. Built with both layouts, a reference is read as in the
    // referrer's layout: objects of the other layout are not there for it, and one of both
    // layouts that reaches an object of one only would dangle in the other, as it does when the
    // scene is built for that layout alone.
    SceneObject* resolve(std::string_view p, std::string& error) const {
        SceneObject* found = resolveInLayout(p, error);
        if (!found || !allLayouts) return found;
        const std::optional<SceneLayout> target = layoutOf(found);
        if (target && target != referrerLayout) {
            auto name = [](SceneLayout l) { return std::string(l == SceneLayout::Touch ? "touch" : "desktop"); };
            const SceneLayout other = *target == SceneLayout::Touch ? SceneLayout::Desktop : SceneLayout::Touch;
            error = "dangling reference: no object at \"" + std::string(p) + "\" in the " + name(other) +
                    " layout (it is an object of the " + name(*target) + " layout only)";
            return nullptr;
        }
        return found;
    }

    SceneObject* resolveInLayout(std::string_view p, std::string& error) const {
        if (p.empty()) {
            error = "empty object path";
            return nullptr;
        }
        std::vector<SceneObject*> level = roots;
        std::string_view rest = p;
        while (true) {
            // Names may hold '/': a step takes the longest matching name (pathStepMatches).
            SceneObject* match = nullptr;
            bool twice = false;
            for (SceneObject* candidate : level) {
                const std::string& n = candidate->name();
                if (!pathStepMatches(n, rest)) continue;
                if (allLayouts && referrerLayout && candidate->layout() && candidate->layout() != referrerLayout) continue;
                if (!match || n.size() > match->name().size()) {
                    match = candidate;
                    twice = false;
                } else if (n.size() == match->name().size()) {
                    twice = true;
                }
            }
            if (!match) {
                error = "dangling reference: no object at \"" + std::string(p) + "\"";
                return nullptr;
            }
            if (twice) {
                error = "ambiguous reference \"" + std::string(p) + "\": two objects named \"" + match->name() +
                        "\" at that place";
                return nullptr;
            }
            if (rest.size() == match->name().size()) return match;
            rest = rest.substr(match->name().size() + 1);
            level.assign(match->children().begin(), match->children().end());
        }
    }

    bool finish() {
        ReadContext ctx;
        ctx.assets = &assets;
        ctx.file = file;
        ctx.faults = &faults;
        ctx.resolvePath = [this](std::string_view p, std::string& error) { return resolve(p, error); };
        static constexpr std::string_view reserved[] = {"kind", "enabled", "layout"};
        for (auto& p : pending) {
            const ComponentKind& kind = p.component->kind();
            referrerLayout = p.component->layout();
            if (!referrerLayout) referrerLayout = layoutOf(&p.component->object());
            if (!kind.description) {
                for (auto it = p.desc->begin(); it != p.desc->end(); ++it)
                    if (it.key() != "kind" && it.key() != "enabled" && it.key() != "layout")
                        fault(jsonPointer(p.path, it.key()), "unknown field \"" + it.key() + "\" (" + kind.name + " has no fields)");
                continue;
            }
            detail::readDescribed(*kind.description, kind.self(p.component), *p.desc, ctx, p.path, reserved);
        }
        return faults.empty();
    }

    // Takes out the roots this loader made, newest first, skipping those that no longer exist. The
    // plain pointers are dropped too, as they would dangle. The queue still points at the removed
    // components, so finish() must not run after this.
    void rollback() {
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            if (SceneObject* o = it->get()) world.removeNow(*o);
        roots.clear();
        created.clear();
    }
};

// ---------------------------------------------------------------------------------------------
// Assets

Assets::Assets(std::string assetDir) : dir_(std::move(assetDir)) {
    // A built-in picture of one pixel with no file behind it. Lookups search the stored pictures
    // before the disk, so this name is answered without a file.
    addPicture({"white", "", 1, 1});
}

Assets::~Assets() = default;

const Template* Assets::templateNamed(std::string_view name, std::vector<DataFault>* faults) {
    if (auto it = templates_.find(name); it != templates_.end()) {
        if (auto f = templateFaults_.find(name); f != templateFaults_.end()) {
            if (faults) faults->insert(faults->end(), f->second.begin(), f->second.end());
            return nullptr;
        }
        return it->second.get();  // loaded, or loading further up this call chain
    }
    std::string file = dir_ + "/templates/" + std::string(name) + ".json";
    std::vector<DataFault> local;
    if (!safeAssetName(name)) {
        local.push_back({"", "", "bad template name \"" + std::string(name) + "\" (names are plain words joined by '/')"});
    } else if (std::string error; !isFile(file, error)) {
        local.push_back({"", "", error.empty() ? "no template \"" + std::string(name) + "\" (looked for templates/" + std::string(name) + ".json)"
                                               : "template \"" + std::string(name) + "\": templates/" + std::string(name) + ".json: " + error});
    }
    if (!local.empty()) {
        if (faults) faults->insert(faults->end(), local.begin(), local.end());
        return nullptr;  // not cached: the caller's message names the place of the reference
    }
    if (templateDepth_ >= kMaxTemplateDepth) {
        // Not cached: the same template is fine where the chain above it is shorter.
        if (faults)
            faults->push_back({"", "", "templates nested deeper than " + std::to_string(kMaxTemplateDepth) +
                                           " levels (a template copying or naming one that names another, and so on)"});
        return nullptr;
    }
    auto entry = std::make_unique<Template>();
    entry->name_ = std::string(name);
    entry->file_ = file;
    Template* t = entry.get();
    templates_.emplace(std::string(name), std::move(entry));

    auto json = parseFile(file, local);
    if (json) {
        World::BuildScope scope(prototypes_);
        Loader loader{*this, prototypes_, file, local};
        struct Deeper {
            int& depth;
            explicit Deeper(int& d) : depth(d) { ++depth; }
            ~Deeper() { --depth; }
            Deeper(const Deeper&) = delete;
            Deeper& operator=(const Deeper&) = delete;
        } deeper(templateDepth_);
        SceneObject* root = loader.build(*json, nullptr, "", 0);
        if (root && loader.finish()) {
            t->root_ = root->ref();
            t->objectCount_ = loader.objectCount;
        } else {
            loader.rollback();
        }
    }
    if (!t->root_) {
        if (local.empty()) local.push_back({file, "", "template could not be built"});
        templateFaults_[std::string(name)] = local;
        if (faults) faults->insert(faults->end(), local.begin(), local.end());
        return nullptr;
    }
    return t;
}

// The name is copied first because the picture is moved from in the same statement that uses the
// name as key. Adding a name again replaces the stored picture, so pointers handed out for it
// earlier must not be used afterwards.
void Assets::addPicture(Picture p) {
    std::string name = p.name;
    pictures_[name] = std::make_unique<Picture>(std::move(p));
}

// Follows the same rules as addPicture: the name is copied before the move, and an existing clip
// of that name is replaced.
void Assets::addClip(SoundClip c) {
    std::string name = c.name;
    clips_[name] = std::make_unique<SoundClip>(std::move(c));
}

namespace {
// Puts four bytes together with the highest first: 00 00 01 00 gives 256. The cast before the
// shift keeps a top byte of 128 or more from overflowing a signed int.
uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// The same with the lowest byte first: 44 AC 00 00 gives 44100.
uint32_t le32(const unsigned char* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// Reads a PNG's size from its header; false when the file is not a PNG.
bool pngSize(const std::string& file, int& w, int& h) {
    std::ifstream in(file, std::ios::binary);
    unsigned char head[24];
    // The first 24 bytes are enough: the signature, the first chunk's length and type, then width
    // and height. No pixel data is read or checked here.
    if (!in.read(reinterpret_cast<char*>(head), 24)) return false;
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(head, sig, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return false;
    w = static_cast<int>(be32(head + 16));
    h = static_cast<int>(be32(head + 20));
    // A size too large for an int turns negative in the cast and is refused together with zero;
    // the upper limit is 16384 pixels each way.
    return w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

// Reads a WAV file's length in seconds from its chunks; negative when it is not a WAV file.
float wavLength(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char riff[12];
    if (!in.read(reinterpret_cast<char*>(riff), 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return -1;
    uint32_t byteRate = 0;
    // The bound of 64 chunks ends the search even in a file whose chunk sizes lead nowhere.
    for (int guard = 0; guard < 64; ++guard) {
        unsigned char chunk[8];
        if (!in.read(reinterpret_cast<char*>(chunk), 8)) return -1;
        uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || !in.read(reinterpret_cast<char*>(fmt), 16)) return -1;
            byteRate = le32(fmt + 8);
            // Goes past what is left of the chunk. Chunks start on even offsets, so an odd size is
            // followed by one filler byte: a size of 18 skips 2 more bytes, a size of 19 skips 4.
            in.seekg(size - 16 + (size & 1), std::ios::cur);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The length is data bytes divided by bytes per second: 352800 bytes at 176400 per
            // second give 2 seconds. A data chunk that comes before any format chunk leaves the
            // rate at 0 and counts as a failure. The size is taken from the chunk header, not from
            // the bytes present.
            return byteRate > 0 ? static_cast<float>(size) / static_cast<float>(byteRate) : -1;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return -1;
}
} // namespace

// Returns the stored picture or reads its size from the PNG header on first use; nullptr for a bad
// name or an unusable file. A failure is not remembered, so each further request looks at the disk
// again.
const Picture* Assets::picture(std::string_view name) {
    if (auto it = pictures_.find(name); it != pictures_.end()) return it->second.get();
    if (!safeAssetName(name)) return nullptr;
    std::string file = dir_ + "/pictures/" + std::string(name) + ".png";
    int w = 0, h = 0;
    if (!pngSize(file, w, h)) return nullptr;
    addPicture({std::string(name), file, w, h});
    return pictures_.find(name)->second.get();
}

// Works as picture() does, with the length read from the WAV chunks. A length of 0 is accepted,
// because a negative value is the sign of failure.
const SoundClip* Assets::clip(std::string_view name) {
    if (auto it = clips_.find(name); it != clips_.end()) return it->second.get();
    if (!safeAssetName(name)) return nullptr;
    std::string file = dir_ + "/sounds/" + std::string(name) + ".wav";
    float length = wavLength(file);
    if (length < 0) return nullptr;
    addClip({std::string(name), file, length});
    return clips_.find(name)->second.get();
}

bool Assets::sceneExists(std::string_view name) const {
    std::string error;
    return safeAssetName(name) && isFile(dir_ + "/scenes/" + std::string(name) + ".json", error);
}

namespace {
// The keys allowed at the top of a scene file. "description" is accepted for the reader of the
// file and is not used in building.
constexpr std::string_view kSceneKeys[] = {"objects", "description"};
}

std::vector<DataFault> Assets::checkScene(std::string_view name, SceneLayout layout) {
    World scratch;
    return buildScene(name, scratch, false, layout, false);
}

std::vector<DataFault> Assets::checkScene(std::string_view name) {
    std::vector<DataFault> faults = checkScene(name, SceneLayout::Desktop);
    for (auto& f : checkScene(name, SceneLayout::Touch))
        if (std::none_of(faults.begin(), faults.end(), [&](const DataFault& g) { return g.text() == f.text(); }))
            faults.push_back({f.file, f.path, f.message + " (in the touch layout)"});
    // As a game builds it: both layouts at once. What only this finds is a reference that
    // names objects of each layout at one place, which no one reference can follow; a place
    // already faulted in one layout is not reported again.
    World scratch;
    for (auto& f : buildScene(name, scratch, false, SceneLayout::Desktop, true))
        if (std::none_of(faults.begin(), faults.end(), [&](const DataFault& g) { return g.file == f.file && g.path == f.path; }))
            faults.push_back({f.file, f.path, f.message + " (with both layouts)"});
    return faults;
}

std::vector<DataFault> Assets::loadScene(std::string_view name, World& world, SceneLayout layout) {
    return buildScene(name, world, true, layout, true);
}

std::vector<DataFault> Assets::loadScene(std::string_view name, World& world, SceneLayout layout,
                                         const std::function<void()>& beforeCreation) {
    return buildScene(name, world, true, layout, true, &beforeCreation);
}

std::vector<DataFault> Assets::buildScene(std::string_view name, World& world, bool runCreationSteps, SceneLayout layout,
                                          bool allLayouts, const std::function<void()>* beforeCreation) {
    std::vector<DataFault> faults;
    std::string file = dir_ + "/scenes/" + std::string(name) + ".json";
    if (!safeAssetName(name) || name == "build") {
        faults.push_back({dir_ + "/scenes", "", "bad scene name \"" + std::string(name) + "\""});
        return faults;
    }
    if (std::string error; !isFile(file, error)) {
        faults.push_back({file, "", error.empty() ? "no scene \"" + std::string(name) + "\"" : error});
        return faults;
    }
    auto json = parseFile(file, faults);
    if (!json) return faults;
    if (!json->is_object()) {
        faults.push_back({file, "", "expected a scene object with \"objects\", got " + describeJson(*json)});
        return faults;
    }
    for (auto it = json->begin(); it != json->end(); ++it)
        if (std::find(std::begin(kSceneKeys), std::end(kSceneKeys), it.key()) == std::end(kSceneKeys))
            faults.push_back({file, jsonPointer("", it.key()), "unknown key \"" + it.key() + "\" (a scene has objects, description)"});
    auto objects = json->find("objects");
    if (objects == json->end() || !objects->is_array()) {
        faults.push_back({file, "/objects", "a scene needs a list of \"objects\""});
        return faults;
    }
    std::vector<SceneObject*> roots;
    {
        World::BuildScope scope(world);
        Loader loader{*this, world, file, faults, layout};
        loader.allLayouts = allLayouts;
        // The objects come on or stay off by the layout the world runs.
        if (allLayouts) world.setLayout(layout);
        for (size_t i = 0; i < objects->size() && !loader.tooMany; ++i) loader.build((*objects)[i], nullptr, jsonPointer("/objects", i), 0);
        if (!loader.finish()) {
            loader.rollback();
            return faults;
        }
        roots = loader.roots;
    }
    if (!runCreationSteps) return faults;
    if (beforeCreation && *beforeCreation) (*beforeCreation)();
    // Every object exists; now their creation steps, in file order.
    std::vector<Ref<SceneObject>> refs;
    for (auto* r : roots) refs.push_back(r->ref());
    for (auto& r : refs)
        if (SceneObject* o = r.get()) world.awakeTree(*o);
    return faults;
}

bool Assets::isFile(const std::string& file, std::string& error) {
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (ec && st.type() != fs::file_type::not_found) {
        error = "cannot look at it: " + ec.message();
        return false;
    }
    return st.type() == fs::file_type::regular;
}

namespace {
// Every call that can fail takes an error code: the throwing forms ended a whole check (and the
// game) at the first link loop or folder without permission.
void listInto(const fs::path& root, const fs::path& folder, std::string_view extension, bool recursive,
              std::vector<std::string>& out, std::vector<DataFault>* faults) {
    auto fault = [&](const fs::path& p, const std::error_code& ec) {
        if (faults) faults->push_back({p.string(), "", "cannot read it: " + ec.message()});
    };
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fault(folder, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fault(folder, ec);
        const fs::path& p = it->path();
        const fs::file_status own = it->symlink_status(ec);
        if (ec) {
            fault(p, ec);
            continue;
        }
        const fs::file_status st = fs::is_symlink(own) ? it->status(ec) : own;
        if (ec && st.type() != fs::file_type::not_found) {
            fault(p, ec);
            continue;
        }
        if (fs::is_directory(st)) {
            if (recursive && !fs::is_symlink(own)) listInto(root, p, extension, recursive, out, faults);
            continue;
        }
        const std::string name = p.filename().string();
        if (!fs::is_regular_file(st) || name.size() <= extension.size() || !name.ends_with(extension)) continue;
        std::string rel = p.lexically_relative(root).generic_string();
        rel.resize(rel.size() - extension.size());
        out.push_back(std::move(rel));
    }
    if (ec) fault(folder, ec);
}
} // namespace

std::vector<std::string> Assets::listFiles(const std::string& dir, std::string_view extension, bool recursive,
                                           std::vector<DataFault>* faults) {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    if (st.type() == fs::file_type::not_found) return out;
    if (ec) {
        if (faults) faults->push_back({dir, "", "cannot read it: " + ec.message()});
        return out;
    }
    if (!fs::is_directory(st)) return out;
    listInto(dir, dir, extension, recursive, out, faults);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Assets::sceneNames() const {
    auto names = listFiles(dir_ + "/scenes", ".json", false);
    names.erase(std::remove(names.begin(), names.end(), "build"), names.end());
    return names;
}

std::vector<std::string> Assets::templateNames() const { return listFiles(dir_ + "/templates", ".json", true); }

const std::vector<std::string>& Assets::buildList() {
    if (buildList_) return *buildList_;
    buildList_.emplace();
    std::string file = dir_ + "/scenes/build.json";
    std::vector<DataFault> faults;
    std::string error;
    if (isFile(file, error)) {
        auto json = parseFile(file, faults);
        if (json && json->is_object() && json->contains("scenes") && (*json)["scenes"].is_array()) {
            for (auto& s : (*json)["scenes"])
                if (s.is_string()) buildList_->push_back(s.get<std::string>());
        }
    } else {
        *buildList_ = sceneNames();
    }
    return *buildList_;
}

std::vector<DataFault> Assets::checkAll() {
    std::vector<DataFault> faults;
    // A folder without scenes (a mistyped path, an empty folder) holds no game: nothing passes.
    std::error_code ec;
    if (!fs::is_directory(dir_, ec)) faults.push_back({dir_, "", "no asset folder here"});
    else if (sceneNames().empty()) faults.push_back({dir_ + "/scenes", "", "no scene: an asset folder needs at least one scenes/NAME.json"});
    // What cannot be listed is a fault of its path; everything else is still checked.
    listFiles(dir_ + "/scenes", ".json", false, &faults);
    listFiles(dir_ + "/templates", ".json", true, &faults);
    // A fault reached through several files is reported once (a set: a folder of many faulty
    // files must not cost the square of their faults).
    std::unordered_set<std::string> seen;
    auto addNew = [&](const DataFault& f) {
        if (seen.insert(f.text()).second) faults.push_back(f);
    };
    for (auto& f : faults) seen.insert(f.text());
    for (auto& name : templateNames()) {
        std::vector<DataFault> local;
        templateNamed(name, &local);
        for (auto& f : local) addNew(f);
    }
    for (auto& name : sceneNames())
        for (auto& f : checkScene(name)) addNew(f);
    std::string buildFile = dir_ + "/scenes/build.json";
    std::string buildError;
    const bool hasBuildList = isFile(buildFile, buildError);
    if (!buildError.empty()) faults.push_back({buildFile, "", buildError});
    if (hasBuildList) {
        auto json = parseFile(buildFile, faults);
        if (json) {
            if (!json->is_object() || !json->contains("scenes") || !(*json)["scenes"].is_array()) {
                faults.push_back({buildFile, "/scenes", "expected a list of scene names"});
            } else {
                auto& list = (*json)["scenes"];
                for (size_t i = 0; i < list.size(); ++i) {
                    if (!list[i].is_string()) faults.push_back({buildFile, jsonPointer("/scenes", i), "expected a scene name"});
                    else if (!sceneExists(list[i].get<std::string>()))
                        faults.push_back({buildFile, jsonPointer("/scenes", i), "no scene \"" + list[i].get<std::string>() + "\""});
                }
            }
        }
    }
    return faults;
}

} // namespace cb