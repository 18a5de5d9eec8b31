#pragma once
// The scenes' prebuilt navigation tiles: checked by --check-assets and written by castle-navbake.

#include "platform/core/field_types.h"

#include <ostream>
#include <string>
#include <vector>

namespace cb {

// Loads every scene of the asset folder in a headless game and looks at its prebuilt navigation
// tile (scenes/NAME.navmesh). With `write` the tile of every scene with walkable ground is
// written afresh (a line per scene to `progress`); otherwise a missing or out-of-date tile is a
// fault. Scenes that fail to load are faults either way (their own check names the cause).
std::vector<DataFault> prebuiltNavigation(const std::string& assetDir, bool write, std::ostream* progress = nullptr);

} // namespace cb
