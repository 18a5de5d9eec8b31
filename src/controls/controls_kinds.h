#pragma once
// Makes the component kinds of the battle camera and the interface aids known to the loader.

namespace cb {

void registerControlsKinds();

} // namespace cb
