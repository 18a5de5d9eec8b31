#pragma once
// The room service client: connection, rooms, the master client, networked objects and their
// views, remote calls, state streams, synchronised scene loading, nicknames and room events.
//
// One `Rooms` service per game. Everything it hears is delivered on the frame loop in one fixed
// phase (right after input, before the frame steps): room events to the `RoomListener`
// components of the scene, remote calls to the components of a view's object, stream packets to
// the `Streamed` components of a view. What the game asks for is sent at the end of the frame, at
// most at the overall send rate; state streams are written at the stream rate.
//
//     rooms.connect("1");                    // then onConnectedToRooms() ...
//     rooms.joinRandomRoom();                // onJoinedRoom() or onRandomJoinFailed()
//     SceneObject* castle = rooms.instantiate("castle", pos, rot);
//     view->rpc("ClientSpawn", RpcTarget::Master, position, index);
//
// Remote calls travel reliably and in the order one device sent them; target All runs the call
// on the sender at once as well. Streams travel unreliably and in sequence: an older packet than
// one already read is dropped, the newest wins. Only a view's owner writes its stream.
//
// With no server address set the client tries the servers of its list in order, then 127.0.0.1 on
// the default port while it asks the local network by a broadcast probe (lan_probe.h); when no
// server answers either way it starts the embedded server (when the application provides one) in
// its own process and connects to that. A connection lost while in a room is taken up again for the
// server's grace period, with the session token, keeping the same actor number and objects.
//
// A server that is one node of several may answer a join with a redirect to the node that holds
// the room (or is to make it): the client goes there by itself and presents the reservation it
// was given, and the listeners hear the join's outcome as from one server. Private rooms (for
// friends) are never offered to a random join; they are joined by the short code their maker shows.

#include "platform/core/game.h"
#include "platform/rooms/lan_probe.h"
#include "platform/rooms/wire.h"

#include <chrono>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace cb {

using rooms::IntArray;
using rooms::RefuseCode;
using rooms::RpcArgs;
using rooms::RpcTarget;
using rooms::RpcValue;

struct RoomPlayer {
    int actor = 0;
    std::string nickname;
    bool active = true;  // false while its connection is down and its seat is kept
    bool isMaster = false;
    bool isLocal = false;
};

// A view's state as the owner writes it and the others read it, value by value in the same order:
//
//     void Unit::serialize(StateStream& s) {
//         s.serialize(health);
//         s.serialize(position);
//         if (archer) s.serialize(arrowForce);
//     }
class StateStream {
public:
    bool isWriting() const { return writing_; }
    bool isReading() const { return !writing_; }
    void serialize(float& v);
    void serialize(int32_t& v);
    void serialize(bool& v);
    void serialize(Vec3& v);
    void serialize(Quat& v);
    // The reader read past what the writer wrote (the two sides disagree on the layout).
    bool overrun() const { return overrun_; }

    // The engine's side.
    static StateStream writer(std::vector<uint32_t>& words);
    static StateStream reader(std::span<const uint32_t> words);

private:
    StateStream() = default;
    void word(uint32_t& w);
    bool writing_ = true;
    std::vector<uint32_t>* out_ = nullptr;
    std::span<const uint32_t> in_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

// A component that takes part in its object's state stream.
class Streamed {
public:
    virtual ~Streamed() = default;
    virtual void serialize(StateStream& stream) = 0;
};

// Receives the room service's events; the service calls every active one, in creation order.
class RoomListener : public Component {
public:
    virtual void onConnectedToRooms() {}  // connected and ready for rooms
    virtual void onDisconnectedFromRooms(const std::string& cause) { (void)cause; }
    virtual void onJoinedRoom() {}
    virtual void onRandomJoinFailed() {}
    virtual void onJoinRoomFailed(RefuseCode code, const std::string& reason) {
        (void)code;
        (void)reason;
    }
    virtual void onLeftRoom() {}
    virtual void onPlayerEntered(const RoomPlayer& player) { (void)player; }
    virtual void onPlayerLeft(const RoomPlayer& player) { (void)player; }
    virtual void onMasterClientSwitched(const RoomPlayer& master) { (void)master; }
    // Another player's connection went down (its seat is kept) or came back.
    virtual void onPlayerConnectionChanged(const RoomPlayer& player) { (void)player; }
    // This device's connection went down while in a room and is being taken up again / is back.
    virtual void onConnectionInterrupted() {}
    virtual void onConnectionResumed() {}
};

class Rooms;
namespace detail {
template <class T> RpcValue rpcValue(T&& v);
}

// A networked object's view: its view id and owner. Scene objects carry one with a `viewId` set in
// the scene (below 65536, driven by the master client); network-instantiated objects get theirs
// from the owner's block.
class NetworkView : public Component {
public:
    static constexpr const char* kKind = "NetworkView";
    static void describe(Describer<NetworkView>& d);

    int32_t viewId = 0;

    int ownerActor() const;
    bool isMine() const;
    bool isSceneView() const { return viewId > 0 && static_cast<uint32_t>(viewId) < rooms::kViewIdBlock; }
    const std::string& resource() const { return resource_; }
    // Removed on every device by its owner or the master client (not because its owner or this
    // device left the room).
    bool removedOverTheNetwork() const { return removedByRoom_; }

    // A remote call of the operation `name` on this object's copies (see Rooms::rpc).
    template <class... A>
    void rpc(const std::string& name, RpcTarget target, A&&... args);

    void awake() override;
    void onDestroy() override;

private:
    friend class Rooms;
    int owner_ = 0;  // actor number; 0 for a scene view (the master client's)
    std::string resource_;
    bool registered_ = false;
    bool networkDestroyed_ = false;  // removed because the room said so (nothing to tell anyone)
    bool removedByRoom_ = false;     // of those, by a "Destroyed"
    std::vector<Streamed*> streamedScratch_;
};

// An event as the service recorded it (for tests and tools; listeners get the typed calls).
struct RoomEvent {
    enum class Kind {
        Connected, Disconnected, JoinedRoom, RandomJoinFailed, JoinFailed, LeftRoom, PlayerEntered, PlayerLeft,
        MasterSwitched, PlayerConnection, ConnectionInterrupted, ConnectionResumed
    };
    Kind kind;
    int actor = 0;
    std::string text;  // cause, reason or nickname
};
const char* roomEventName(RoomEvent::Kind kind);

// Counters of what the client dropped, by reason.
struct RoomsClientStats {
    std::map<std::string, uint64_t> dropped;
    uint64_t rpcsSent = 0, rpcsReceived = 0;
    uint64_t streamPacketsSent = 0, streamPacketsRead = 0, streamBytesSent = 0;
    uint64_t streamPacketsDelta = 0;  // of those sent, written against an acknowledged packet
    uint64_t streamAcksSent = 0, streamAcksWithStream = 0;  // the latter in the flush of this device's stream packet
    uint64_t datagramsSent = 0, datagramsReceived = 0;  // UDP, ENet's own included
    uint64_t reliablePacketsSent = 0, reliableBytesSent = 0;
    uint64_t droppedFor(const std::string& reason) const {
        auto it = dropped.find(reason);
        return it == dropped.end() ? 0 : it->second;
    }
    uint64_t droppedTotal() const {
        uint64_t n = 0;
        for (auto& [k, v] : dropped) n += v;
        return n;
    }
};

// Starts a room server inside this process on a port; the application provides it (the engine
// holds no server). The returned object keeps the server running while it lives.
struct EmbeddedServer {
    virtual ~EmbeddedServer() = default;
};
using EmbeddedServerStarter = std::function<std::unique_ptr<EmbeddedServer>(uint16_t port, std::string& error)>;
void setEmbeddedServerStarter(EmbeddedServerStarter starter);
// Stops the embedded server of this process, if one runs (tests).
void stopEmbeddedServer();
bool embeddedServerRunning();

// A room server's address.
struct RoomsAddress {
    std::string host;
    uint16_t port = rooms::kDefaultPort;
    bool operator==(const RoomsAddress&) const = default;
};

// Where the client looks for a server, in order: `host` alone when it is set (an address the
// player chose: nothing else is tried); else each of `servers` (the game's list), then this
// machine (127.0.0.1 on `port`), then the local network (a broadcast probe on `lanProbePort`
// while this machine is tried), and last the embedded server on `port`.
struct RoomsSettings {
    std::string host;
    uint16_t port = rooms::kDefaultPort;
    std::vector<RoomsAddress> servers;
    uint16_t lanProbePort = rooms::kLanProbePort;  // 0: no probe
    double connectSeconds = 5;     // to give up connecting
    double probeSeconds = 0.5;     // to wait for a server on 127.0.0.1 (and answers to the probe) before starting one
    double reconnectSeconds = 20;  // how long a lost connection is taken up again while in a room
    uint32_t peerTimeoutMs = 2000; // an unacknowledged datagram this old: the connection counts as lost
    // On disconnect() and when the service goes away: how long to wait, at most, for the server
    // to acknowledge what is still queued (calls, a leave) before the link is dropped.
    double closeSeconds = 1.0;
    // Parses "HOST:PORT" or "HOST"; nullopt when it is neither.
    static std::optional<RoomsSettings> parse(std::string_view text);
};

class Rooms : public Service {
public:
    // This session's reliable messages kept for a seat taken back (WIRE.md): at most this many,
    // and while the link is up only those of the last peer timeout, ping interval and this slack.
    static constexpr size_t kMaxKeptMessages = 4096;
    static constexpr double kKeptSlackSeconds = 2;
    // ENet's own peer timeout, a backstop, is this many times the peer timeout (WIRE.md).
    static constexpr uint32_t kEnetTimeoutFactor = 4;

    explicit Rooms(Game& game, RoomsSettings settings = {});
    ~Rooms() override;

    static Rooms* of(Game& game) { return game.service<Rooms>(); }

    const RoomsSettings& settings() const { return settings_; }
    void setSettings(RoomsSettings s) { settings_ = std::move(s); }

    // Connection
    void connect(const std::string& gameVersion);
    void disconnect();
    bool isConnected() const;   // ready for rooms (also while a lost connection is taken up again, or a join is redirected)
    bool isConnecting() const;
    bool isReconnecting() const { return state_ == State::Reconnecting; }
    const std::string& gameVersion() const { return gameVersion_; }

    // Rooms
    void joinRandomRoom();
    void createRoom(int maxPlayers);
    // Joins an open room with a free seat, or creates one with `maxPlayers` seats when there is
    // none, decided by the server in one step (onJoinedRoom(); playerCount() 1 when it created).
    // Two players looking at once meet, rather than each waiting in a room of its own.
    void joinOrCreateRoom(int maxPlayers);
    void joinRoom(const std::string& name);
    // A room for friends: onJoinedRoom() follows with privateCode() set, to be passed on.
    void createPrivateRoom(int maxPlayers);
    // onJoinedRoom(), or onJoinRoomFailed(code, reason) with a reason a player can read ("no room
    // has that code", "that room is full"). Any case; spaces and dashes are left out.
    void joinByCode(const std::string& code);
    // The code of the private room this device is in; empty otherwise.
    const std::string& privateCode() const { return privateCode_; }
    void leaveRoom();
    // Leaves, and the room's networked objects stay in this scene as plain local objects (no
    // longer networked, nothing sent for them): what a finished game shows while its results stand.
    void leaveRoomKeepingObjects();
    // A leave the server has not confirmed yet: what was sent before it may still be on its way.
    // A link lost meanwhile is taken up again (quietly, for the reconnection time) to deliver it,
    // since the server would otherwise keep the seat for its grace period; a device about to end
    // waits for this to go false (bounded) before it disconnects.
    bool leavePending() const { return awaitingLeft_; }
    void setRoomOpen(bool open);
    bool inRoom() const { return inRoom_; }
    const std::string& roomName() const { return roomName_; }
    int maxPlayers() const { return maxPlayers_; }
    int playerCount() const { return static_cast<int>(players_.size()); }
    std::vector<RoomPlayer> players() const;
    std::optional<RoomPlayer> player(int actor) const;
    int localActor() const { return actor_; }
    int masterActor() const { return master_; }
    bool isMasterClient() const { return inRoom_ && actor_ == master_; }
    // For a player whose connection is down: the seconds the service keeps its seat from now (as
    // it said when the player went away); nullopt for a player that is not away, or not known.
    std::optional<double> awaySecondsLeft(int actor) const;
    // The player after this one in actor order, round the room; nullopt when alone.
    std::optional<RoomPlayer> nextPlayer() const;

    // Nickname: kept across connections; at most 32 bytes (longer ones are cut at a character).
    const std::string& nickname() const { return nickname_; }
    void setNickname(const std::string& name);

    // Scenes
    void setAutomaticSceneSync(bool on) { autoSceneSync_ = on; }
    bool automaticSceneSync() const { return autoSceneSync_; }
    // The scenes a synchronised load may bring this device to; the master client's asking for any
    // other one is refused with a log line (it could send a client anywhere in the build list).
    // Empty, as at the start: any scene.
    void setSyncScenes(std::set<std::string> names) { syncScenes_ = std::move(names); }
    void allowSyncScene(const std::string& name) { syncScenes_.insert(name); }
    const std::set<std::string>& syncScenes() const { return syncScenes_; }
    // Loads a scene here and, from the master client, on every device in the room. In a room, the
    // room's messages wait until the scene is loaded.
    void loadScene(const std::string& name);

    // Networked objects
    SceneObject* instantiate(const std::string& resource, Vec3 position, Quat rotation, int group = 0);
    // Removes a networked object on every device: its owner's right, and the master client's.
    bool destroy(SceneObject& object);
    NetworkView* view(int viewId) const;

    // Remote calls
    template <class... A>
    void rpc(NetworkView& view, const std::string& name, RpcTarget target, A&&... args) {
        RpcArgs a;
        (a.push_back(detail::rpcValue(std::forward<A>(args))), ...);
        rpcArgs(view, name, target, std::move(a));
    }
    void rpcArgs(NetworkView& view, const std::string& name, RpcTarget target, RpcArgs args);
    // The actor whose call is being run (inside a remote call's operation), else 0.
    int rpcSender() const { return rpcSender_; }

    // Rates, per second of real time.
    void setStreamRate(int perSecond);
    void setSendRate(int perSecond);
    int streamRate() const { return streamRate_; }
    int sendRate() const { return sendRate_; }

    // For tests and tools: every event so far (and a hook for each), the counters.
    const std::vector<RoomEvent>& events() const { return events_; }
    void setEventHook(std::function<void(const RoomEvent&)> hook) { eventHook_ = std::move(hook); }
    const RoomsClientStats& stats() const { return stats_; }
    // True while incoming messages wait for a synchronised scene load to finish.
    bool waitingForScene() const { return waitingForScene_; }
    // The server's session token of this connection (never logged).
    uint64_t sessionToken() const { return token_; }

    void runPhase(FramePhase phase) override;

    // The engine's side (NetworkView).
    void adopt(NetworkView& view);
    void forget(NetworkView& view);

private:
    enum class State { Disconnected, Probing, Connecting, AwaitingWelcome, Ready, Reconnecting, Redirecting };
    // The join asked of the server, until it is answered: a redirected one's failure is told as its own.
    enum class JoinAsk { None, Random, Create, Private, Code, Name };
    struct Link;
    struct Inbound {
        uint8_t channel;
        uint8_t type;
        std::vector<uint8_t> body;
    };
    struct SenderStreams;
    struct Pending {
        uint32_t viewId = 0;
        int owner = 0;
        std::string resource;
        bool active = false;
    };

    void startConnection(bool probe);
    // The next place to look for a server (RoomsSettings); false when none is left.
    bool tryNextServer();
    // Starts the embedded server here and connects to it.
    void startEmbeddedServer();
    void pollNetwork();
    void processInbound();
    void handle(const Inbound& in);
    // One handler per reliable message from the server (handle dispatches).
    void onWelcome(std::span<const uint8_t> body);
    void onRefused(std::span<const uint8_t> body);
    void onJoined(std::span<const uint8_t> body);
    void onJoinFailed(std::span<const uint8_t> body);
    void onRedirect(std::span<const uint8_t> body);
    void onGoodbye(std::span<const uint8_t> body);
    void onLeftRoom(std::span<const uint8_t> body);
    void onPlayerEntered(std::span<const uint8_t> body);
    void onPlayerLeft(std::span<const uint8_t> body);
    void onPlayerActivity(std::span<const uint8_t> body);
    void onMasterChanged(std::span<const uint8_t> body);
    void onNicknameChanged(std::span<const uint8_t> body);
    void onSceneChanged(std::span<const uint8_t> body);
    void onInstantiated(std::span<const uint8_t> body);
    void onDestroyed(std::span<const uint8_t> body);
    void onRpcFrom(std::span<const uint8_t> body);
    void handleStream(const Inbound& in);
    void sendTick();
    bool writeStreams();  // true when a packet went out
    void sendAcks(bool streamTick);
    double nextStreamTick() const;  // wall seconds of the send tick that writes the next stream packet
    void countDatagrams();
    // Numbers a message of this session and keeps it until the server surely has it, then queues it.
    void queueMessage(std::vector<uint8_t>&& encoded);
    void appendToOutbox(std::span<const uint8_t> one);
    // A seat taken back: what the server did not read (it read `heard`) goes again, in order.
    void resendUnheard(uint64_t heard);
    // Counts a reliable message as read for the server's replay (see WIRE.md).
    void countRead(uint8_t type, std::span<const uint8_t> body);
    void newSession();
    template <class M> void queue(M& m) {
        std::vector<uint8_t> one;
        rooms::encodeMessage(m, one);
        queueMessage(std::move(one));
    }
    void flushOutbox();
    void sendStreamPacket(std::vector<uint8_t>& bytes);
    void connectionLost(const std::string& cause);
    // A join answered with a redirect: to the other node, the reservation in hand.
    void followRedirect(const std::string& host, uint16_t port, const std::string& token);
    // The node it was sent to did not answer: back to the one it came from (true), or, when that
    // was the way back already, false (the connection is lost).
    bool redirectFailed();
    void joinFailed(RefuseCode code, const std::string& reason);
    bool linkWentQuiet();
    void resetLink();
    // Sends what is queued, says goodbye once it is all acknowledged and waits for that, at most
    // closeSeconds; then drops the link. Emits nothing.
    void closeLink();
    void emit(RoomEvent e);
    template <class F> void toListeners(F&& fn);
    void enteredRoom(const rooms::JoinedMsg& j);
    void clearRoom(bool destroyObjects);
    void letObjectsGo();  // the room's networked objects become local ones
    void removeObjectsOf(int actor);
    SceneObject* spawn(uint32_t viewId, int owner, const std::string& resource, Vec3 pos, Quat rot);
    void dispatchRpc(int sender, uint32_t viewId, const std::string& name, const RpcArgs& args);
    void drop(const char* reason);
    RoomPlayer playerAt(size_t i) const;
    double wallNow() const;

    Game& game_;
    RoomsSettings settings_;
    std::unique_ptr<Link> link_;
    State state_ = State::Disconnected;
    double deadline_ = 0;          // wall seconds: of the probe, the connection attempt or the reconnection
    bool embeddedTried_ = false;
    size_t nextServer_ = 0;        // of settings_.servers, the next to try
    bool localTried_ = false;      // this machine and the local network have been looked at
    bool lanTarget_ = false;       // target_ answered the local network's probe
    rooms::LanProbe lanProbe_;
    std::optional<rooms::LanServer> lanFound_;  // the first answer while this machine is tried
    std::string gameVersion_;
    std::string nickname_;
    uint64_t token_ = 0;
    bool intentionalDisconnect_ = false;
    // Where startConnection() connects: from settings_ at connect(), moved by a redirect, kept by
    // the reconnection that takes a seat back.
    std::string targetHost_;
    uint16_t targetPort_ = rooms::kDefaultPort;
    std::string homeHost_;  // where a redirect came from
    uint16_t homePort_ = rooms::kDefaultPort;
    std::string redirectToken_;
    bool returningHome_ = false;
    JoinAsk joinAsk_ = JoinAsk::None;
    bool redirected_ = false;  // the join asked was sent to another node
    std::string privateCode_;
    std::string goodbye_;  // why the server said it closes this connection (it is going away)

    bool inRoom_ = false;
    bool leaving_ = false;
    std::string roomName_;
    int maxPlayers_ = 0;
    bool roomOpen_ = true;
    int actor_ = 0;
    int master_ = 0;
    uint32_t nextViewId_ = 0;
    std::vector<rooms::PlayerInfo> players_;  // by actor

    bool autoSceneSync_ = false;
    std::set<std::string> syncScenes_;
    bool followsScene(const std::string& name);  // a synchronised load of `name` is taken
    bool waitingForScene_ = false;
    std::deque<Inbound> inbound_;
    std::unordered_map<uint32_t, Ref<NetworkView>> views_;
    Pending pending_;
    int rpcSender_ = 0;
    uint8_t epoch_ = 0;          // this stay in the room (stream messages of another are dropped)
    bool awaitingLeft_ = false;  // left; the room's last messages may still come in
    bool leftWhileAway_ = false; // left while the connection was down; the seat is given up when it is back
    uint64_t leaveSerial_ = 0;   // the serial of the last leave sent
    bool mayJoin() const;

    int streamRate_ = 10, sendRate_ = 30;
    double nextSend_ = 0, nextStream_ = 0;  // real seconds
    bool streaming_ = false;  // the last stream tick wrote a packet
    std::vector<uint8_t> outbox_;
    size_t outboxCount_ = 0;
    std::vector<std::vector<uint8_t>> outPackets_;
    // This session's reliable messages, for a seat taken back: how many were queued, and those the
    // server may not have (every one while the link is down, those of the last few seconds while
    // it is up).
    struct Sent {
        uint64_t serial;
        double at;
        std::vector<uint8_t> bytes;
    };
    uint64_t sentSerial_ = 0;
    std::deque<Sent> sent_;
    // Room messages read in this stay in the room, and the join's object list still to come (not counted).
    uint64_t roomRead_ = 0;
    uint32_t snapshotLeft_ = 0;
    std::unordered_map<int, double> awayUntil_;  // actor -> wall seconds its seat is kept until

    // Streams: what this device sent (for deltas) and what it read of each sender.
    uint32_t streamSeq_ = 0;
    static constexpr size_t kHistory = 32;
    std::vector<rooms::StreamSnapshot> sentHistory_;  // by seq % kHistory
    std::vector<uint32_t> sentSeqs_;
    struct Ack {
        uint32_t latest = 0;
        uint32_t earlier = 0;
    };
    std::unordered_map<int, Ack> acksFrom_;  // receiver actor -> what it has
    std::unordered_map<int, std::unique_ptr<SenderStreams>> received_;
    rooms::StreamSnapshot current_;
    std::vector<uint32_t> scratchWords_;
    std::vector<uint8_t> scratchBytes_;

    std::vector<RoomEvent> events_;
    std::function<void(const RoomEvent&)> eventHook_;
    RoomsClientStats stats_;
    std::vector<RoomListener*> listenerScratch_;
};

// Adds the room service to a game (the engine's umbrella does this with the default settings).
Rooms& installRooms(Game& game, RoomsSettings settings = {});
void registerRoomsKinds();

// ---------------------------------------------------------------------------------------------
// Remote call operations: registered once per class and name, found on the view's object.
//
//     registerRpc("ClientSpawn", &CastleMultiplayer::ClientSpawn);  // void ClientSpawn(Vec3, int32_t)
//
// Argument types: bool, int32_t, float, std::string, Vec3, Quat, IntArray. A call whose
// arguments do not match the operation's types is dropped and counted.

namespace detail {
// The wire value of a call argument: texts of any kind travel as strings, integers as int32.
template <class T>
RpcValue rpcValue(T&& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) return RpcValue(v);
    else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*> || std::is_same_v<D, std::string_view>)
        return RpcValue(std::string(v));
    else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) return RpcValue(static_cast<int32_t>(v));
    else if constexpr (std::is_floating_point_v<D>) return RpcValue(static_cast<float>(v));
    else return RpcValue(std::forward<T>(v));
}
struct RpcEntry {
    std::type_index type;
    std::function<bool(Component&, const RpcArgs&)> call;
};
void addRpc(const std::string& name, RpcEntry entry);
const std::vector<RpcEntry>* rpcsNamed(const std::string& name);

template <class T> struct RpcArgType { using type = std::decay_t<T>; };
template <class... A, size_t... I>
bool unpackRpc(const RpcArgs& args, std::index_sequence<I...>, auto&& call) {
    if (args.size() != sizeof...(A)) return false;
    if (!(std::holds_alternative<typename RpcArgType<A>::type>(args[I]) && ...)) return false;
    call(std::get<typename RpcArgType<A>::type>(args[I])...);
    return true;
}
} // namespace detail

template <class C, class... A>
void registerRpc(const std::string& name, void (C::*fn)(A...)) {
    static_assert(std::is_base_of_v<Component, C>);
    detail::addRpc(name, {std::type_index(typeid(C)), [fn](Component& c, const RpcArgs& args) {
                              return detail::unpackRpc<A...>(args, std::index_sequence_for<A...>{}, [&](auto&&... v) {
                                  (static_cast<C&>(c).*fn)(v...);
                              });
                          }});
}

template <class... A>
void NetworkView::rpc(const std::string& name, RpcTarget target, A&&... args) {
    if (Rooms* r = Rooms::of(game())) r->rpc(*this, name, target, std::forward<A>(args)...);
}

} // namespace cb
