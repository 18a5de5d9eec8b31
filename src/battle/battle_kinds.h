#pragma once
// The component kinds both battles share; each battle's own registration calls this first.

namespace cb {

void registerBattleKinds();

} // namespace cb
