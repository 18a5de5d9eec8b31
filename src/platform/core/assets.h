#pragma once
// The asset store: scenes, templates, pictures and clips of one game, loaded from assets/ and
// built from the components' descriptions (reflection.h), with every fault named by file and
// JSON path.

#include "platform/core/field_types.h"
#include "platform/core/scene.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cb {

using Json = nlohmann::json;

// Layouts (SceneLayout, scene.h): an object or a component of a scene file may be marked for one
// ("layout": "touch" or "desktop"). A game loads every scene with both layouts' objects and
// components, marked, and the world holds those of the layout that does not run inactive or
// disabled until the screen changes shape. A check builds each layout alone.
std::span<const EnumName<SceneLayout>> enumNames(SceneLayout);

class Assets {
public:
    explicit Assets(std::string assetDir);
    ~Assets();
    Assets(const Assets&) = delete;
    Assets& operator=(const Assets&) = delete;

    const std::string& dir() const { return dir_; }

    // A template by name ("soldier", "units/knight" for assets/templates/units/knight.json),
    // loaded on first use; nullptr with faults reported when absent or faulty.
    const Template* templateNamed(std::string_view name, std::vector<DataFault>* faults = nullptr);
    const Picture* picture(std::string_view name);
    const SoundClip* clip(std::string_view name);
    // Pictures and clips that the engine or a tool provides without a file.
    void addPicture(Picture p);
    void addClip(SoundClip c);

    // Builds a scene file's objects into `world` and runs their creation steps, with those of
    // both layouts marked; `layout` is the one that runs (the world's). On a fault nothing of
    // the file stays in the world and the faults are returned.
    std::vector<DataFault> loadScene(std::string_view name, World& world, SceneLayout layout = SceneLayout::Desktop);
    // The same, for a scene change: the file's objects are built beside what the world holds,
    // then `beforeCreation` runs (it takes the old scene away) and the creation steps follow. On a
    // fault the world is left as it was and `beforeCreation` does not run, so the file is read
    // and built once rather than checked in a scratch world first.
    std::vector<DataFault> loadScene(std::string_view name, World& world, SceneLayout layout,
                                     const std::function<void()>& beforeCreation);
    // Checks a scene without touching any live world: in one layout, or in both (a reference
    // from an object of both layouts to an object of one dangles in the other), which also
    // builds it as a game loads it, both layouts together.
    std::vector<DataFault> checkScene(std::string_view name, SceneLayout layout);
    std::vector<DataFault> checkScene(std::string_view name);
    bool sceneExists(std::string_view name) const;

    // Every scene and template under the asset folder, checked; the faults of all of them.
    std::vector<DataFault> checkAll();
    std::vector<std::string> sceneNames() const;
    std::vector<std::string> templateNames() const;

    // The build list: scene names in order (assets/scenes/build.json).
    const std::vector<std::string>& buildList();

    // The files under `dir` (and its subfolders when `recursive`; linked folders are not entered)
    // whose names end in `extension`, as paths relative to `dir` without it, sorted. What cannot
    // be read or looked at (a folder without permission, a link that loops) is a fault of its
    // path in `faults` when given; the rest is still listed. A missing `dir` lists nothing.
    static std::vector<std::string> listFiles(const std::string& dir, std::string_view extension, bool recursive,
                                              std::vector<DataFault>* faults = nullptr);
    // True when `file` is a regular file (links followed). False with `error` set when looking at
    // it failed for another reason than its absence (a link loop, a folder without permission).
    static bool isFile(const std::string& file, std::string& error);

    // Parses a data file with the limits every file gets (size, nesting, duplicate keys).
    static std::optional<Json> parseFile(const std::string& file, std::vector<DataFault>& faults);
    static std::optional<Json> parseText(const std::string& text, const std::string& file, std::vector<DataFault>& faults);

    // Limits that keep hostile files from taking the game down.
    static constexpr size_t kMaxFileBytes = 32u << 20;
    static constexpr int kMaxJsonDepth = 256;
    static constexpr int kMaxObjectDepth = 64;
    static constexpr size_t kMaxJsonValues = 1000000;  // every number, text, list and object counts
    // Objects one file builds, every template copy it makes included.
    static constexpr size_t kMaxObjectsPerFile = 200000;
    // Templates loading templates (copies or references): deeper chains are refused, so a chain
    // of any length costs a bounded stack.
    static constexpr int kMaxTemplateDepth = 16;

private:
    struct Loader;
    std::vector<DataFault> buildScene(std::string_view name, World& world, bool runCreationSteps, SceneLayout layout,
                                      bool allLayouts, const std::function<void()>* beforeCreation = nullptr);
    std::string dir_;
    World prototypes_;
    std::map<std::string, std::unique_ptr<Template>, std::less<>> templates_;
    std::map<std::string, std::vector<DataFault>, std::less<>> templateFaults_;
    std::map<std::string, std::unique_ptr<Picture>, std::less<>> pictures_;
    std::map<std::string, std::unique_ptr<SoundClip>, std::less<>> clips_;
    std::optional<std::vector<std::string>> buildList_;
    int templateDepth_ = 0;  // templates being loaded further up the call chain
};

} // namespace cb
