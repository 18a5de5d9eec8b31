#include "app/navigation_bake.h"

#include "app/game_kinds.h"
#include "platform/engine.h"
#include "platform/core/game.h"
#include "platform/world/navigation.h"

namespace cb {

std::vector<DataFault> prebuiltNavigation(const std::string& assetDir, bool write, std::ostream* progress) {
    registerGameKinds();
    std::vector<DataFault> faults;
    std::vector<std::string> scenes;
    {
        Assets listing(assetDir);
        scenes = listing.sceneNames();
    }
    for (const std::string& name : scenes) {
        Game::Options o;
        o.assetDir = assetDir;
        o.prefsPath = ":memory:";
        o.quietLog = true;
        auto game = makeGame(o);
        const std::string sceneFile = assetDir + "/scenes/" + name + ".json";
        if (!game->scenes().loadNow(name)) {
            faults.push_back({sceneFile, "", "cannot be loaded, so its navigation tile cannot be checked"});
            continue;
        }
        Game::Scope scope(*game);
        Navigation* nav = navigationOf(*game);
        if (!nav) continue;
        const Navigation::Prebuilt state = nav->prebuiltState();
        if (state == Navigation::Prebuilt::NoGround) continue;
        const std::string tile = nav->prebuiltFile();
        if (write) {
            if (!nav->hasMesh()) {
                faults.push_back({sceneFile, "", "its navigation mesh could not be built, so no tile was written"});
                continue;
            }
            std::string error;
            if (!nav->writePrebuilt(error)) {
                faults.push_back({tile, "", error});
                continue;
            }
            if (progress)
                *progress << tile << ": " << nav->polygonCount() << " polygons"
                          << (state == Navigation::Prebuilt::Current ? " (was up to date)" : " (written)") << '\n';
        } else if (state == Navigation::Prebuilt::Stale) {
            faults.push_back({tile, "",
                              "the prebuilt navigation tile is out of date (the scene's ground, obstacles or navigation "
                              "settings changed); run castle-navbake"});
        } else if (state == Navigation::Prebuilt::Missing) {
            faults.push_back({tile, "", "the scene has walkable ground but no prebuilt navigation tile; run castle-navbake"});
        }
    }
    return faults;
}

} // namespace cb
