// castle-navbake: writes each scene's prebuilt navigation tile next to the scene.
//
//   castle-navbake [--check] [ASSET_DIR]
//
// Every scene of the asset folder (the game's own by default) with walkable ground is loaded in a
// headless game, which builds its navigation mesh, and the mesh goes to scenes/NAME.navmesh with
// a hash of what the build read (ground, obstacles, settings). A scene load takes that tile while
// the hash matches. Run it after changing a scene (tools/make_battle_assets.py regenerates scene1);
// the bake-navigation build target runs it on assets/. With --check nothing is written: a missing
// or out-of-date tile is named and the exit status is 1.

#include "app/navigation_bake.h"

#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    bool check = false;
    std::string dir = CASTLE_ASSET_DIR_DEFAULT;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--check")) check = true;
        else if (argv[i][0] == '-') {
            std::cerr << "usage: castle-navbake [--check] [ASSET_DIR]\n";
            return 2;
        } else dir = argv[i];
    }
    auto faults = cb::prebuiltNavigation(dir, !check, &std::cout);
    for (auto& f : faults) std::cerr << f.text() << '\n';
    if (check) std::cout << (faults.empty() ? "every prebuilt navigation tile is up to date\n" : "");
    return faults.empty() ? 0 : 1;
}
