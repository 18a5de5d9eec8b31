// The client side's view of both castle totals. The master streams its exact totals three times
// a second; between packets the client lets them fall at the rate measured between the last two,
// but for at most about one packet interval past the last packet and never further than they fell
// between those two (a stall, lost packets or two packets read in quick succession do not make
// them run on); past that interval with no packet they return to the last streamed totals, and
// every packet sets a pace at which the shown totals close
// whatever gap remains to the streamed ones within a quarter of a second (a stall, a late or a lost
// packet leaves no lasting drift). The shown totals never leave 0 to the start strength.

#include "online/castle_multiplayer.h"

#include <algorithm>
#include <cmath>

namespace cb {

namespace {

// Where a total should stand now: the last streamed value, lowered at the measured rate for the
// time since that packet (bounded), by no more than it fell before, within 0 to the start.
float expected(float last, float speed, float since, float fell, float start) {
    const float drop = std::min(std::max(speed, 0.0f) * since, std::max(fell, 0.0f));
    return std::clamp(last - drop, 0.0f, std::max(start, 0.0f));
}

} // namespace

void CastleMultiplayer::planHealing(float fellMaster, float fellClient) {
    // Called right after a packet: the gap to close is the one between what shows and the packet.
    fellMaster_ = fellMaster;
    fellClient_ = fellClient;
    healSpeedMaster_ = std::abs(lastMasterCastleStrength - masterCastleStrength) / kStrengthHealSeconds;
    healSpeedClient_ = std::abs(lastClientCastleStrength - clientCastleStrength) / kStrengthHealSeconds;
}

void CastleMultiplayer::showStreamedStrengths(float dt) {
    if (lastSerializeTime == 0) return;  // nothing streamed yet
    const float now = static_cast<float>(game().clock().time());
    // The fall is foreseen up to the look-ahead, the time by which the next packet is due. A
    // packet that does not come (lost, or the master stalled) confirms nothing: the shown totals
    // go back to the last streamed ones instead of staying below them until some packet comes.
    const float since = std::max(now - lastSerializeTime, 0.0f);
    const float ahead = since <= kStrengthLookAhead ? since : 0.0f;
    auto follow = [&](float& shown, float last, float speed, float fell, float heal, float start) {
        const float target = expected(last, speed, ahead, fell, start);
        const float step = (std::max(speed, 0.0f) + heal) * dt;
        const float gap = target - shown;
        shown = std::abs(gap) <= step ? target : shown + std::copysign(step, gap);
        shown = std::clamp(shown, 0.0f, std::max(start, 0.0f));
    };
    follow(masterCastleStrength, lastMasterCastleStrength, strengthbarSpeedMaster, fellMaster_, healSpeedMaster_,
           masterCastleStrengthStart);
    follow(clientCastleStrength, lastClientCastleStrength, strengthbarSpeedClient, fellClient_, healSpeedClient_,
           clientCastleStrengthStart);
}

} // namespace cb
