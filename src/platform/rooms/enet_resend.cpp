#include "platform/rooms/enet_resend.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <algorithm>

namespace cb::rooms {

namespace {

// The longest wait between two sends of one reliable command: twice the peer's own timeout for a
// first resend (its round trip and four variances), never below 200 ms, and at most an eighth of
// the peer timeout or a second, whichever is less: a command is sent some eight times before the
// link counts as lost, however long the round trip (a copy may then leave before the last one's
// acknowledgement could be back; the receiver takes each command once).
enet_uint32 steadyResendMs(const ENetPeer& peer) {
    const enet_uint32 base = peer.roundTripTime + 4 * peer.roundTripTimeVariance;
    const enet_uint32 upper = std::max(enet_uint32{200}, std::min(enet_uint32{1000}, peer.timeoutMaximum / 8));
    return std::clamp<enet_uint32>(2 * base, 200, upper);
}

} // namespace

void keepResendsSteady(ENetPeer& peer) {
    // Connecting too: the connect and its answer are reliable commands of their own.
    if (peer.state == ENET_PEER_STATE_DISCONNECTED || peer.state == ENET_PEER_STATE_ZOMBIE) return;
    ENetList& sent = peer.sentReliableCommands;
    if (enet_list_empty(&sent)) return;
    const enet_uint32 cap = steadyResendMs(peer);
    for (ENetListIterator it = enet_list_begin(&sent); it != enet_list_end(&sent); it = enet_list_next(it)) {
        auto* command = reinterpret_cast<ENetOutgoingCommand*>(it);
        if (command->roundTripTimeout > cap) command->roundTripTimeout = cap;
    }
    const auto* front = reinterpret_cast<const ENetOutgoingCommand*>(enet_list_front(&sent));
    const enet_uint32 due = front->sentTime + front->roundTripTimeout;
    if (ENET_TIME_LESS(due, peer.nextTimeout)) peer.nextTimeout = due;
}

} // namespace cb::rooms
