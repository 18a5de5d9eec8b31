#pragma once
// The online battle waits for a player whose connection is down. While the opponent's seat is
// away (its connection dropped and the room service keeps the seat) or this device's own link to
// the service is down, a running battle is held on this device: the clock stands still (units,
// gold ticks, bomb charge, battle time) and the castle controllers take no input and decide
// nothing. Both devices hold, since each sees one of the two: the one whose link is down sees its
// own link, the other sees the seat go away. When the seat is taken back / the link is up again
// the battle goes on where it stood.
//
// The notice (the HUD's reconnecting label) says "Opponent's connection lost - waiting (N s)",
// counting down the time the service keeps the seat, or "Connection lost - reconnecting..." for
// this device's own link. When the seat expires the remaining player gets the results panel: a
// victory, "The opponent left"; when this device's link is gone for good (the service itself went
// down, or the seat was not kept), the panel says "NO RESULT": neither device declares a winner
// for a lost connection. Nothing is stored either way.
//
// Relies on: a GameUI and an InitializeGame in the battle scene; optionally a text object for the
// reason on the results panel.

#include "platform/core/game.h"
#include "platform/rooms/rooms.h"

#include <string>

namespace cb {

class CastleMultiplayer;

class BattleHold : public RoomListener {
public:
    static constexpr const char* kKind = "BattleHold";
    static void describe(Describer<BattleHold>& d);

    // The notice while the opponent is away: N is the seat's time left in whole seconds.
    static constexpr const char* kWaitingPrefix = "Opponent's connection lost - waiting (";
    static constexpr const char* kWaitingSuffix = " s)";
    static constexpr const char* kReconnecting = "Connection lost - reconnecting...";
    // End reasons (the record's endReason) and the results panel's texts for them.
    static constexpr const char* kOpponentLeft = "the opponent left";
    static constexpr const char* kConnectionLost = "the connection to the room service was lost";
    static constexpr const char* kOpponentLeftText = "The opponent left";
    static constexpr const char* kConnectionLostText = "The connection to the room service was lost";
    static constexpr const char* kNoResultTitle = "NO RESULT";

    // What this device saw of the last battle's holds and how it ended (outlives the castles).
    struct Record {
        static constexpr const char* kOwner = "BattleHold";
        static void describe(Describer<Record>& d);
        bool holding = false;
        std::string endReason;  // empty for an end decided by the castles
        bool opponentLeft = false;
        int32_t holds = 0;       // times the battle was held
        float heldSeconds = 0;   // real seconds it stood held, all holds together
    };
    static Record& record(Game& game) { return game.classWide().get<Record>(); }
    // The battle stands still on this device (the castle controllers skip their frame).
    static bool holding(Game& game) { return record(game).holding; }
    // The notice text for a seat kept `seconds` longer.
    static std::string waitingText(double seconds);

    // Configuration: the results panel's reason text (optional).
    Ref<SceneObject> reasonLabel;

    void start() override;
    void update() override;
    void onDestroy() override;
    void onConnectionInterrupted() override;
    void onConnectionResumed() override;
    void onPlayerConnectionChanged(const RoomPlayer& player) override;

    // Hooks of InitializeGame, called before it leaves the room / goes to the menu.
    // The opponent left the room: when its seat expired (it was away), the battle ends here with
    // this device's victory and the reason "the opponent left".
    void opponentLeft(const RoomPlayer& player);
    // This device is out of the room: when its link had gone down, the battle ends without a result.
    void leftRoom();

private:
    // Holds or lets go by the state of the links and seats now, and sets the notice.
    void refresh();
    bool battleRunning() const;
    void setHeld(bool on);
    void endWith(const char* reason, const char* text, bool victory);

    bool linkDown_ = false;  // this device's link was down at the last frame
    float clockScale_ = 1;   // the scale before the hold
};

} // namespace cb
