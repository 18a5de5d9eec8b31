#pragma once

namespace cb {

// Registers the engine's, the campaign's and the online battle's component kinds and the online
// battle's remote calls (once per process).
void registerOnlineKinds();

} // namespace cb
