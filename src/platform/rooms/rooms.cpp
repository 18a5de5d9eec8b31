#include "platform/rooms/rooms.h"

#include "platform/core/utf8.h"
#include "platform/rooms/enet_resend.h"

#include "platform/core/reflection.h"

#include <enet/enet.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <mutex>

namespace cb {

using namespace rooms;

// ---------------------------------------------------------------------------------------------
// StateStream

StateStream StateStream::writer(std::vector<uint32_t>& words) {
    StateStream s;
    s.writing_ = true;
    s.out_ = &words;
    return s;
}

StateStream StateStream::reader(std::span<const uint32_t> words) {
    StateStream s;
    s.writing_ = false;
    s.in_ = words;
    return s;
}

void StateStream::word(uint32_t& w) {
    if (writing_) {
        if (out_->size() < kMaxStreamWords) out_->push_back(w);
        else overrun_ = true;
        return;
    }
    if (pos_ < in_.size()) w = in_[pos_++];
    else {
        overrun_ = true;
        w = 0;
    }
}

void StateStream::serialize(float& v) {
    uint32_t w = std::bit_cast<uint32_t>(v);
    word(w);
    if (!writing_) v = std::bit_cast<float>(w);
}
void StateStream::serialize(int32_t& v) {
    uint32_t w = static_cast<uint32_t>(v);
    word(w);
    if (!writing_) v = static_cast<int32_t>(w);
}
void StateStream::serialize(bool& v) {
    uint32_t w = v ? 1u : 0u;
    word(w);
    if (!writing_) v = w != 0;
}
void StateStream::serialize(Vec3& v) {
    serialize(v.x);
    serialize(v.y);
    serialize(v.z);
}
void StateStream::serialize(Quat& q) {
    serialize(q.x);
    serialize(q.y);
    serialize(q.z);
    serialize(q.w);
}

// ---------------------------------------------------------------------------------------------
// Remote call registry

namespace detail {
namespace {
std::unordered_map<std::string, std::vector<RpcEntry>>& rpcRegistry() {
    static std::unordered_map<std::string, std::vector<RpcEntry>> r;
    return r;
}
std::mutex& rpcMutex() {
    static std::mutex m;
    return m;
}
} // namespace

void addRpc(const std::string& name, RpcEntry entry) {
    std::lock_guard lock(rpcMutex());
    auto& list = rpcRegistry()[name];
    for (auto& e : list)
        if (e.type == entry.type) {
            e = std::move(entry);
            return;
        }
    list.push_back(std::move(entry));
}

const std::vector<RpcEntry>* rpcsNamed(const std::string& name) {
    std::lock_guard lock(rpcMutex());
    auto it = rpcRegistry().find(name);
    return it == rpcRegistry().end() ? nullptr : &it->second;
}
} // namespace detail

// ---------------------------------------------------------------------------------------------
// Embedded server

namespace {
std::mutex gEmbeddedMutex;
EmbeddedServerStarter gStarter;
std::unique_ptr<EmbeddedServer> gEmbedded;

std::once_flag gEnetOnce;
bool gEnetReady = false;
void enetInit() {
    std::call_once(gEnetOnce, [] { gEnetReady = enet_initialize() == 0; });
}
} // namespace

void setEmbeddedServerStarter(EmbeddedServerStarter starter) {
    std::lock_guard lock(gEmbeddedMutex);
    gStarter = std::move(starter);
}

void stopEmbeddedServer() {
    std::unique_ptr<EmbeddedServer> old;
    {
        std::lock_guard lock(gEmbeddedMutex);
        old = std::move(gEmbedded);
    }
}

bool embeddedServerRunning() {
    std::lock_guard lock(gEmbeddedMutex);
    return gEmbedded != nullptr;
}

static bool startEmbedded(uint16_t port, std::string& error) {
    std::lock_guard lock(gEmbeddedMutex);
    if (gEmbedded) return true;
    if (!gStarter) {
        error = "no embedded server in this application";
        return false;
    }
    gEmbedded = gStarter(port, error);
    return gEmbedded != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Settings

std::optional<RoomsSettings> RoomsSettings::parse(std::string_view text) {
    RoomsSettings s;
    if (text.empty() || text.size() > 255) return std::nullopt;
    size_t colon = text.rfind(':');
    std::string_view host = text;
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        std::string_view p = text.substr(colon + 1);
        unsigned v = 0;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
        if (ec != std::errc() || end != p.data() + p.size() || v == 0 || v > 65535) return std::nullopt;
        s.port = static_cast<uint16_t>(v);
    }
    if (host.empty()) return std::nullopt;
    for (char ch : host)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '_')) return std::nullopt;
    s.host = std::string(host);
    return s;
}

// ---------------------------------------------------------------------------------------------
// NetworkView

void NetworkView::describe(Describer<NetworkView>& d) {
    d.field("viewId", &NetworkView::viewId, "view id of a scene object (1 to 65535); 0 for objects made over the network");
}

int NetworkView::ownerActor() const {
    if (owner_) return owner_;
    Rooms* r = Rooms::of(game());
    return r && r->inRoom() ? r->masterActor() : 0;
}

bool NetworkView::isMine() const {
    Rooms* r = Rooms::of(game());
    if (!r || !r->inRoom()) return owner_ == 0;  // offline: scene views are this device's
    return ownerActor() == r->localActor();
}

void NetworkView::awake() {
    if (Game* g = world().game())
        if (Rooms* r = Rooms::of(*g)) r->adopt(*this);
}

void NetworkView::onDestroy() {
    if (Game* g = world().game())
        if (Rooms* r = Rooms::of(*g)) r->forget(*this);
}

const char* roomEventName(RoomEvent::Kind k) {
    switch (k) {
    case RoomEvent::Kind::Connected: return "connected";
    case RoomEvent::Kind::Disconnected: return "disconnected";
    case RoomEvent::Kind::JoinedRoom: return "joined room";
    case RoomEvent::Kind::RandomJoinFailed: return "random join failed";
    case RoomEvent::Kind::JoinFailed: return "join failed";
    case RoomEvent::Kind::LeftRoom: return "left room";
    case RoomEvent::Kind::PlayerEntered: return "player entered";
    case RoomEvent::Kind::PlayerLeft: return "player left";
    case RoomEvent::Kind::MasterSwitched: return "master switched";
    case RoomEvent::Kind::PlayerConnection: return "player connection";
    case RoomEvent::Kind::ConnectionInterrupted: return "connection interrupted";
    case RoomEvent::Kind::ConnectionResumed: return "connection resumed";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------------
// Rooms

struct Rooms::Link {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool up = false;
    double heardAt = 0;  // wall seconds a datagram last came in (the link's only peer is the server)
    ~Link() {
        if (host) enet_host_destroy(host);
    }
};

// What this device has read of one sender's stream.
struct Rooms::SenderStreams {
    static constexpr size_t kRing = 64;
    rooms::StreamSnapshot ring[kRing];
    uint32_t seqs[kRing] = {};
    uint32_t lastRead = 0;
    double readAt = 0;    // wall seconds the newest packet was read
    double interval = 0;  // between the sender's packets as they come in (smoothed); 0 until two are here
    uint32_t ackLatest = 0;
    uint32_t ackEarlier = 0;
    bool ackDue = false;
    const rooms::StreamSnapshot* find(uint32_t seq) const {
        size_t i = seq % kRing;
        return seqs[i] == seq ? &ring[i] : nullptr;
    }
};

Rooms::Rooms(Game& game, RoomsSettings settings)
    : game_(game), settings_(std::move(settings)), sentHistory_(kHistory), sentSeqs_(kHistory, 0) {}

Rooms::~Rooms() {
    leaving_ = true;
    // A call or a leave queued on the last frame (the results sent right before quitting) still goes.
    closeLink();
}

double Rooms::wallNow() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Rooms::drop(const char* reason) { ++stats_.dropped[reason]; }

void Rooms::emit(RoomEvent e) {
    events_.push_back(e);
    if (events_.size() > 4096) events_.erase(events_.begin(), events_.begin() + 2048);
    if (eventHook_) eventHook_(e);
}

template <class F>
void Rooms::toListeners(F&& fn) {
    Game::Scope scope(game_);
    listenerScratch_.clear();
    game_.world().findObjectsOfType<RoomListener>(listenerScratch_);
    // Handles: a listener may remove another one (or itself) in its call.
    std::vector<Ref<RoomListener>> refs(listenerScratch_.begin(), listenerScratch_.end());
    for (auto& r : refs)
        if (RoomListener* l = r.get()) fn(*l);
}

void Rooms::setNickname(const std::string& name) {
    std::string n = name;
    if (n.size() > kMaxNickname) {
        size_t cut = kMaxNickname;
        while (cut > 0 && (static_cast<unsigned char>(n[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        n.resize(cut);
    }
    nickname_ = n;
    if (state_ == State::Ready) {
        SetNicknameMsg m{nickname_};
        queue(m);
    }
    for (auto& p : players_)
        if (p.actor == actor_) p.nickname = nickname_;
}

void Rooms::connect(const std::string& gameVersion) {
    if (state_ != State::Disconnected) return;
    gameVersion_ = gameVersion.substr(0, kMaxGameVersion);
    token_ = 0;
    intentionalDisconnect_ = false;
    embeddedTried_ = false;
    nextServer_ = 0;
    localTried_ = false;
    lanTarget_ = false;
    targetHost_ = settings_.host;
    targetPort_ = settings_.port;
    returningHome_ = false;
    redirectToken_.clear();
    joinAsk_ = JoinAsk::None;
    redirected_ = false;
    goodbye_.clear();
    newSession();
    if (!settings_.host.empty()) {
        startConnection(false);
    } else {
        tryNextServer();
    }
}

bool Rooms::tryNextServer() {
    if (!settings_.host.empty()) return false;  // the player's own choice: nothing else
    intentionalDisconnect_ = false;  // a refusal by the last one says nothing of the next
    if (nextServer_ < settings_.servers.size()) {
        targetHost_ = settings_.servers[nextServer_].host;
        targetPort_ = settings_.servers[nextServer_++].port;
        lanTarget_ = false;
        startConnection(false);
        return true;
    }
    if (!localTried_) {
        // This machine first (a second game finds the first one's server), the local network's
        // answers meanwhile; which is taken is decided when the probe time is over.
        localTried_ = true;
        lanTarget_ = false;
        lanFound_.reset();
        targetHost_ = "127.0.0.1";
    targetPort_ = settings_.port;
        if (settings_.lanProbePort) {
            std::string error;
            if (!lanProbe_.start(settings_.lanProbePort, gameVersion_, wallNow(), error)) game_.log().line("room service: " + error);
        }
        startConnection(true);
        return true;
    }
    if (lanTarget_ && !embeddedTried_) {
        // The server the local network offered did not take this device: this machine's own.
        lanTarget_ = false;
        startEmbeddedServer();
        return true;
    }
    return false;
}

void Rooms::startEmbeddedServer() {
    resetLink();
    std::string error;
    embeddedTried_ = true;
    if (!startEmbedded(settings_.port, error)) game_.log().line("room service: " + error);
    else game_.log().line("room service: started the embedded room server on port " + std::to_string(settings_.port));
    targetHost_ = "127.0.0.1";
    targetPort_ = settings_.port;
    state_ = State::Connecting;
    startConnection(false);
}

void Rooms::startConnection(bool probe) {
    enetInit();
    resetLink();
    auto fail = [&](const std::string& cause) {
        resetLink();
        if (state_ != State::Reconnecting && state_ != State::Redirecting && tryNextServer()) return;
        lanProbe_.stop();
        state_ = State::Disconnected;
        emit({RoomEvent::Kind::Disconnected, 0, cause});
        toListeners([&](RoomListener& l) { l.onDisconnectedFromRooms(cause); });
    };
    if (!gEnetReady) return fail("the network layer could not start");
    link_ = std::make_unique<Link>();
    link_->host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (!link_->host) return fail("no network socket");
    ENetAddress addr{};
    std::string host = targetHost_.empty() ? "127.0.0.1" : targetHost_;
    if (enet_address_set_host(&addr, host.c_str()) != 0) return fail("unknown host \"" + host + "\"");
    addr.port = targetPort_;
    link_->peer = enet_host_connect(link_->host, &addr, kChannelCount, 0);
    if (!link_->peer) return fail("cannot start a connection");
    if (state_ != State::Reconnecting && state_ != State::Redirecting) state_ = probe ? State::Probing : State::Connecting;
    deadline_ = state_ == State::Reconnecting ? deadline_ : wallNow() + (probe ? settings_.probeSeconds : settings_.connectSeconds);
}

void Rooms::resetLink() {
    countDatagrams();
    if (link_ && link_->peer) enet_peer_reset(link_->peer);
    link_.reset();
}

void Rooms::closeLink() {
    if (link_ && link_->peer && link_->up) {
        flushOutbox();
        // The goodbye waits in ENet until every reliable packet before it is acknowledged; the
        // server's acknowledgement of the goodbye then ends the wait. A server that has gone quiet
        // is given up on at the deadline (it times the peer out on its side).
        enet_peer_disconnect_later(link_->peer, 1);
        enet_host_flush(link_->host);
        const double deadline = wallNow() + std::max(0.0, settings_.closeSeconds);
        ENetEvent ev;
        bool closed = false;
        while (!closed) {
            const double left = deadline - wallNow();
            if (left <= 0) break;
            const auto waitMs = static_cast<enet_uint32>(std::clamp(left * 1000.0, 1.0, 10.0));
            const int got = enet_host_service(link_->host, &ev, waitMs);
            if (got < 0) break;
            if (link_->peer) rooms::keepResendsSteady(*link_->peer);
            if (got == 0) continue;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) closed = true;
            else if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        }
        if (closed) link_->peer = nullptr;  // ENet has let go of it already
    }
    resetLink();
}

void Rooms::disconnect() {
    if (state_ == State::Disconnected) return;
    intentionalDisconnect_ = true;
    lanProbe_.stop();
    closeLink();
    bool wasInRoom = inRoom_;
    state_ = State::Disconnected;
    awaitingLeft_ = leftWhileAway_ = false;
    clearRoom(true);
    if (wasInRoom) {
        emit({RoomEvent::Kind::LeftRoom, 0, ""});
        toListeners([](RoomListener& l) { l.onLeftRoom(); });
    }
    emit({RoomEvent::Kind::Disconnected, 0, "disconnected by this device"});
    toListeners([](RoomListener& l) { l.onDisconnectedFromRooms("disconnected by this device"); });
}

bool Rooms::isConnected() const {
    return state_ == State::Ready || state_ == State::Reconnecting || state_ == State::Redirecting;
}
bool Rooms::isConnecting() const {
    return state_ == State::Probing || state_ == State::Connecting || state_ == State::AwaitingWelcome;
}

bool Rooms::mayJoin() const {
    // Out of a room on a link that is up, or on one being taken up again to deliver a leave: the
    // join then follows the leave (see connectionLost).
    return !inRoom_ && (state_ == State::Ready || (state_ == State::Reconnecting && awaitingLeft_));
}

void Rooms::joinRandomRoom() {
    if (!mayJoin()) return drop("join while not ready");
    JoinRandomMsg m;
    queue(m);
    joinAsk_ = JoinAsk::Random;
}

void Rooms::createRoom(int maxPlayers) {
    if (!mayJoin()) return drop("join while not ready");
    CreateRoomMsg m{static_cast<uint8_t>(std::clamp(maxPlayers, 1, static_cast<int>(kMaxPlayersPerRoom)))};
    queue(m);
    joinAsk_ = JoinAsk::Create;
}

void Rooms::joinOrCreateRoom(int maxPlayers) {
    if (!mayJoin()) return drop("join while not ready");
    JoinOrCreateMsg m{static_cast<uint8_t>(std::clamp(maxPlayers, 1, static_cast<int>(kMaxPlayersPerRoom)))};
    queue(m);
    // Answered as a random join: a redirect is followed, and a failure there is the random join's.
    joinAsk_ = JoinAsk::Random;
}

void Rooms::joinRoom(const std::string& name) {
    if (!mayJoin()) return drop("join while not ready");
    JoinRoomMsg m{name.substr(0, kMaxRoomName)};
    queue(m);
    joinAsk_ = JoinAsk::Name;
}

void Rooms::createPrivateRoom(int maxPlayers) {
    if (!mayJoin()) return drop("join while not ready");
    CreatePrivateRoomMsg m{static_cast<uint8_t>(std::clamp(maxPlayers, 1, static_cast<int>(kMaxPlayersPerRoom)))};
    queue(m);
    joinAsk_ = JoinAsk::Private;
}

void Rooms::joinByCode(const std::string& code) {
    if (!mayJoin()) return drop("join while not ready");
    std::string kept;
    for (char ch : code)
        if (ch != ' ' && ch != '-') kept += ch;
    // What cannot be any code still goes: the server's refusal comes back on the frame loop's
    // phase like every other answer.
    if (kept.size() > kMaxRoomCode || !validUtf8(kept)) kept.clear();
    JoinByCodeMsg m{kept};
    queue(m);
    joinAsk_ = JoinAsk::Code;
}

void Rooms::joinFailed(RefuseCode code, const std::string& reason) {
    const JoinAsk asked = joinAsk_;
    const bool redirected = redirected_;
    joinAsk_ = JoinAsk::None;
    redirected_ = false;
    // A random join that was sent elsewhere and failed there failed as a random join.
    if (code == RefuseCode::RandomJoinFailed || (redirected && asked == JoinAsk::Random)) {
        emit({RoomEvent::Kind::RandomJoinFailed, 0, reason});
        toListeners([](RoomListener& l) { l.onRandomJoinFailed(); });
    } else {
        emit({RoomEvent::Kind::JoinFailed, static_cast<int>(code), reason});
        toListeners([&](RoomListener& l) { l.onJoinRoomFailed(code, reason); });
    }
}

void Rooms::followRedirect(const std::string& host, uint16_t port, const std::string& token) {
    // The node this device leaves holds nothing of it: told at once, not waited for.
    if (link_ && link_->peer && link_->up) {
        enet_peer_disconnect_now(link_->peer, 1);
        link_->peer = nullptr;
    }
    resetLink();
    homeHost_ = targetHost_;
    homePort_ = targetPort_;
    targetHost_ = host;
    targetPort_ = port;
    redirectToken_ = token;
    returningHome_ = false;
    redirected_ = true;
    outPackets_.clear();
    outbox_.clear();
    outboxCount_ = 0;
    newSession();
    state_ = State::Redirecting;
    startConnection(false);
    // The connection's first datagram leaves now, not at the next send tick.
    if (link_ && link_->host) enet_host_flush(link_->host);
}

bool Rooms::redirectFailed() {
    resetLink();
    if (returningHome_) {
        returningHome_ = false;
        joinAsk_ = JoinAsk::None;
        state_ = State::AwaitingWelcome;  // no seat to keep: lost as a connection is
        return false;
    }
    game_.log().line("room service: the server holding the room did not answer; back to the one this device came from");
    returningHome_ = true;
    redirectToken_.clear();
    targetHost_ = homeHost_;
    targetPort_ = homePort_;
    state_ = State::Redirecting;
    startConnection(false);
    return true;
}

void Rooms::leaveRoom() {
    if (inRoom_ && state_ == State::Reconnecting) {
        // Away: the seat is given up as soon as the link is back (the server first hands it back,
        // then hears the leave).
        LeaveRoomMsg m;
        queue(m);
        leaveSerial_ = sentSerial_;
        clearRoom(true);
        awaitingLeft_ = true;
        leftWhileAway_ = true;
        emit({RoomEvent::Kind::LeftRoom, 0, ""});
        toListeners([](RoomListener& l) { l.onLeftRoom(); });
        return;
    }
    if (!inRoom_ || state_ != State::Ready) return;
    LeaveRoomMsg m;
    queue(m);
    leaveSerial_ = sentSerial_;
    // The room is gone for this device at once; the server's answer only confirms it. Until it
    // comes, the seat is the server's to keep (see connectionLost).
    clearRoom(true);
    awaitingLeft_ = true;
    emit({RoomEvent::Kind::LeftRoom, 0, ""});
    toListeners([](RoomListener& l) { l.onLeftRoom(); });
}

void Rooms::leaveRoomKeepingObjects() {
    if (!inRoom_) return;
    letObjectsGo();
    leaveRoom();
}

void Rooms::letObjectsGo() {
    for (auto it = views_.begin(); it != views_.end();) {
        NetworkView* v = it->second.get();
        if (!v || v->isSceneView()) {
            ++it;
            continue;
        }
        v->registered_ = false;  // its removal later tells nobody, and its view id is free again
        it = views_.erase(it);
    }
}

void Rooms::setRoomOpen(bool open) {
    if (!isMasterClient()) return;
    roomOpen_ = open;
    SetRoomOpenMsg m{open};
    queue(m);
}

RoomPlayer Rooms::playerAt(size_t i) const {
    const auto& p = players_[i];
    return {p.actor, p.nickname, p.active, p.actor == master_, p.actor == actor_};
}

std::vector<RoomPlayer> Rooms::players() const {
    std::vector<RoomPlayer> out;
    for (size_t i = 0; i < players_.size(); ++i) out.push_back(playerAt(i));
    return out;
}

std::optional<RoomPlayer> Rooms::player(int actor) const {
    for (size_t i = 0; i < players_.size(); ++i)
        if (players_[i].actor == actor) return playerAt(i);
    return std::nullopt;
}

std::optional<RoomPlayer> Rooms::nextPlayer() const {
    if (players_.size() < 2) return std::nullopt;
    for (size_t i = 0; i < players_.size(); ++i)
        if (players_[i].actor > actor_) return playerAt(i);
    return playerAt(players_[0].actor == actor_ ? 1 : 0);
}

bool Rooms::followsScene(const std::string& name) {
    if (syncScenes_.empty() || syncScenes_.count(name)) return true;
    game_.log().line("room service: the master client asked for the scene \"" + cleanDisplayName(name) +
                     "\", which is not one of this game's online scenes; staying");
    return false;
}

void Rooms::loadScene(const std::string& name) {
    if (isMasterClient() && state_ == State::Ready) {
        LoadSceneMsg m{name.substr(0, kMaxSceneName)};
        queue(m);
    }
    game_.scenes().load(name);
    // What the room says next is for the new scene's listeners (a player entering as the master
    // goes to its waiting room), as on a device that follows the master's load.
    if (inRoom_) waitingForScene_ = true;
}

void Rooms::setStreamRate(int perSecond) { streamRate_ = std::clamp(perSecond, 1, 60); }
void Rooms::setSendRate(int perSecond) { sendRate_ = std::clamp(perSecond, 1, 120); }

// ---------------------------------------------------------------------------------------------
// Views and objects

void Rooms::adopt(NetworkView& v) {
    if (pending_.active) {
        // The root view of an object being made over the network.
        pending_.active = false;
        v.viewId = static_cast<int32_t>(pending_.viewId);
        v.owner_ = pending_.owner;
        v.resource_ = pending_.resource;
    }
    if (v.viewId <= 0) return;
    auto id = static_cast<uint32_t>(v.viewId);
    auto it = views_.find(id);
    if (it != views_.end() && it->second.get() && it->second.get() != &v) {
        game_.log().line("room service: view id " + std::to_string(id) + " is taken by \"" + it->second->object().name() +
                         "\"; \"" + v.object().name() + "\" is not networked");
        return;
    }
    views_[id] = Ref<NetworkView>(&v);
    v.registered_ = true;
}

void Rooms::forget(NetworkView& v) {
    if (!v.registered_) return;
    v.registered_ = false;
    auto id = static_cast<uint32_t>(v.viewId);
    auto it = views_.find(id);
    if (it != views_.end() && (it->second.get() == &v || !it->second.get())) views_.erase(it);
    // An object of this device removed by anything but the room (a scene load, its own code):
    // the room forgets it too, so late joiners do not get it.
    if (!v.networkDestroyed_ && !leaving_ && inRoom_ && state_ == State::Ready && !v.isSceneView() && v.owner_ == actor_) {
        DestroyMsg m{id};
        queue(m);
    }
}

NetworkView* Rooms::view(int viewId) const {
    if (viewId <= 0) return nullptr;
    auto it = views_.find(static_cast<uint32_t>(viewId));
    return it == views_.end() ? nullptr : it->second.get();
}

SceneObject* Rooms::spawn(uint32_t viewId, int owner, const std::string& resource, Vec3 pos, Quat rot) {
    Game::Scope scope(game_);
    const Template* t = game_.assets().templateNamed(resource);
    if (!t || !t->root()) {
        game_.log().line("room service: no template \"" + resource + "\" for the networked object " + std::to_string(viewId));
        drop("unknown resource");
        return nullptr;
    }
    bool hasView = t->root()->getComponent<NetworkView>() != nullptr;
    pending_ = {viewId, owner, resource, hasView};
    SceneObject& o = game_.world().instantiate(*t->root(), pos, rot);
    pending_.active = false;
    if (!hasView) {
        // A template without a view gets one; it takes the id at once.
        pending_ = {viewId, owner, resource, true};
        o.addComponent<NetworkView>();
        pending_.active = false;
    }
    return &o;
}

SceneObject* Rooms::instantiate(const std::string& resource, Vec3 position, Quat rotation, int group) {
    if (!inRoom_ || state_ == State::Disconnected) {
        game_.log().line("room service: cannot make \"" + resource + "\" over the network outside a room");
        return nullptr;
    }
    if (resource.empty() || resource.size() > kMaxResourceName) {
        game_.log().line("room service: the resource name \"" + resource + "\" is empty or too long");
        return nullptr;
    }
    uint32_t limit = static_cast<uint32_t>(actor_ + 1) * kViewIdBlock;
    if (nextViewId_ >= limit) {
        game_.log().line("room service: this player has used every view id of its block");
        return nullptr;
    }
    if (!game_.assets().templateNamed(resource)) {
        game_.log().line("room service: no template \"" + resource + "\"");
        return nullptr;
    }
    uint32_t id = nextViewId_++;
    SceneObject* o = spawn(id, actor_, resource, position, rotation);
    if (!o) return nullptr;
    InstantiateMsg m{id, resource, position, rotation, static_cast<uint8_t>(std::clamp(group, 0, 255))};
    queue(m);
    return o;
}

bool Rooms::destroy(SceneObject& object) {
    NetworkView* v = object.getComponent<NetworkView>();
    if (!v || !v->registered_ || v->isSceneView()) {
        game_.world().destroy(object);
        return true;
    }
    if (inRoom_ && v->owner_ != actor_ && !isMasterClient()) {
        game_.log().line("room service: \"" + object.name() + "\" belongs to another player; only its owner or the master client removes it");
        return false;
    }
    if (inRoom_) {
        DestroyMsg m{static_cast<uint32_t>(v->viewId)};
        queue(m);
    }
    v->networkDestroyed_ = true;
    game_.world().destroy(object);
    return true;
}

void Rooms::removeObjectsOf(int actor) {
    std::vector<SceneObject*> gone;
    for (auto& [id, ref] : views_)
        if (NetworkView* v = ref.get())
            if (!v->isSceneView() && (actor == 0 || v->owner_ == actor)) gone.push_back(&v->object());
    for (SceneObject* o : gone) {
        if (auto* v = o->getComponent<NetworkView>()) v->networkDestroyed_ = true;
        game_.world().destroy(*o);
    }
}

void Rooms::clearRoom(bool destroyObjects) {
    if (destroyObjects) {
        bool was = leaving_;
        leaving_ = true;
        removeObjectsOf(0);
        leaving_ = was;
    }
    inRoom_ = false;
    roomName_.clear();
    privateCode_.clear();
    players_.clear();
    awayUntil_.clear();
    actor_ = master_ = 0;
    waitingForScene_ = false;
    inbound_.clear();
    received_.clear();
    acksFrom_.clear();
    streamSeq_ = 0;
    streaming_ = false;
    std::fill(sentSeqs_.begin(), sentSeqs_.end(), 0);
}

// ---------------------------------------------------------------------------------------------
// Remote calls

void Rooms::rpcArgs(NetworkView& view, const std::string& name, RpcTarget target, RpcArgs args) {
    if (view.viewId <= 0 || name.empty() || name.size() > kMaxRpcName) {
        game_.log().line("room service: remote call \"" + name + "\" on a view without an id or with a bad name");
        return;
    }
    std::vector<uint8_t> encoded;
    if (!encodeRpcArgs(args, encoded)) {
        game_.log().line("room service: the arguments of remote call \"" + name + "\" are over the limits");
        return;
    }
    auto id = static_cast<uint32_t>(view.viewId);
    bool online = inRoom_ && state_ != State::Disconnected;
    bool runHere = !online || target == RpcTarget::All || (target == RpcTarget::Master && isMasterClient());
    bool sendOut = online && !(target == RpcTarget::Master && isMasterClient());
    if (sendOut) {
        RpcMsg m{id, target, name, std::move(encoded)};
        queue(m);
        ++stats_.rpcsSent;
    }
    if (runHere) dispatchRpc(online ? actor_ : 0, id, name, args);
}

void Rooms::dispatchRpc(int sender, uint32_t viewId, const std::string& name, const RpcArgs& args) {
    NetworkView* v = view(static_cast<int>(viewId));
    if (!v) return drop("call for an object that is not here");
    const auto* entries = cb::detail::rpcsNamed(name);
    if (!entries) return drop("call of an unknown operation");
    Game::Scope scope(game_);
    Ref<SceneObject> obj(&v->object());
    int previous = rpcSender_;
    rpcSender_ = sender;
    bool ran = false, mismatch = false;
    std::vector<Component*> comps;
    for (auto& c : obj->components()) comps.push_back(c.get());
    std::vector<Ref<Component>> refs(comps.begin(), comps.end());
    for (auto& ref : refs) {
        Component* c = ref.get();
        if (!c) continue;
        for (auto& e : *entries)
            if (e.type == std::type_index(typeid(*c))) {
                if (e.call(*c, args)) ran = true;
                else mismatch = true;
            }
    }
    rpcSender_ = previous;
    if (mismatch) {
        drop("call arguments do not match");
        game_.log().line("room service: remote call \"" + name + "\" came with arguments of other types; dropped");
    } else if (!ran) {
        drop("call of an unknown operation");
    }
}

// ---------------------------------------------------------------------------------------------
// The frame

void Rooms::runPhase(FramePhase phase) {
    if (phase == FramePhase::AfterInput) {
        pollNetwork();
        processInbound();
    } else if (phase == FramePhase::Draw) {
        sendTick();
    }
}

void Rooms::pollNetwork() {
    if (!link_ || !link_->host) {
        if (state_ == State::Reconnecting && wallNow() > deadline_) connectionLost("the connection was lost");
        return;
    }
    ENetEvent ev;
    int guard = 0;
    while (link_ && link_->host && enet_host_service(link_->host, &ev, 0) > 0 && ++guard < 10000) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            link_->up = true;
            // ENet's own timeout is a backstop for a link that goes quiet (linkWentQuiet): over a
            // lossy link its resends of one datagram may well take longer than the silence allowed.
            enet_peer_timeout(link_->peer, 0, settings_.peerTimeoutMs * kEnetTimeoutFactor, settings_.peerTimeoutMs * kEnetTimeoutFactor);
            link_->heardAt = wallNow();
            enet_peer_ping_interval(link_->peer, kPingIntervalMs);
            if (state_ == State::Probing || state_ == State::Connecting) state_ = State::AwaitingWelcome;
            lanProbe_.stop();  // this machine's server answered first
            const bool resume = state_ == State::Reconnecting;
            HelloMsg h{kProtocolVersion, gameVersion_, nickname_, resume ? token_ : 0, resume ? roomRead_ : 0};
            std::vector<uint8_t> one, batch;
            encodeMessage(h, one);
            appendToBatch(batch, one);
            ENetPacket* p = enet_packet_create(batch.data(), batch.size(), ENET_PACKET_FLAG_RELIABLE);
            if (enet_peer_send(link_->peer, kReliableChannel, p) != 0) enet_packet_destroy(p);
            enet_host_flush(link_->host);
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            std::span<const uint8_t> data(ev.packet->data, ev.packet->dataLength);
            if (ev.channelID == kReliableChannel) {
                bool whole = forEachInBatch(data, [&](uint8_t type, std::span<const uint8_t> body) {
                    countRead(type, body);
                    GoodbyeMsg bye;
                    if (type == static_cast<uint8_t>(MsgType::Goodbye) && decodeMessage(body, bye)) {
                        // The link's end follows at once: known before it comes, so that no seat
                        // is taken up again on a server that is going away.
                        intentionalDisconnect_ = true;
                        goodbye_ = bye.reason.empty() ? "the server closed the connection" : bye.reason;
                    }
                    inbound_.push_back({kReliableChannel, type, std::vector<uint8_t>(body.begin(), body.end())});
                });
                if (!whole) drop("malformed packet");
            } else if (ev.channelID == kStreamChannel && !data.empty()) {
                inbound_.push_back({kStreamChannel, data[0], std::vector<uint8_t>(data.begin() + 1, data.end())});
            } else {
                drop("malformed packet");
            }
            enet_packet_destroy(ev.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            bool wasUp = link_->up;
            link_->peer = nullptr;
            resetLink();
            if (state_ == State::Probing && !wasUp) {
                // Handled below with the probe's deadline.
                deadline_ = 0;
                break;
            }
            connectionLost(!goodbye_.empty() ? goodbye_ : wasUp ? "the connection was lost" : "no room server answered");
            return;
        }
        default: break;
        }
    }
    if (link_ && link_->peer) rooms::keepResendsSteady(*link_->peer);
    if (linkWentQuiet()) {
        resetLink();
        connectionLost("the connection was lost");
        return;
    }
    double now = wallNow();
    if (state_ == State::Probing && lanProbe_.running() && !lanFound_) lanFound_ = lanProbe_.poll(now);
    if (state_ == State::Probing && now > deadline_) {
        // Nothing on 127.0.0.1: a server the local network offered, else one started here.
        if (lanProbe_.heardOtherProtocol() && !lanFound_)
            game_.log().line("room service: a room server of another version answered on the local network");
        lanProbe_.stop();
        if (lanFound_) {
            game_.log().line("room service: found the room server " + lanFound_->host + ":" + std::to_string(lanFound_->port) +
                             " on the local network (" + lanFound_->serverVersion + ")");
            resetLink();
            targetHost_ = lanFound_->host;
            targetPort_ = lanFound_->port;
            lanTarget_ = true;
            lanFound_.reset();
            state_ = State::Connecting;
            startConnection(false);
        } else {
            startEmbeddedServer();
        }
    } else if ((state_ == State::Connecting || state_ == State::AwaitingWelcome || state_ == State::Redirecting) && now > deadline_) {
        connectionLost("no room server answered");
    } else if (state_ == State::Reconnecting && now > deadline_) {
        connectionLost("the connection was lost");
    }
}

bool Rooms::linkWentQuiet() {
    // Nothing at all came in for the peer timeout: the link is dead. A live one brings the
    // server's pings every ping interval, and in a room its streams and acknowledgements too, so
    // that even a lossy one is seldom that quiet; ENet alone would wait for a resend to find its
    // oldest datagram past its timeout, which its back-off may put at twice that.
    if (!link_ || !link_->host || !link_->peer || !link_->up || link_->peer->state != ENET_PEER_STATE_CONNECTED) return false;
    const double now = wallNow();
    if (link_->host->totalReceivedPackets > 0) {
        link_->heardAt = now;
        countDatagrams();  // counted and cleared: the next datagram shows as new
    }
    return now - link_->heardAt > settings_.peerTimeoutMs / 1000.0;
}

void Rooms::connectionLost(const std::string& cause) {
    resetLink();
    if (state_ == State::Redirecting && redirectFailed()) return;
    // Not taken by this server (no answer, refused): the next place to look, when there is one.
    if ((state_ == State::Connecting || state_ == State::AwaitingWelcome || state_ == State::Probing) && !inRoom_ &&
        tryNextServer())
        return;
    if (state_ == State::Ready && !inRoom_ && awaitingLeft_ && token_ && settings_.reconnectSeconds > 0 && !intentionalDisconnect_) {
        // Out of the room, but the server has not confirmed the leave: the leave, and whatever was
        // sent before it (the last calls of a battle), may have died with the link, and the server
        // keeps the seat, as for any lost connection, to be waited out by the others. The seat is
        // taken back to deliver them, quietly: for this device the room is gone already.
        state_ = State::Reconnecting;
        leftWhileAway_ = true;
        deadline_ = wallNow() + settings_.reconnectSeconds;
        game_.log().line("room service: the connection was lost before the server confirmed the leave; delivering it");
        startConnection(false);
        return;
    }
    if (state_ == State::Ready && inRoom_ && token_ && settings_.reconnectSeconds > 0 && !intentionalDisconnect_) {
        // Take the seat up again while the server keeps it.
        state_ = State::Reconnecting;
        deadline_ = wallNow() + settings_.reconnectSeconds;
        emit({RoomEvent::Kind::ConnectionInterrupted, 0, cause});
        toListeners([](RoomListener& l) { l.onConnectionInterrupted(); });
        startConnection(false);
        return;
    }
    if (state_ == State::Reconnecting && wallNow() <= deadline_) {
        // This attempt failed; try again while the seat may still be there.
        startConnection(false);
        return;
    }
    bool wasInRoom = inRoom_;
    state_ = State::Disconnected;
    awaitingLeft_ = leftWhileAway_ = false;
    clearRoom(true);
    if (wasInRoom) {
        emit({RoomEvent::Kind::LeftRoom, 0, ""});
        toListeners([](RoomListener& l) { l.onLeftRoom(); });
    }
    emit({RoomEvent::Kind::Disconnected, 0, cause});
    toListeners([&](RoomListener& l) { l.onDisconnectedFromRooms(cause); });
}

void Rooms::processInbound() {
    if (waitingForScene_ && !game_.scenes().pending()) waitingForScene_ = false;
    while (!inbound_.empty() && !waitingForScene_) {
        Inbound in = std::move(inbound_.front());
        inbound_.pop_front();
        if (in.channel == kStreamChannel) handleStream(in);
        else handle(in);
    }
}

void Rooms::enteredRoom(const JoinedMsg& j) {
    inRoom_ = true;
    roomName_ = j.room;
    privateCode_ = j.code;
    joinAsk_ = JoinAsk::None;
    redirected_ = false;
    actor_ = j.actor;
    master_ = j.master;
    maxPlayers_ = j.maxPlayers;
    roomOpen_ = j.open;
    epoch_ = j.epoch;
    awaitingLeft_ = false;
    nextViewId_ = std::max(j.nextViewId, static_cast<uint32_t>(actor_) * kViewIdBlock + 1);
    players_ = j.players;
    std::sort(players_.begin(), players_.end(), [](auto& a, auto& b) { return a.actor < b.actor; });
    received_.clear();
    acksFrom_.clear();
    if (autoSceneSync_ && !j.scene.empty() && j.scene != game_.scenes().activeName() && followsScene(j.scene)) {
        game_.scenes().load(j.scene);
        waitingForScene_ = true;
    }
}

void Rooms::handle(const Inbound& in) {
    auto body = std::span<const uint8_t>(in.body);
    auto t = static_cast<MsgType>(in.type);
    switch (t) {
    case MsgType::Welcome: return onWelcome(body);
    case MsgType::Refused: return onRefused(body);
    case MsgType::Joined: return onJoined(body);
    case MsgType::JoinFailed: return onJoinFailed(body);
    case MsgType::Redirect: return onRedirect(body);
    case MsgType::Goodbye: return onGoodbye(body);
    case MsgType::LeftRoom: return onLeftRoom(body);
    default: break;
    }
    if (!inRoom_) {
        // What the room sent before it heard that this device left is expected, not a fault.
        if (!awaitingLeft_) drop("room message outside a room");
        return;
    }
    switch (t) {
    case MsgType::PlayerEntered: return onPlayerEntered(body);
    case MsgType::PlayerLeft: return onPlayerLeft(body);
    case MsgType::PlayerActivity: return onPlayerActivity(body);
    case MsgType::MasterChanged: return onMasterChanged(body);
    case MsgType::NicknameChanged: return onNicknameChanged(body);
    case MsgType::SceneChanged: return onSceneChanged(body);
    case MsgType::Instantiated: return onInstantiated(body);
    case MsgType::Destroyed: return onDestroyed(body);
    case MsgType::RpcFrom: return onRpcFrom(body);
    default:
        drop("unknown message");
    }
}

void Rooms::onWelcome(std::span<const uint8_t> body) {
    WelcomeMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    if (state_ == State::Reconnecting && m.sessionToken != token_) {
        // The seat is gone (the grace period ended): connected again, but out of the room.
        token_ = m.sessionToken;
        state_ = State::Ready;
        bool told = leftWhileAway_;
        leftWhileAway_ = false;
        outPackets_.clear();  // what was meant for that room
        outbox_.clear();
        outboxCount_ = 0;
        // What this device asked for after it left (a join) was meant for no room: it goes on
        // in the new session.
        std::vector<std::vector<uint8_t>> afterLeave;
        if (told && awaitingLeft_)
            for (Sent& s : sent_)
                if (s.serial > leaveSerial_) afterLeave.push_back(std::move(s.bytes));
        awaitingLeft_ = false;  // the seat is gone, and the leave with it
        newSession();
        clearRoom(true);
        for (auto& one : afterLeave) queueMessage(std::move(one));
        if (!told) {
            emit({RoomEvent::Kind::LeftRoom, 0, "the seat was not kept"});
            toListeners([](RoomListener& l) { l.onLeftRoom(); });
        }
        return;
    }
    if (state_ == State::Redirecting) {
        // At the node a redirect sent this device to (or back at the one it came from).
        token_ = m.sessionToken;
        state_ = State::Ready;
        if (returningHome_) {
            returningHome_ = false;
            joinFailed(RefuseCode::NoSuchRoom, "the server holding the room did not answer");
            return;
        }
        JoinReservedMsg j{redirectToken_};
        redirectToken_.clear();
        queue(j);
        // Sent now, not at the next send tick: the reservation runs out.
        flushOutbox();
        if (link_ && link_->host) enet_host_flush(link_->host);
        return;
    }
    if (state_ == State::Reconnecting) resendUnheard(m.heard);  // the seat is taken back
    token_ = m.sessionToken;
    if (state_ == State::AwaitingWelcome) {
        state_ = State::Ready;
        emit({RoomEvent::Kind::Connected, 0, ""});
        toListeners([](RoomListener& l) { l.onConnectedToRooms(); });
    }
}

void Rooms::onRefused(std::span<const uint8_t> body) {
    RefusedMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    intentionalDisconnect_ = true;
    state_ = State::AwaitingWelcome;  // no seat to keep
    connectionLost("refused: " + m.reason);
}

void Rooms::onJoined(std::span<const uint8_t> body) {
    JoinedMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    bool rejoin = state_ == State::Reconnecting;
    if (rejoin) state_ = State::Ready;
    if (rejoin && leftWhileAway_) {
        // The seat handed back to a device that left meanwhile: its leave follows at once.
        leftWhileAway_ = false;
        return;
    }
    bool same = rejoin && inRoom_ && roomName_ == m.room && actor_ == m.actor;
    if (rejoin && !same) {
        clearRoom(true);
    }
    const uint32_t ownNext = nextViewId_;
    // The seat taken back: every room message after what this device read follows the room's
    // state, in order (the server takes a seat back only when it still has all of them). So
    // the room as this device knew it, with those applied, is the room now: its players and
    // master stay as they were here until the messages change them, and the objects of
    // others stay until a "Destroyed" or a "PlayerLeft" removes them. Taking the room's
    // present list instead would remove, before the missed calls arrive, the objects they
    // are for (the castle of a master who ended the battle and left meanwhile). This
    // device's own objects stay too: what it made or removed while the link was down (or in
    // flight on the dying link) is sent again.
    const std::vector<rooms::PlayerInfo> knownPlayers = players_;
    const int knownMaster = master_;
    enteredRoom(m);
    if (same) {
        players_ = knownPlayers;
        master_ = knownMaster;
        // Ids handed out while the server had not heard of them are not handed out again.
        nextViewId_ = std::max(nextViewId_, ownNext);
        emit({RoomEvent::Kind::ConnectionResumed, 0, ""});
        toListeners([](RoomListener& l) { l.onConnectionResumed(); });
    } else {
        emit({RoomEvent::Kind::JoinedRoom, actor_, roomName_});
        toListeners([](RoomListener& l) { l.onJoinedRoom(); });
    }
}

void Rooms::onJoinFailed(std::span<const uint8_t> body) {
    JoinFailedMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    joinFailed(m.code, m.reason);
}

void Rooms::onRedirect(std::span<const uint8_t> body) {
    RedirectMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    if (state_ != State::Ready || inRoom_ || joinAsk_ == JoinAsk::None) return drop("redirect out of state");
    auto where = RoomsSettings::parse(m.address);
    if (!where || where->host.empty() || m.token.empty()) {
        game_.log().line("room service: the server sent this device to \"" + cleanDisplayName(m.address) + "\", which is no address");
        return joinFailed(RefuseCode::BadRequest, "the server sent this device to an address it cannot use");
    }
    followRedirect(where->host, where->port, m.token);
}

void Rooms::onGoodbye(std::span<const uint8_t>) {
    // The server is going away (read as it came in, see pollNetwork): no seat to take back there.
    if (state_ != State::Disconnected && !goodbye_.empty()) connectionLost(goodbye_);
}

void Rooms::onLeftRoom(std::span<const uint8_t> body) {
    LeftRoomMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    awaitingLeft_ = false;  // this device left at once when it asked
}

void Rooms::onPlayerEntered(std::span<const uint8_t> body) {
    PlayerEnteredMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    players_.push_back({m.actor, m.nickname, true});
    std::sort(players_.begin(), players_.end(), [](auto& a, auto& b) { return a.actor < b.actor; });
    RoomPlayer p = *player(m.actor);
    emit({RoomEvent::Kind::PlayerEntered, m.actor, m.nickname});
    toListeners([&](RoomListener& l) { l.onPlayerEntered(p); });
}

void Rooms::onPlayerLeft(std::span<const uint8_t> body) {
    PlayerLeftMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    auto p = player(m.actor);
    if (!p) return drop("unknown actor");
    removeObjectsOf(m.actor);
    players_.erase(std::remove_if(players_.begin(), players_.end(), [&](auto& x) { return x.actor == m.actor; }), players_.end());
    awayUntil_.erase(m.actor);
    received_.erase(m.actor);
    acksFrom_.erase(m.actor);
    emit({RoomEvent::Kind::PlayerLeft, m.actor, p->nickname});
    toListeners([&](RoomListener& l) { l.onPlayerLeft(*p); });
}

void Rooms::onPlayerActivity(std::span<const uint8_t> body) {
    PlayerActivityMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    for (auto& p : players_)
        if (p.actor == m.actor) p.active = m.active;
    auto p = player(m.actor);
    if (!p) return drop("unknown actor");
    if (m.active) awayUntil_.erase(m.actor);
    else awayUntil_[m.actor] = wallNow() + m.graceMs / 1000.0;
    // Back: what it had read of this device's stream is gone with its old link (it starts
    // from a full packet). What this device read of its stream stays: its packets go on from
    // the same sequence, and may come in before this message does.
    if (m.active) acksFrom_.erase(m.actor);
    emit({RoomEvent::Kind::PlayerConnection, m.actor, m.active ? "back" : "away"});
    toListeners([&](RoomListener& l) { l.onPlayerConnectionChanged(*p); });
}

void Rooms::onMasterChanged(std::span<const uint8_t> body) {
    MasterChangedMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    master_ = m.actor;
    auto p = player(m.actor);
    if (!p) return drop("unknown actor");
    emit({RoomEvent::Kind::MasterSwitched, m.actor, p->nickname});
    toListeners([&](RoomListener& l) { l.onMasterClientSwitched(*p); });
}

void Rooms::onNicknameChanged(std::span<const uint8_t> body) {
    NicknameChangedMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    for (auto& p : players_)
        if (p.actor == m.actor) p.nickname = m.nickname;
}

void Rooms::onSceneChanged(std::span<const uint8_t> body) {
    SceneChangedMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    if (autoSceneSync_ && followsScene(m.scene)) {
        game_.scenes().load(m.scene);
        waitingForScene_ = true;  // what follows belongs to the new scene
    }
}

void Rooms::onInstantiated(std::span<const uint8_t> body) {
    InstantiatedMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    if (m.viewId / kViewIdBlock != m.owner) return drop("view id outside its owner's block");
    // Already here (a seat taken back: the room's list, and the missed messages after it, name
    // what this device has), or this device's own: an own object that is not here was removed
    // while the link was down, and its removal is on its way again.
    if (!view(static_cast<int>(m.viewId)) && m.owner != actor_) spawn(m.viewId, m.owner, m.resource, m.position, m.rotation);
}

void Rooms::onDestroyed(std::span<const uint8_t> body) {
    DestroyedMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    if (NetworkView* v = view(static_cast<int>(m.viewId))) {
        v->networkDestroyed_ = v->removedByRoom_ = true;
        game_.world().destroy(v->object());
    }
}

void Rooms::onRpcFrom(std::span<const uint8_t> body) {
    RpcFromMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    RpcArgs args;
    if (!decodeRpcArgs(m.args, args)) return drop("malformed call arguments");
    ++stats_.rpcsReceived;
    dispatchRpc(m.sender, m.viewId, m.name, args);
}

void Rooms::handleStream(const Inbound& in) {
    // Streams are not ordered with the room's reliable messages: packets of a room this device
    // left, or of a player who left, still come in now and then. They are no fault.
    if (!inRoom_) return;
    auto body = std::span<const uint8_t>(in.body);
    auto t = static_cast<MsgType>(in.type);
    if (t == MsgType::StreamAckFrom) {
        StreamAckFromMsg m;
        if (!decodeMessage(body, m)) return drop("malformed message");
        if (m.epoch != epoch_) return;  // of an earlier stay in a room
        Ack& a = acksFrom_[m.receiver];
        if (m.latest >= a.latest) a = {m.latest, m.earlier};
        return;
    }
    if (t != MsgType::StreamFrom) return drop("unknown message");
    StreamFromMsg m;
    if (!decodeMessage(body, m)) return drop("malformed message");
    if (m.epoch != epoch_) return;  // of an earlier stay in a room
    auto p = player(m.sender);
    if (m.sender == actor_) return drop("stream from this device's own actor");
    if (!p) return;  // a player who left a moment ago
    auto& slot = received_[m.sender];
    if (!slot) slot = std::make_unique<SenderStreams>();
    SenderStreams& s = *slot;
    if (m.seq <= s.lastRead) return drop("older stream packet");
    const StreamSnapshot* base = nullptr;
    if (m.baseline) {
        base = s.find(m.baseline);
        if (!base) return drop("stream baseline not here");
    }
    size_t at = m.seq % SenderStreams::kRing;
    // Decoded into the ring slot; when the slot holds the baseline itself, through a scratch copy.
    StreamSnapshot decoded;
    StreamSnapshot& target = (base == &s.ring[at]) ? decoded : s.ring[at];
    if (!decodeStream(m.payload, base, target)) {
        s.seqs[at] = 0;
        return drop("malformed stream");
    }
    if (&target == &decoded) s.ring[at] = std::move(decoded);
    s.seqs[at] = m.seq;
    // Acknowledge: the newest and which of the 32 before it are here.
    uint32_t earlier = 0;
    for (uint32_t i = 0; i < 32 && m.seq > i + 1; ++i)
        if (s.find(m.seq - 1 - i)) earlier |= 1u << i;
    s.ackLatest = m.seq;
    s.ackEarlier = earlier;
    s.ackDue = true;
    const double now = wallNow();
    if (s.lastRead) {
        // Smoothed: a packet written one send tick late (or read a frame late) moves it a little.
        const double gap = (now - s.readAt) / static_cast<double>(m.seq - s.lastRead);  // lost ones counted in
        s.interval = s.interval > 0 ? s.interval + (gap - s.interval) / 4 : gap;
    }
    s.readAt = now;
    s.lastRead = m.seq;
    ++stats_.streamPacketsRead;
    Game::Scope scope(game_);
    const StreamSnapshot& snap = s.ring[at];
    for (const auto& v : snap.views) {
        NetworkView* nv = view(static_cast<int>(v.viewId));
        if (!nv) continue;  // not here (yet, or any more): no effect
        if (nv->ownerActor() != m.sender) {
            drop("stream of an object its sender does not own");
            continue;
        }
        nv->streamedScratch_.clear();
        nv->object().getComponents<Streamed>(nv->streamedScratch_);
        StateStream r = StateStream::reader(snap.wordsOf(v));
        for (Streamed* c : nv->streamedScratch_) c->serialize(r);
        if (r.overrun()) drop("stream shorter than its reader");
    }
}

void Rooms::queueMessage(std::vector<uint8_t>&& one) {
    const double now = wallNow();
    // Up: only what a dying link may have had in flight is kept; down: all, up to the bound.
    const double window = (settings_.peerTimeoutMs + kPingIntervalMs) / 1000.0 + kKeptSlackSeconds;
    const bool up = state_ == State::Ready;
    while (!sent_.empty() && (sent_.size() >= kMaxKeptMessages || (up && sent_.front().at < now - window))) sent_.pop_front();
    appendToOutbox(one);
    sent_.push_back({++sentSerial_, now, std::move(one)});
}

void Rooms::appendToOutbox(std::span<const uint8_t> one) {
    if (outboxCount_ >= kMaxMessagesPerPacket || outbox_.size() + one.size() + 4 > kMaxReliablePacket) {
        outPackets_.push_back(std::move(outbox_));
        outbox_.clear();
        outboxCount_ = 0;
    }
    appendToBatch(outbox_, one);
    ++outboxCount_;
}

void Rooms::resendUnheard(uint64_t heard) {
    // Everything queued after what the server read, sent or not, goes again in order.
    outPackets_.clear();
    outbox_.clear();
    outboxCount_ = 0;
    while (!sent_.empty() && sent_.front().serial <= heard) sent_.pop_front();
    if (heard < sentSerial_ && (sent_.empty() || sent_.front().serial != heard + 1)) {
        const uint64_t kept = sent_.empty() ? sentSerial_ : sent_.front().serial - 1;
        game_.log().line("room service: " + std::to_string(kept - heard) + " message(s) sent before the connection dropped are lost");
        drop("lost across a reconnection");
    }
    for (const Sent& m : sent_) appendToOutbox(m.bytes);
}

void Rooms::newSession() {
    sentSerial_ = 0;
    sent_.clear();
    roomRead_ = 0;
    snapshotLeft_ = 0;
}

void Rooms::countRead(uint8_t type, std::span<const uint8_t> body) {
    // The server numbers the room's messages for each seat; a join's object list is not among them.
    switch (static_cast<MsgType>(type)) {
    case MsgType::Joined: {
        JoinedMsg j;
        if (!decodeMessage(body, j)) return;
        if (!j.rejoined) roomRead_ = 0;
        snapshotLeft_ = j.objects;
        return;
    }
    case MsgType::Instantiated:
        if (snapshotLeft_ > 0) {
            --snapshotLeft_;
            return;
        }
        ++roomRead_;
        return;
    case MsgType::PlayerEntered:
    case MsgType::PlayerLeft:
    case MsgType::PlayerActivity:
    case MsgType::MasterChanged:
    case MsgType::NicknameChanged:
    case MsgType::SceneChanged:
    case MsgType::Destroyed:
    case MsgType::RpcFrom: ++roomRead_; return;
    default: return;
    }
}

std::optional<double> Rooms::awaySecondsLeft(int actor) const {
    auto it = awayUntil_.find(actor);
    if (it == awayUntil_.end()) return std::nullopt;
    return std::max(0.0, it->second - wallNow());
}

void Rooms::flushOutbox() {
    if (!outbox_.empty()) {
        outPackets_.push_back(std::move(outbox_));
        outbox_.clear();
        outboxCount_ = 0;
    }
    if (!link_ || !link_->up || state_ == State::Reconnecting) return;  // kept for when the link is back
    for (auto& p : outPackets_) {
        ENetPacket* packet = enet_packet_create(p.data(), p.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(link_->peer, kReliableChannel, packet) != 0) enet_packet_destroy(packet);
        ++stats_.reliablePacketsSent;
        stats_.reliableBytesSent += p.size();
    }
    outPackets_.clear();
}

void Rooms::sendStreamPacket(std::vector<uint8_t>& bytes) {
    if (!link_ || !link_->up) return;
    // Unreliable even when it has to travel in fragments: a stream packet is worth nothing late.
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
    if (enet_peer_send(link_->peer, kStreamChannel, packet) != 0) enet_packet_destroy(packet);
}

void Rooms::sendTick() {
    // Rates are per second of real time: a headless run that steps faster than real time does not
    // send faster.
    double now = wallNow();
    if (now + 1e-9 < nextSend_) return;
    nextSend_ = std::max(nextSend_ + 1.0 / sendRate_, now);
    if (state_ != State::Ready) {
        if (link_ && link_->host) enet_host_flush(link_->host);
        countDatagrams();
        return;
    }
    flushOutbox();
    // The stream is written on the send tick nearest its time: both schedules are kept from when
    // ticks ran, a little after they were due, and a stream time just past this tick's would
    // otherwise slip a whole send tick now and then.
    const bool streamTick = inRoom_ && now + 0.5 / sendRate_ >= nextStream_;
    if (streamTick) {
        nextStream_ = std::max(nextStream_ + 1.0 / streamRate_, now);
        streaming_ = writeStreams();
    }
    if (inRoom_) sendAcks(streamTick);
    if (link_ && link_->host) enet_host_flush(link_->host);
    countDatagrams();
}

double Rooms::nextStreamTick() const {
    // Streams are written on the send tick nearest nextStream_ (see sendTick).
    if (nextStream_ <= nextSend_) return nextSend_;
    const double period = 1.0 / sendRate_;
    return nextSend_ + std::round((nextStream_ - nextSend_) / period) * period;
}

void Rooms::sendAcks(bool streamTick) {
    // An acknowledgement goes out on the send tick after the packet came in, or, when this device
    // streams, with its own next stream packet: the two then leave in one datagram (one flush), and
    // the server relays both to the sender in one too. It waits for that only when this device's
    // next stream tick comes within one of the sender's intervals (and a send tick) after the
    // packet came in: the sender's next packet may still refer to an older one, the one after it no
    // longer (while a round trip and a send tick together are shorter than the interval). A device
    // that streams nothing, or whose next stream tick is further off (it streams more slowly than
    // the sender), acknowledges on its send tick as it would have.
    const double ownTick = streamTick ? 0 : nextStreamTick();
    // A send tick of margin: two devices streaming at one rate on nearly the same ticks still share.
    const double slip = 1.0 / sendRate_;
    for (auto& [sender, s] : received_) {
        if (!s->ackDue) continue;
        if (!streamTick && streaming_ && s->interval > 0 && ownTick <= s->readAt + s->interval + slip) continue;  // rides with the stream
        s->ackDue = false;
        StreamAckMsg a{static_cast<uint16_t>(sender), s->ackLatest, s->ackEarlier};
        scratchBytes_.clear();
        encodeMessage(a, scratchBytes_);
        sendStreamPacket(scratchBytes_);
        ++stats_.streamAcksSent;
        if (streamTick && streaming_) ++stats_.streamAcksWithStream;
    }
}

void Rooms::countDatagrams() {
    if (!link_ || !link_->host) return;
    stats_.datagramsSent += link_->host->totalSentPackets;
    stats_.datagramsReceived += link_->host->totalReceivedPackets;
    link_->host->totalSentPackets = 0;
    link_->host->totalReceivedPackets = 0;
}

bool Rooms::writeStreams() {
    // Nobody to read it: nothing to write.
    bool others = false;
    for (auto& p : players_) others = others || (p.actor != actor_ && p.active);
    if (!others) return false;
    Game::Scope scope(game_);
    current_.clear();
    // Views by ascending id (the packet's order).
    std::vector<std::pair<uint32_t, NetworkView*>> mine;
    for (auto& [id, ref] : views_)
        if (NetworkView* v = ref.get())
            if (v->isMine() && v->isActiveAndEnabled()) mine.push_back({id, v});
    std::sort(mine.begin(), mine.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& [id, v] : mine) {
        v->streamedScratch_.clear();
        v->object().getComponents<Streamed>(v->streamedScratch_);
        if (v->streamedScratch_.empty()) continue;
        scratchWords_.clear();
        StateStream w = StateStream::writer(scratchWords_);
        for (Streamed* c : v->streamedScratch_) c->serialize(w);
        if (w.overrun()) {
            drop("stream longer than the limit");
            continue;
        }
        if (current_.views.size() >= kMaxStreamViews) break;
        current_.add(id, scratchWords_);
    }
    if (current_.views.empty()) return false;
    // The newest packet every other player has: the deltas refer to it.
    uint32_t seq = ++streamSeq_;
    uint32_t baseline = 0;
    for (uint32_t back = 1; back < kHistory && back < seq; ++back) {
        uint32_t cand = seq - back;
        if (sentSeqs_[cand % kHistory] != cand) break;
        bool all = true;
        for (auto& p : players_) {
            if (p.actor == actor_ || !p.active) continue;
            auto it = acksFrom_.find(p.actor);
            if (it == acksFrom_.end()) {
                all = false;
                break;
            }
            const Ack& a = it->second;
            bool has = a.latest == cand || (a.latest > cand && a.latest - cand <= 32 && (a.earlier >> (a.latest - cand - 1)) & 1u);
            if (!has) {
                all = false;
                break;
            }
        }
        if (all) {
            baseline = cand;
            break;
        }
    }
    StreamMsg m;
    m.seq = seq;
    m.baseline = baseline;
    encodeStream(current_, baseline ? &sentHistory_[baseline % kHistory] : nullptr, m.payload);
    if (m.payload.size() > kMaxStreamPayload) {
        drop("stream packet over the limit");
        --streamSeq_;
        return false;
    }
    sentHistory_[seq % kHistory] = current_;
    sentSeqs_[seq % kHistory] = seq;
    scratchBytes_.clear();
    encodeMessage(m, scratchBytes_);
    sendStreamPacket(scratchBytes_);
    ++stats_.streamPacketsSent;
    if (baseline) ++stats_.streamPacketsDelta;
    stats_.streamBytesSent += scratchBytes_.size();
    return true;
}

// ---------------------------------------------------------------------------------------------

Rooms& installRooms(Game& game, RoomsSettings settings) {
    registerRoomsKinds();
    return game.addService(std::make_unique<Rooms>(game, std::move(settings)));
}

void registerRoomsKinds() { kindOf<NetworkView>(); }

} // namespace cb
