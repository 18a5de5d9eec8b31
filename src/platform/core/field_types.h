#pragma once
// What described fields hold besides numbers and texts: handles to a game's assets (templates,
// pictures, sound clips) and the names of enumerations; and the fault record of a data file.
// Light on purpose: component headers hold these as fields without pulling in the readers
// (reflection.h).

#include "platform/core/scene.h"

#include <span>
#include <string>

namespace cb {

class Assets;
class Template;

// ---------------------------------------------------------------------------------------------
// Asset handles. Assets live as long as their game; a handle is a plain pointer plus nothing.

struct Picture {
    std::string name;
    std::string file;  // empty for pictures the engine makes itself
    int width = 0, height = 0;
};

struct SoundClip {
    std::string name;
    std::string file;
    float lengthSeconds = 0;
};

template <class A>
class AssetRef {
public:
    AssetRef() = default;
    explicit AssetRef(const A* a) : asset_(a) {}
    const A* get() const { return asset_; }
    const A* operator->() const { return asset_; }
    explicit operator bool() const { return asset_ != nullptr; }
    bool operator==(const AssetRef&) const = default;

private:
    const A* asset_ = nullptr;
};

using TemplateRef = AssetRef<Template>;
using PictureRef = AssetRef<Picture>;
using ClipRef = AssetRef<SoundClip>;

// A template: an object tree kept in its game's template store, copied by instantiate.
class Template {
public:
    const std::string& name() const { return name_; }
    const std::string& file() const { return file_; }
    // The prototype's root; nullptr while loading or when the file is faulty.
    SceneObject* root() const { return root_.get(); }
    // Objects one copy makes: the prototype's whole tree, copies of other templates included.
    size_t objectCount() const { return objectCount_; }

private:
    friend class Assets;
    std::string name_;
    std::string file_;
    Ref<SceneObject> root_;
    size_t objectCount_ = 0;
};

// One fault in a data file: the file, the JSON path inside it (RFC 6901 pointer) and what is wrong.
struct DataFault {
    std::string file;
    std::string path;
    std::string message;
    std::string text() const { return file + ": " + (path.empty() ? "/" : path) + ": " + message; }
};

// Enumerations list their names with an ADL function `enumNames(E)` returning a span of
// {value, "Name"} pairs.
template <class E> struct EnumName {
    E value;
    const char* name;
};

} // namespace cb
