#include "app/navigation_bake.h"

#include "app/game_kinds.h"
#include "common/pref_keys.h"
#include "platform/engine.h"
#include "platform/core/game.h"
#include "platform/world/navigation.h"

#include <fstream>
#include <iterator>

namespace cb {

namespace {
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stored values a scene's ground can depend on, one set per ground the tiles must cover: the
// battle scene stands a different castle set (navigation obstacles) for each campaign level, and
// a store without a level or with an unreadable one gets the first level's. Levels past the
// campaign's 34 follow the level table's rules, so its whole range is covered.
const std::vector<std::vector<std::pair<std::string, std::string>>>& groundVariants() {
    static const auto variants = [] {
        std::vector<std::vector<std::pair<std::string, std::string>>> v;
        v.push_back({});
        for (int level = 0; level <= 61; ++level) v.push_back({{std::string(keys::kCurrentLevel), std::to_string(level)}});
        return v;
    }();
    return variants;
}
} // namespace

std::vector<DataFault> prebuiltNavigation(const std::string& assetDir, bool write, std::ostream* progress) {
    registerGameKinds();
    std::vector<DataFault> faults;
    std::vector<std::string> scenes;
    {
        Assets listing(assetDir);
        scenes = listing.sceneNames();
    }
    for (const std::string& name : scenes) {
        const std::string sceneFile = assetDir + "/scenes/" + name + ".json";
        std::string tile;
        int polygons = 0;
        // What the tile file held before this run, to tell whether the bake changed it.
        const std::string before = fileText(assetDir + "/scenes/" + name + Navigation::kPrebuiltExtension);
        bool stale = false, missing = false, failed = false;
        for (size_t v = 0; v < groundVariants().size() && !failed; ++v) {
            Game::Options o;
            o.assetDir = assetDir;
            o.prefsPath = ":memory:";
            o.quietLog = true;
            auto game = makeGame(o);
            for (const auto& [key, value] : groundVariants()[v]) game->prefs().setString(key, value);
            if (!game->scenes().loadNow(name)) {
                faults.push_back({sceneFile, "", "cannot be loaded, so its navigation tile cannot be checked"});
                failed = true;
                break;
            }
            Game::Scope scope(*game);
            Navigation* nav = navigationOf(*game);
            if (!nav) break;
            const Navigation::Prebuilt state = nav->prebuiltState();
            // No walkable ground, or a ground always built at the load: no tile to keep.
            if (state == Navigation::Prebuilt::NoGround || state == Navigation::Prebuilt::NotWanted) break;
            tile = nav->prebuiltFile();
            polygons = nav->polygonCount();
            if (write) {
                if (!nav->hasMesh()) {
                    faults.push_back({sceneFile, "", "its navigation mesh could not be built, so no tile was written"});
                    failed = true;
                    break;
                }
                std::string error;
                const auto mode = v == 0 ? Navigation::PrebuiltWrite::Replace : Navigation::PrebuiltWrite::Add;
                if (!nav->bakeTile(error, mode)) {
                    faults.push_back({tile, "", error});
                    failed = true;
                    break;
                }
            } else if (state == Navigation::Prebuilt::Stale) {
                stale = true;
            } else if (state == Navigation::Prebuilt::Missing) {
                missing = true;
            }
        }
        if (tile.empty() || failed) continue;
        if (write && progress) {
            const std::string now = fileText(tile);
            *progress << tile << ": " << polygons << " polygons in the first ground"
                      << (now == before ? " (was up to date)" : " (written)") << '\n';
        }
        if (missing) {
            faults.push_back({tile, "", "the scene has walkable ground but no prebuilt navigation tile; run castle-navbake"});
        } else if (stale) {
            faults.push_back({tile, "",
                              "the prebuilt navigation tile is out of date (the scene's ground, obstacles or navigation "
                              "settings changed); run castle-navbake"});
        }
    }
    return faults;
}

} // namespace cb
