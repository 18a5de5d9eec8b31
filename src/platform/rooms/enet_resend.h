#pragma once
// Resends that keep trying at a steady pace, for the room service's own code that drives ENet (the
// room client and the room server); no part of what the game sees. ENet stays inside the .cpp.
//
// ENet doubles a reliable command's resend timeout at every loss without a bound, and counts a
// peer as gone once no acknowledgement has come for the peer timeout. On a link that loses a fifth
// of its datagrams four or five losses of one command in a row happen now and then: the resends
// are then seconds apart, the peer timeout runs out between two of them, and a link that works is
// dropped, with the reliable messages in flight on it. Holding the timeout near the measured round
// trip, and well inside the peer timeout, keeps the resends coming, so only a link that stays
// silent for the whole peer timeout is dropped.

struct _ENetPeer;  // ENet's peer (ENetPeer)

namespace cb::rooms {

// Brings every reliable command the peer has in flight to a steady resend pace (ENet has just
// doubled some of them), and the peer's next check of them with it. To be called after every
// service of the host that owns the peer.
void keepResendsSteady(_ENetPeer& peer);

} // namespace cb::rooms
