#pragma once
// A small look at the room service from the game: `RoomsDemo` connects, joins a random room or
// creates one for two, makes its probe over the network, greets the other player with a remote
// call and streams a counter on its probe; it logs what crosses over (the other's nickname, the
// greeting, the streamed values) and quits once it has seen all three and given its own a moment
// to arrive. A headless run paces its frames to real time so the network has time to answer.

#include "platform/core/game.h"
#include "platform/rooms/rooms.h"

namespace cb::demo {

class RoomsDemo : public RoomListener {
public:
    static constexpr const char* kKind = "RoomsDemo";
    static void describe(Describer<RoomsDemo>& d);

    std::string gameVersion = "1";
    std::string probe = "rooms_probe";  // template made over the network
    float giveUpSeconds = 30;           // real seconds before it quits without having seen it all
    float lingerSeconds = 2;            // real seconds it stays after seeing it all
    int32_t paceMicros = 2000;          // real time each headless frame takes at least

    void start() override;
    void update() override;
    void onConnectedToRooms() override;
    void onDisconnectedFromRooms(const std::string& cause) override;
    void onRandomJoinFailed() override;
    void onJoinedRoom() override;
    void onPlayerEntered(const RoomPlayer& player) override;

    // Called by the probes.
    void greeted(int sender, const std::string& text);
    void streamed(int owner, int32_t value);

private:
    void greet();
    void finishIfDone();
    double started_ = 0;
    double doneAt_ = 0;
    bool sawNickname_ = false, sawGreeting_ = false, sawStream_ = false, greeted_ = false;
    Ref<SceneObject> mine_;
};

// The networked probe: a counter streamed by its owner and the "Greet" remote call.
class RoomsProbe : public Component, public Streamed {
public:
    static constexpr const char* kKind = "RoomsProbe";
    static void describe(Describer<RoomsProbe>& d);

    int32_t counter = 0;  // read-only: the owner counts its streamed packets

    void serialize(StateStream& stream) override;
    void Greet(std::string text);
};

void registerRoomsDemoKinds();

} // namespace cb::demo
