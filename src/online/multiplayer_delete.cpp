/*
 * Starts one timed sequence per object; when the wait ends, the device that is master at that
 * moment destroys the object through the room, and others do nothing.
 */
#include "online/multiplayer_delete.h"

#include "platform/core/reflection.h"
#include "platform/rooms/rooms.h"

namespace cb {

void MultiplayerDelete::describe(Describer<MultiplayerDelete>& d) {
    d.field("lifetime", &MultiplayerDelete::lifetime, "seconds before the master removes it everywhere");
}

void MultiplayerDelete::start() { startSequence(removal()); }

Sequence MultiplayerDelete::removal() {
    co_await wait(lifetime);
    Rooms* rooms = Rooms::of(game());
    if (rooms && rooms->isMasterClient()) rooms->destroy(object());
}

} // namespace cb
