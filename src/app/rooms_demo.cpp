/*
 * Runs as a chain of room callbacks: connecting leads to a random join, a failed join to a new
 * room, and joining to the probe and the greeting. What arrives from the other player comes in
 * through RoomsProbe, which finds the RoomsDemo in its world and reports to it. Three flags record
 * the nickname, greeting and stream; once all are set, doneAt_ holds the moment, and update()
 * quits after the linger time. All waiting is measured in real seconds.
 */
#include "app/rooms_demo.h"

#include "common/pref_keys.h"
#include "platform/core/reflection.h"

#include <chrono>
#include <thread>

namespace cb::demo {

namespace {
// A steady clock is not moved by changes to the system time. Its values mean something only as
// differences.
double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
void say(const std::string& line) { Game::current().log().line("rooms demo: " + line); }
} // namespace

void RoomsDemo::describe(Describer<RoomsDemo>& d) {
    d.field("gameVersion", &RoomsDemo::gameVersion, "game version handed to the room service")
        .field("probe", &RoomsDemo::probe, "template made over the network (its resource name)")
        .field("giveUpSeconds", &RoomsDemo::giveUpSeconds, "real seconds before quitting without having seen everything")
        .field("lingerSeconds", &RoomsDemo::lingerSeconds, "real seconds to stay once everything has been seen")
        .field("paceMicros", &RoomsDemo::paceMicros, "real microseconds each frame takes at least");
}

void RoomsDemo::start() {
    // Set before the early return below, so a game without a room service still quits through the
    // give-up limit in update().
    started_ = wallSeconds();
    Rooms* rooms = Rooms::of(game());
    if (!rooms) {
        say("no room service in this game");
        return;
    }
    std::string name = game().prefs().getString(std::string(keys::kUsername));
    rooms->setNickname(name.empty() ? "player" : name);
    rooms->setStreamRate(10);
    rooms->setSendRate(30);
    say("connecting as " + rooms->nickname());
    rooms->connect(gameVersion);
}

void RoomsDemo::update() {
    // At the default of 2000 this allows at most 500 frames a second; 0 or less turns the pacing
    // off.
    if (paceMicros > 0) std::this_thread::sleep_for(std::chrono::microseconds(paceMicros));
    double now = wallSeconds();
    // doneAt_ stays 0 until everything has been seen, so it also chooses between the two waits.
    // The linger keeps this side connected while its own messages reach the other.
    if (doneAt_ > 0 && now - doneAt_ > lingerSeconds) {
        say("done");
        game().requestQuit();
    } else if (doneAt_ == 0 && now - started_ > giveUpSeconds) {
        say(std::string("gave up: nickname ") + (sawNickname_ ? "seen" : "not seen") + ", greeting " +
            (sawGreeting_ ? "seen" : "not seen") + ", stream " + (sawStream_ ? "seen" : "not seen"));
        game().requestQuit();
    }
    // There is no probe before the room is joined. Counting on this side's own probe gives the
    // stream a changing value to carry.
    if (auto* p = mine_.get() ? mine_->getComponent<RoomsProbe>() : nullptr) ++p->counter;
}

void RoomsDemo::onConnectedToRooms() {
    say("connected");
    Rooms::of(game())->joinRandomRoom();
}

void RoomsDemo::onDisconnectedFromRooms(const std::string& cause) { say("disconnected: " + cause); }

void RoomsDemo::onRandomJoinFailed() {
    say("random join failed; creating a room");
    Rooms::of(game())->createRoom(2);
}

void RoomsDemo::onJoinedRoom() {
    Rooms& rooms = *Rooms::of(game());
    say("joined " + rooms.roomName() + " as actor " + std::to_string(rooms.localActor()) +
        (rooms.isMasterClient() ? " (master client)" : "") + " with " + std::to_string(rooms.playerCount()) + " players");
    // The actor number sets the x position, so actors 1 and 2 get probes at x 1 and 2. The probe
    // must exist before greet(), which sends through its NetworkView.
    mine_ = rooms.instantiate(probe, Vec3{static_cast<float>(rooms.localActor()), 0, 0}, Quat{});
    // Covers the player who joins second and finds the other already there; the one who was first
    // learns of the newcomer in onPlayerEntered().
    if (auto next = rooms.nextPlayer()) {
        sawNickname_ = true;
        say("the other player is " + next->nickname);
        greet();
    }
}

void RoomsDemo::onPlayerEntered(const RoomPlayer& player) {
    sawNickname_ = true;
    say("the other player is " + player.nickname);
    greet();
    finishIfDone();
}

void RoomsDemo::greet() {
    Rooms& rooms = *Rooms::of(game());
    auto* view = mine_.get() ? mine_->getComponent<NetworkView>() : nullptr;
    // Without a probe the greeting is not marked as sent, so a later call can still send it. Once
    // sent, it is not repeated.
    if (greeted_ || !view) return;
    greeted_ = true;
    view->rpc("Greet", RpcTarget::Others, "hello from " + rooms.nickname());
}

void RoomsDemo::greeted(int sender, const std::string& text) {
    // If the sender is not found among the players, the log falls back to the number, as in "actor
    // 2".
    auto p = Rooms::of(game())->player(sender);
    say("remote call Greet from " + (p ? p->nickname : "actor " + std::to_string(sender)) + ": " + text);
    sawGreeting_ = true;
    finishIfDone();
}

void RoomsDemo::streamed(int owner, int32_t value) {
    // The first value is proof enough; later ones would fill the log.
    if (sawStream_) return;
    auto p = Rooms::of(game())->player(owner);
    say("stream from " + (p ? p->nickname : "actor " + std::to_string(owner)) + ": counter " + std::to_string(value));
    sawStream_ = true;
    finishIfDone();
}

void RoomsDemo::finishIfDone() {
    // The check for 0 keeps the first moment, so a later message cannot restart the linger.
    if (doneAt_ == 0 && sawNickname_ && sawGreeting_ && sawStream_) {
        say("saw the other player's nickname, remote call and stream");
        doneAt_ = wallSeconds();
    }
}

void RoomsProbe::describe(Describer<RoomsProbe>& d) { d.field("counter", &RoomsProbe::counter, "read-only: the streamed counter"); }

void RoomsProbe::serialize(StateStream& stream) {
    // The same call writes the counter when sending and overwrites it when reading, so the demo
    // below is given the value just received. The object needs a NetworkView beside the probe,
    // which names the owner.
    stream.serialize(counter);
    if (stream.isReading())
        if (auto* demo = game().world().findObjectOfType<RoomsDemo>())
            demo->streamed(object().getComponent<NetworkView>()->ownerActor(), counter);
}

void RoomsProbe::Greet(std::string text) {
    // The sender is asked for while the remote call is being handled, and passed on with the text.
    if (auto* demo = game().world().findObjectOfType<RoomsDemo>()) demo->greeted(Rooms::of(game())->rpcSender(), text);
}

void registerRoomsDemoKinds() {
    kindOf<RoomsDemo>();
    kindOf<RoomsProbe>();
    // The name must match the one greet() sends, or the call would not find this method.
    registerRpc("Greet", &RoomsProbe::Greet);
}

} // namespace cb::demo
