// Two real games of the online battle in one process, stepped a frame at a time against a real
// room server on loopback, over the real scenes and templates: the way in through "Start Menu"
// and the waiting room, the placements, the start, the streams, the requests of the client side
// and the master's checks of them, the castle parts, kills and the end of the battle.

#include "../rooms/fault_proxy.h"
#include "../rooms/rooms_rig.h"
#include "common/pref_keys.h"
#include "common/settings_menu.h"
#include "frontend/frontend_kinds.h"
#include "frontend/settings.h"
#include "online/battle_hold.h"
#include "online/castle_multiplayer.h"
#include "online/game_ui.h"
#include "online/initialize_game.h"
#include "online/lobby.h"
#include "online/main_menu.h"
#include "online/mobile_multiplayer.h"
#include "online/online_kinds.h"
#include "online/online_menu.h"
#include "online/unit.h"
#include "platform/core/device.h"
#include "platform/core/reflection.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"
#include "platform/world/camera.h"
#include "platform/world/animation.h"
#include "platform/world/audio.h"
#include "platform/world/effects.h"
#include "platform/world/navigation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

namespace cb::test {
namespace {

struct Player {
    ScriptedInput input;
    Device device;
    Game& game() const { return *device.game; }
    Rooms& rooms() const { return device.rooms(); }
    World& world() const { return device.game->world(); }
    template <class F> auto within(F&& f) {
        Game::Scope scope(*device.game);
        return f();
    }
    const std::string& scene() const { return device.game->scenes().activeName(); }
    CastleMultiplayer* local() { return within([] { return CastleMultiplayer::localController(); }); }
    // The castle object of the other player, on this device.
    CastleMultiplayer* other() {
        for (CastleMultiplayer* c : world().findObjectsOfType<CastleMultiplayer>())
            if (c != local()) return c;
        return nullptr;
    }
    CastleMultiplayer* masterSideCastle() { return rooms().isMasterClient() ? local() : other(); }
    CastleMultiplayer* clientSideCastle() { return rooms().isMasterClient() ? other() : local(); }
    GameUI* ui() const { return world().findObjectOfType<GameUI>(); }
    std::string text(const Ref<SceneObject>& o) const {
        SceneObject* obj = o.get();
        if (!obj) return "<none>";
        Text* t = obj->getComponent<Text>();
        if (!t) t = obj->getComponentInChildren<Text>(true);
        return t ? t->text : "<no text>";
    }
    std::vector<Unit*> units() const { return world().findObjectsOfType<Unit>(); }
    size_t tagged(std::string_view tag) const { return world().findAllWithTag(tag).size(); }
    bool logged(const std::string& s) const {
        for (auto& l : device.game->log().all())
            if (l.find(s) != std::string::npos) return true;
        return false;
    }
    int logCount(const std::string& s) const {
        int n = 0;
        for (auto& l : device.game->log().all()) n += l.find(s) != std::string::npos;
        return n;
    }
};

// The campaign's side colours: the player's blue (the client side here), the enemy's red (the
// master side).
constexpr Color kBlue{0.16f, 0.36f, 0.86f}, kRed{0.82f, 0.14f, 0.12f};
// How many meshes of `o` and its children have the colour (red, green and blue).
size_t meshesColoured(const SceneObject& o, Color c) {
    std::vector<MeshRenderer*> meshes;
    o.getComponentsInChildren(meshes, true);
    size_t n = 0;
    for (MeshRenderer* m : meshes)
        n += std::abs(m->material.color.r - c.r) < 0.003f && std::abs(m->material.color.g - c.g) < 0.003f &&
             std::abs(m->material.color.b - c.b) < 0.003f;
    return n;
}

class OnlineBattle : public ::testing::Test {
protected:
    TestServer server{testServerConfig()};
    std::unique_ptr<Player> alice, bob;

    bool touchLayout = false;  // the players' games run the touch layout
    std::unique_ptr<Player> player(const std::string& storedName, uint16_t port = 0) {
        registerOnlineKinds();
        registerFrontendKinds();  // the battle's settings menu
        auto p = std::make_unique<Player>();
        Game::Options o;
        o.assetDir = CASTLE_ASSET_DIR;
        o.prefsPath = ":memory:";
        o.quietLog = true;
        p->device.game = makeGame(o);
        p->game().setInputSource(&p->input);
        installDevice<HeadlessDevice>(p->game()).setTouchLayout(touchLayout);
        RoomsSettings s;
        s.host = "127.0.0.1";
        s.port = port ? port : server.port();
        s.connectSeconds = 3;
        s.peerTimeoutMs = 2000;
        s.reconnectSeconds = 10;
        p->rooms().setSettings(s);
        if (!storedName.empty()) p->game().prefs().setString(std::string(keys::kUsername), storedName);
        EXPECT_TRUE(p->game().scenes().loadNow("Start Menu"));
        return p;
    }
    std::vector<Device*> both() { return {&alice->device, &bob->device}; }
    bool until(const std::function<bool()>& done, double seconds = 15) { return stepUntil(both(), done, seconds); }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            for (Device* d : both()) d->frame();
    }

    MainMenu& menu(Player& p) { return *p.world().findObjectOfType<MainMenu>(); }

    // Alice makes the room, Bob joins; both end in the battle with "StartGame" processed.
    void meetInBattle(uint16_t bobPort = 0) {
        alice = player("alice");
        bob = player("bob", bobPort);
        frames(1);
        alice->within([&] { menu(*alice).Battle(); });
        ASSERT_TRUE(until([&] { return alice->scene() == "waiting room" && alice->local(); }));
        bob->within([&] { menu(*bob).Battle(); });
        ASSERT_TRUE(until([&] { return alice->scene() == "online battle" && bob->scene() == "online battle"; }));
        ASSERT_TRUE(until([&] {
            auto started = [](Player& p) {
                InitializeGame* g = p.world().findObjectOfType<InitializeGame>();
                return g && g->startGameReceived();
            };
            return started(*alice) && started(*bob) && alice->other() && bob->other();
        }));
    }

    // Finds the unit with the view id on a device.
    static Unit* unitWithView(Player& p, int viewId) {
        NetworkView* v = p.rooms().view(viewId);
        return v ? v->object().getComponent<Unit>() : nullptr;
    }
    static int viewOf(const Unit& u) { return u.object().getComponent<NetworkView>()->viewId; }

    // A point on the battle ground on the client side's half (x < -2 when its castle stands at -x).
    Vec3 clientHalfPoint(float z = 0) { return {-20, 0, z}; }
    Vec3 masterHalfPoint(float z = 0) { return {20, 0, z}; }

    // A click of the left button on a world point through the player's camera, released a frame later.
    void tapWorld(Player& p, Vec3 point) {
        const Vec2 at = p.within([&] {
            Vec3 s = Camera::mainOf(p.game())->worldToScreenPoint(point);
            return Vec2{s.x, s.y};
        });
        p.input.queue([at](Input& in) {
            in.moveMouse(at);
            in.pressMouse(0);
        });
        frames(1);
        p.input.queue([](Input& in) { in.releaseMouse(0); });
        frames(1);
    }
};

TEST_F(OnlineBattle, NameEntryAndStoredName) {
    auto fresh = player("");
    fresh->device.frame();
    fresh->within([&] {
        MainMenu& m = menu(*fresh);
        EXPECT_TRUE(shown(m.nameScreen)) << "no stored name: the name panel shows";
        InputField* field = m.nameInput->getComponent<InputField>();
        m.SubmitName();
        EXPECT_TRUE(shown(m.nameScreen)) << "an empty submission changes nothing";
        EXPECT_EQ(fresh->game().prefs().getString(std::string(keys::kUsername)), "");
        field->text = "  Zoë the Bold ";
        m.SubmitName();
        EXPECT_FALSE(shown(m.nameScreen));
        EXPECT_EQ(fresh->game().prefs().getString(std::string(keys::kUsername)), "  Zoë the Bold ");
        EXPECT_EQ(fresh->rooms().nickname(), "  Zoë the Bold ");
        EXPECT_EQ(fresh->text(m.nameLabel), "  Zoë the Bold ");
    });
    auto known = player("carol");
    known->device.frame();
    known->within([&] {
        EXPECT_FALSE(shown(menu(*known).nameScreen));
        EXPECT_EQ(known->rooms().nickname(), "carol");
    });
}

TEST_F(OnlineBattle, MeetingPlacementsStartAndBanner) {
    alice = player("alice");
    bob = player("bob");
    frames(1);
    alice->within([&] { menu(*alice).Battle(); });
    EXPECT_TRUE(alice->within([&] { return menu(*alice).isConnecting(); }));
    ASSERT_TRUE(until([&] { return alice->scene() == "waiting room" && alice->local(); }));
    EXPECT_TRUE(alice->rooms().isMasterClient());
    const int bobLoadsBefore = bob->game().scenes().loadCount();
    bob->within([&] { menu(*bob).Battle(); });
    // The joiner loads nothing itself: it follows the master's scene.
    double battleStartedAt = -1, startGameAt = -1;
    ASSERT_TRUE(until([&] {
        if (battleStartedAt < 0 && alice->scene() == "online battle") battleStartedAt = alice->game().clock().time();
        InitializeGame* g = alice->world().findObjectOfType<InitializeGame>();
        if (startGameAt < 0 && g && g->startGameReceived()) startGameAt = alice->game().clock().time();
        InitializeGame* gb = bob->world().findObjectOfType<InitializeGame>();
        return startGameAt >= 0 && gb && gb->startGameReceived();
    }));
    EXPECT_GE(bob->game().scenes().loadCount(), bobLoadsBefore + 2) << "waiting room and battle, both by the master";
    EXPECT_TRUE(alice->logged("Second player entered (bob)"));
    // "StartGame" 0.7 s after the master's battle scene started (within a frame or two).
    EXPECT_NEAR(startGameAt - battleStartedAt, 0.7, 2.5 / 60.0);

    // Placements: the master's castle at the template's place turned 180 degrees, the client's
    // mirrored to -x at 0 degrees, the same on both devices.
    for (Player* p : {alice.get(), bob.get()}) {
        CastleMultiplayer* m = p->masterSideCastle();
        CastleMultiplayer* c = p->clientSideCastle();
        ASSERT_TRUE(m && c);
        EXPECT_NEAR(m->object().position().x, 38, 1e-4);
        EXPECT_NEAR(c->object().position().x, -38, 1e-4);
        Vec3 mf = m->object().forward(), cf = c->object().forward();
        EXPECT_NEAR(mf.z, -1, 1e-4) << "180 degrees about the vertical";
        EXPECT_NEAR(cf.z, 1, 1e-4) << "0 degrees";
        // Parts tagged by side; only the own castle's camera rig is active.
        EXPECT_EQ(p->tagged("Master castle"), m->castleParts.size());
        EXPECT_EQ(p->tagged("Client castle"), c->castleParts.size());
        EXPECT_NE(p->local()->object().findChild("Camera rig"), nullptr);
        EXPECT_TRUE(p->local()->object().findChild("Camera rig")->activeSelf());
        EXPECT_FALSE(p->other()->object().findChild("Camera rig")->activeSelf());
        // Roofs and banners: the master side's castle red, the client side's blue.
        EXPECT_GT(meshesColoured(m->object(), kRed), 0u);
        EXPECT_EQ(meshesColoured(m->object(), kBlue), 0u);
        EXPECT_GT(meshesColoured(c->object(), kBlue), 0u);
        EXPECT_EQ(meshesColoured(c->object(), kRed), 0u);
    }

    // The names: the banner's big and small one of each player and the one on each strength bar
    // (this player's on the left, the opponent's on the right), all six filled on both devices.
    const char* const ownLabels[] = {"Canvas/Start UI/Own name", "Canvas/Start UI/Own name small",
                                     "Canvas/Game panel/Left strength name"};
    const char* const enemyLabels[] = {"Canvas/Start UI/Enemy name", "Canvas/Start UI/Enemy name small",
                                       "Canvas/Game panel/Right strength name"};
    for (auto [p, own, enemy] : {std::tuple{alice.get(), "alice", "bob"}, std::tuple{bob.get(), "bob", "alice"}}) {
        SCOPED_TRACE(own);
        InitializeGame* g = p->world().findObjectOfType<InitializeGame>();
        ASSERT_EQ(g->localPlayerName.size(), 3u);
        ASSERT_EQ(g->enemyPlayerName.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            SceneObject* o = p->world().find(ownLabels[i]);
            SceneObject* e = p->world().find(enemyLabels[i]);
            ASSERT_TRUE(o && e) << ownLabels[i] << " / " << enemyLabels[i];
            EXPECT_EQ(g->localPlayerName[i].get(), o);
            EXPECT_EQ(g->enemyPlayerName[i].get(), e);
            EXPECT_EQ(p->text(o), own) << ownLabels[i];
            EXPECT_EQ(p->text(e), enemy) << enemyLabels[i];
        }
    }
    // The unit buttons show the figures in the own side's colours: the campaign's blue portraits
    // on the client side, their red builds on the master side, one button per troop in order.
    for (auto [p, suffix] : {std::pair{alice.get(), "_master"}, std::pair{bob.get(), ""}}) {
        CastleMultiplayer* c = p->local();
        ASSERT_FALSE(c->troops.empty());
        for (size_t i = 0; i < c->troops.size(); ++i) {
            SceneObject* b = c->troops[i].button.get();
            ASSERT_TRUE(b);
            const Picture* pic = b->getComponent<Image>()->picture.get();
            const std::string kind = c->troops[i].deployableTroops->name().substr(std::string("online/unit_").size());
            ASSERT_TRUE(pic) << kind;
            EXPECT_EQ(pic->name, (*suffix ? "online_unit_" : "unit_") + kind + suffix) << i;
        }
    }
    // The banner closes after its seconds; the names on the strength bars stay in view.
    ASSERT_TRUE(until([&] { return !alice->world().find("Canvas/Start UI") && !bob->world().find("Canvas/Start UI"); },
                      InitializeGame::kBannerSeconds + 2));
    EXPECT_EQ(alice->text(alice->world().find("Canvas/Game panel/Left strength name")), "alice");
    EXPECT_EQ(alice->text(alice->world().find("Canvas/Game panel/Right strength name")), "bob");
    EXPECT_EQ(bob->text(bob->world().find("Canvas/Game panel/Left strength name")), "bob");
    EXPECT_EQ(bob->text(bob->world().find("Canvas/Game panel/Right strength name")), "alice");
    EXPECT_EQ(alice->rooms().streamRate(), 3);
    EXPECT_EQ(alice->rooms().sendRate(), 30);
    // Strength bars: the left one is the own castle's colour on each device.
    EXPECT_EQ(imageColor(alice->ui()->leftCastleStrengthBar), alice->local()->masterClientColor);
    EXPECT_EQ(imageColor(bob->ui()->leftCastleStrengthBar), bob->local()->clientColor);
}

// Playing a friend: alice makes a private room and sees its code, big, on the entry screen (and
// copies it); bob types it (in small letters, as a person might) and both go on through the
// waiting room into the battle, as after a random join.
TEST_F(OnlineBattle, AFriendJoinsByTheCodeAndTheBattleStarts) {
    alice = player("alice");
    bob = player("bob");
    frames(1);
    alice->within([&] { menu(*alice).PlayFriend(); });
    ASSERT_TRUE(until([&] { return alice->within([&] { return menu(*alice).waitingForFriend(); }); }));
    const std::string code = alice->rooms().privateCode();
    ASSERT_EQ(code.size(), 6u) << code;
    EXPECT_EQ(alice->scene(), "Start Menu") << "the code is shown where the friend button was pressed";
    alice->within([&] {
        MainMenu& m = menu(*alice);
        EXPECT_TRUE(shown(m.friendPanel));
        EXPECT_FALSE(shown(m.mainUI));
        EXPECT_FALSE(shown(m.connectingLabel)) << "the code, not a connecting notice, is what the player sees";
        EXPECT_EQ(alice->text(m.friendCodeLabel), code);
        m.CopyCode();
        EXPECT_EQ(static_cast<HeadlessDevice*>(cb::Device::of(alice->game()))->clipboard, code);
        EXPECT_EQ(alice->text(alice->world().find("Canvas/Friend panel/Copied notice")), MainMenu::kCopied);
    });
    bob->within([&] {
        MainMenu& m = menu(*bob);
        m.JoinByCode();
        EXPECT_TRUE(shown(m.joinPanel));
        std::string typed = code;
        for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        m.codeInput->getComponent<InputField>()->setText(typed);
        m.SubmitCode();
    });
    ASSERT_TRUE(until([&] {
        auto started = [](Player& p) {
            InitializeGame* g = p.world().findObjectOfType<InitializeGame>();
            return g && g->startGameReceived();
        };
        return started(*alice) && started(*bob) && alice->other() && bob->other();
    }));
    EXPECT_TRUE(alice->rooms().isMasterClient());
    EXPECT_EQ(alice->rooms().roomName(), bob->rooms().roomName());
    for (Player* p : {alice.get(), bob.get()}) {
        ASSERT_TRUE(p->local() && p->other());
        EXPECT_NEAR(p->local()->object().position().x, -p->other()->object().position().x, 1e-3);
    }
}

// A code that names no room, and the code of a room whose seats are taken, are refused with the
// service's reason in the join panel, which stays open with the code typed; cancelling gives
// the buttons back.
TEST_F(OnlineBattle, AnUnknownOrFullCodeIsRefusedWithTheReason) {
    alice = player("alice");
    bob = player("bob");
    auto carol = player("carol");
    frames(1);
    // Held through the panel: it is looked at while the panel is hidden too.
    auto refusal = [&](Player& p) { return menu(p).joinPanel->findChild(MainMenu::kCodeRefusal); };
    auto tryCode = [&](Player& p, const std::string& code) {
        p.within([&] {
            MainMenu& m = *p.world().findObjectOfType<MainMenu>();
            m.JoinByCode();
            m.codeInput->getComponent<InputField>()->setText(code);
            m.SubmitCode();
        });
    };
    std::vector<Device*> three{&alice->device, &bob->device, &carol->device};
    tryCode(*bob, "");
    ASSERT_TRUE(refusal(*bob) && refusal(*bob)->activeSelf());
    EXPECT_EQ(bob->text(refusal(*bob)), MainMenu::kEmptyCodeRefused) << "nothing typed: told so, nothing asked";
    EXPECT_FALSE(bob->rooms().isConnecting());
    tryCode(*bob, "QQQQQQ");
    ASSERT_TRUE(stepUntil(three, [&] {
        return shown(menu(*bob).joinPanel) && refusal(*bob)->activeSelf() && bob->text(refusal(*bob)) != MainMenu::kEmptyCodeRefused;
    }));
    EXPECT_EQ(bob->text(refusal(*bob)), "no room has that code");
    bob->within([&] {
        MainMenu& m = menu(*bob);
        EXPECT_TRUE(shown(m.joinPanel));
        EXPECT_FALSE(m.isConnecting());
        EXPECT_EQ(m.codeInput->getComponent<InputField>()->text, "QQQQQQ") << "kept, to be mended";
    });
    // Alice's room fills with carol; bob is one too many.
    alice->within([&] { menu(*alice).PlayFriend(); });
    ASSERT_TRUE(stepUntil(three, [&] { return !alice->rooms().privateCode().empty(); }));
    tryCode(*carol, alice->rooms().privateCode());
    ASSERT_TRUE(stepUntil(three, [&] { return alice->scene() == "online battle" && carol->scene() == "online battle"; }));
    tryCode(*bob, alice->rooms().privateCode());
    ASSERT_TRUE(stepUntil(three, [&] { return shown(menu(*bob).joinPanel) && bob->text(refusal(*bob)) != "no room has that code"; }));
    EXPECT_EQ(bob->text(refusal(*bob)), "that room is full");
    bob->within([&] {
        MainMenu& m = menu(*bob);
        m.CancelJoin();
        EXPECT_FALSE(shown(m.joinPanel));
        EXPECT_TRUE(shown(m.mainUI));
    });
}

// Giving up the wait: the private room is left and the buttons come back.
TEST_F(OnlineBattle, CancellingTheFriendsWaitLeavesThePrivateRoom) {
    alice = player("alice");
    std::vector<Device*> one{&alice->device};
    alice->device.frame();
    alice->within([&] { menu(*alice).PlayFriend(); });
    ASSERT_TRUE(stepUntil(one, [&] { return alice->within([&] { return menu(*alice).waitingForFriend(); }); }));
    alice->within([&] { menu(*alice).CancelFriend(); });
    ASSERT_TRUE(stepUntil(one, [&] { return !alice->rooms().inRoom(); }));
    alice->within([&] {
        MainMenu& m = menu(*alice);
        EXPECT_FALSE(shown(m.friendPanel));
        EXPECT_TRUE(shown(m.mainUI));
        EXPECT_FALSE(m.isConnecting());
    });
    EXPECT_TRUE(stepUntil(one, [&] { return server.server.stats().openRooms == 0; }));
}

// The desktop camera: each player's own rig glides with the arrow keys along its view, across to
// the right and forward toward the middle, and stops at the markers of its side (x 4 behind to
// 32 ahead of its start, z within 10 of the middle line); the height stays, and the other
// device's camera does not move.
// Two players who both found no open room made one each (their joins crossed on the way): each
// waits alone. Neither may wait for ever: the first whose time alone runs out leaves its room for
// the other's, and the battle starts as it comes in.
TEST_F(OnlineBattle, TwoPlayersWaitingInRoomsOfTheirOwnMeet) {
    alice = player("alice");
    bob = player("bob");
    frames(1);
    alice->within([&] { menu(*alice).Battle(); });
    ASSERT_TRUE(until([&] { return alice->scene() == "waiting room" && alice->local(); }));
    // Bob's random join went out before alice's room was there: he makes a room too.
    bob->rooms().connect("1");
    ASSERT_TRUE(until([&] { return bob->rooms().isConnected(); }));
    bob->rooms().createRoom(2);
    ASSERT_TRUE(until([&] { return bob->scene() == "waiting room" && bob->local(); }));
    ASSERT_NE(alice->rooms().roomName(), bob->rooms().roomName());
    EXPECT_EQ(server.server.stats().openRooms, 2u);
    const double longest = std::max(Lobby::lookAgainSeconds(alice->rooms().roomName()), Lobby::lookAgainSeconds(bob->rooms().roomName()));
    ASSERT_TRUE(until([&] {
        auto started = [](Player& p) {
            InitializeGame* g = p.world().findObjectOfType<InitializeGame>();
            return g && g->startGameReceived();
        };
        return started(*alice) && started(*bob) && alice->other() && bob->other();
    }, longest + 10));
    EXPECT_EQ(alice->rooms().roomName(), bob->rooms().roomName());
    EXPECT_NE(alice->rooms().isMasterClient(), bob->rooms().isMasterClient());
    EXPECT_EQ(alice->logCount("looking for another room") + bob->logCount("looking for another room"), 1);
    // Each device holds its own castle and the other's, mirrored about x = 0.
    for (Player* p : {alice.get(), bob.get()}) {
        ASSERT_TRUE(p->local() && p->other());
        EXPECT_NEAR(p->local()->object().position().x, -p->other()->object().position().x, 1e-3);
    }
    EXPECT_TRUE(until([&] { return server.server.stats().openRooms == 1; }, 2)) << "the room left behind is closed";
}

// Two players pressing "Battle" at the same moment meet in one room at once: the server joins or
// creates in one step, so neither makes a room of its own to wait in alone.
TEST_F(OnlineBattle, TwoPlayersPressingBattleAtOnceMeetInOneRoom) {
    alice = player("alice");
    bob = player("bob");
    frames(1);
    alice->within([&] { menu(*alice).Battle(); });
    bob->within([&] { menu(*bob).Battle(); });
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(until([&] { return alice->scene() == "online battle" && bob->scene() == "online battle"; }));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 6.0)
        << "met before either would look for another room";
    EXPECT_EQ(alice->rooms().roomName(), bob->rooms().roomName());
    EXPECT_NE(alice->rooms().isMasterClient(), bob->rooms().isMasterClient());
    EXPECT_EQ(server.server.stats().roomsCreated, 1u);
    EXPECT_EQ(alice->logCount("looking for another room") + bob->logCount("looking for another room"), 0);
}

TEST_F(OnlineBattle, DesktopCameraGlidesWithinItsSide) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    struct Case {
        Player* player;
        Player* other;
        float startX, aheadX;  // the rig's world x at the start, and the bound toward the middle
    };
    for (const Case& c : {Case{alice.get(), bob.get(), 72, 40}, Case{bob.get(), alice.get(), -72, -40}}) {
        SCOPED_TRACE(c.player == alice.get() ? "master" : "client");
        auto camera = [](Player& p) -> SceneObject& { return *p.within([&] { return &Camera::mainOf(p.game())->object(); }); };
        SceneObject& cam = camera(*c.player);
        const Vec3 otherStart = camera(*c.other).position();
        const Vec3 start = cam.position();
        EXPECT_NEAR(start.x, c.startX, 1e-3);
        EXPECT_NEAR(start.z, 0, 1e-3);
        Vec3 right = cam.right(), ahead = cam.forward();
        right.y = 0;
        ahead.y = 0;
        right = right.normalized();
        ahead = ahead.normalized();
        // A short press of "right": the camera goes to its own right, not forward.
        c.player->input.queue([](Input& in) { in.pressKey("right"); });
        frames(10);
        c.player->input.queue([](Input& in) { in.releaseKey("right"); });
        frames(60);
        const Vec3 moved = cam.position() - start;
        EXPECT_GT(moved.dot(right), 1.0f);
        EXPECT_NEAR(moved.dot(ahead), 0, 1e-3);
        EXPECT_NEAR(moved.y, 0, 1e-2);
        // Held long, "up" and "right" take it to the bounds of its side and no further.
        c.player->input.queue([](Input& in) {
            in.pressKey("up");
            in.pressKey("right");
        });
        frames(400);
        c.player->input.queue([](Input& in) {
            in.releaseKey("up");
            in.releaseKey("right");
        });
        frames(60);
        EXPECT_NEAR(cam.position().x, c.aheadX, 1e-3);
        EXPECT_NEAR(std::abs(cam.position().z), 10, 1e-3);
        EXPECT_GT((cam.position() - start).dot(right), 0) << "still on the side the right key went";
        EXPECT_NEAR(cam.position().y, start.y, 1e-2);
        EXPECT_EQ(camera(*c.other).position(), otherStart);
        // "down" held long: back to 4 behind the start, not off the field's end.
        c.player->input.queue([](Input& in) { in.pressKey("down"); });
        frames(400);
        c.player->input.queue([](Input& in) { in.releaseKey("down"); });
        frames(60);
        EXPECT_NEAR(cam.position().x, c.startX + (c.startX > 0 ? 4.0f : -4.0f), 1e-3);
    }
}

TEST_F(OnlineBattle, DeployStreamsMovesAndBomb) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    CastleMultiplayer* bobCastle = bob->local();
    ASSERT_TRUE(bobCastle);
    // Bob deploys a swordsman (index 0) by a tap on his half, through his own camera.
    bobCastle->gold = 10000;
    bobCastle->selectedUnit = 0;
    Vec2 tap = bob->within([&] {
        Vec3 s = Camera::mainOf(bob->game())->worldToScreenPoint({-20, 0, 0});
        return Vec2{s.x, s.y};
    });
    bob->input.queue([tap](Input& in) {
        in.moveMouse(tap);
        in.pressMouse(0);
    });
    frames(1);
    bob->input.queue([](Input& in) { in.releaseMouse(0); });
    EXPECT_LT(bobCastle->gold, 10000.0f) << "gold is taken on the client at once";
    ASSERT_TRUE(until([&] { return alice->units().size() == 1 && bob->units().size() == 1; }));
    Unit* onMaster = alice->units().front();
    EXPECT_FALSE(onMaster->local) << "a unit asked for by \"ClientSpawn\" is not the master's";
    // The spawn effect stands where the unit was made (the agent then puts the unit on the mesh).
    SceneObject* effect = alice->world().find("Deploy effect");
    ASSERT_NE(effect, nullptr);
    EXPECT_NEAR(effect->position().y, 0.25f, 1e-3) << "the ground point raised by 0.25";
    EXPECT_NEAR(effect->position().x, -20, 0.5f);
    EXPECT_LT(onMaster->object().position().x, -2);
    const int swordView = viewOf(*onMaster);
    // "SetLocalState" reaches the client: its copy is its own, tagged as the client side's.
    ASSERT_TRUE(until([&] { Unit* u = unitWithView(*bob, swordView); return u && u->local; }));
    EXPECT_EQ(unitWithView(*bob, swordView)->object().tag(), "Client unit");

    // Alice deploys an archer (index 2) herself on her half: a master-side unit, local there.
    alice->within([&] { alice->local()->SpawnUnit({20, 0.25f, 6}, true, 2); });
    ASSERT_TRUE(until([&] { return bob->units().size() == 2; }));
    Unit* archerOnMaster = nullptr;
    for (Unit* u : alice->units())
        if (u->local) archerOnMaster = u;
    ASSERT_TRUE(archerOnMaster && archerOnMaster->archer);
    const int archerView = viewOf(*archerOnMaster);
    // Each side in its own colours on both devices: the client side's swordsman in blue, the
    // master side's archer in red (the client's copy of it turns red, its own unit blue, once
    // "SetLocalState" said whose they are).
    ASSERT_TRUE(until([&] { Unit* a = unitWithView(*bob, archerView); return a && a->clientStarted; }));
    for (Player* p : {alice.get(), bob.get()}) {
        const SceneObject& sword = unitWithView(*p, swordView)->object();
        const SceneObject& archer = unitWithView(*p, archerView)->object();
        EXPECT_GT(meshesColoured(sword, kBlue), 0u) << (p == alice.get() ? "master" : "client");
        EXPECT_EQ(meshesColoured(sword, kRed), 0u) << (p == alice.get() ? "master" : "client");
        EXPECT_GT(meshesColoured(archer, kRed), 0u) << (p == alice.get() ? "master" : "client");
        EXPECT_EQ(meshesColoured(archer, kBlue), 0u) << (p == alice.get() ? "master" : "client");
    }
    // Neither may fall to the other while the streams are watched (the bomb comes later).
    onMaster->health = 1e6f;
    archerOnMaster->health = 1e6f;

    // Streams: four values for the swordsman, five for the archer; both read without overrun.
    ASSERT_TRUE(until([&] {
        Unit* s = unitWithView(*bob, swordView);
        Unit* a = unitWithView(*bob, archerView);
        return s && a && s->packetsRead() >= 3 && a->packetsRead() >= 3 && a->arrowForce != Vec3{};
    }, 20)) << [&] {
        std::string why;
        for (auto& [k, v] : bob->rooms().stats().dropped) why += k + "=" + std::to_string(v) + " ";
        Unit* s = unitWithView(*bob, swordView);
        Unit* a = unitWithView(*bob, archerView);
        why += " sword " + std::to_string(s ? s->packetsRead() : -1) + " archer " + std::to_string(a ? a->packetsRead() : -1);
        why += " read " + std::to_string(bob->rooms().stats().streamPacketsRead) + " sent " + std::to_string(alice->rooms().stats().streamPacketsSent);
        return why;
    }();
    EXPECT_EQ(bob->rooms().stats().droppedTotal(), 0u);
    {
        std::vector<uint32_t> words;
        StateStream w = StateStream::writer(words);
        alice->within([&] { onMaster->serialize(w); });
        EXPECT_EQ(words.size(), 1u + 3u + 4u + 1u) << "health, position, rotation, attacking";
        words.clear();
        StateStream w2 = StateStream::writer(words);
        alice->within([&] { archerOnMaster->serialize(w2); });
        EXPECT_EQ(words.size(), 1u + 3u + 4u + 1u + 3u) << "and the arrow force";
    }

    // Move orders from the client: a dead unit's id is skipped, the living one moves; an empty
    // array moves nothing.
    ASSERT_TRUE(until([&] { Unit* u = unitWithView(*bob, swordView); return u && u->clientStarted; }));
    const Vec3 target{-25, 0, 10};
    bob->within([&] {
        bob->local()->view()->rpc(CastleMultiplayer::kMoveSelectedRPC, RpcTarget::Master, target, IntArray{});
        bob->local()->view()->rpc(CastleMultiplayer::kMoveSelectedRPC, RpcTarget::Master, target,
                                  IntArray{987654, swordView});
    });
    ASSERT_TRUE(until([&] { return onMaster->clickedPosition != Vec3{} || distance(onMaster->object().position(), target) < 2.2f; }));
    EXPECT_EQ(alice->local()->refusedRequests(), 0) << "ids of units gone are skipped silently";

    // The bomb from the client: kills the master's units in range, not its own; the kill counts
    // for the client side and Bob sees the notice.
    // A quick charge on both copies of Bob's castle (the master times bombs by its own copy).
    bobCastle->bombLoadingSpeed = 10;
    alice->other()->bombLoadingSpeed = 10;
    bobCastle->bombProgress = 1;
    const size_t killLabelsBefore = bob->ui()->killList->childCount();
    bob->within([&] { bobCastle->SpawnBombMaster(archerOnMaster->object().position()); });
    EXPECT_EQ(bobCastle->bombProgress, 0);
    ASSERT_TRUE(until([&] { return unitWithView(*bob, archerView) == nullptr; }));
    EXPECT_NE(unitWithView(*alice, swordView), nullptr) << "a bomb never harms its own side";
    EXPECT_EQ(alice->local()->clientKills, 1);
    ASSERT_TRUE(until([&] { return bob->ui()->killList->childCount() > killLabelsBefore; }));
    SceneObject* label = bob->ui()->killList->child(bob->ui()->killList->childCount() - 1);
    EXPECT_EQ(bob->text(label->ref()), "ENEMY ARCHER KILLED");
    // Laid out by the list, the notice spans the list's width (its text on one line).
    frames(1);
    const UiRect list = bob->within([&] { return screenRectOf(*bob->ui()->killList); });
    const UiRect notice = bob->within([&] { return screenRectOf(*label->findChild("Kill text")); });
    EXPECT_GT(list.width, 0);
    EXPECT_NEAR(notice.width, list.width, 1.0f);
    EXPECT_NEAR(notice.x, list.x, 1.0f);
}

TEST_F(OnlineBattle, CastlePartsAndEndOfBattle) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    CastleMultiplayer* clientCopy = alice->other();
    // Two hits on a part at 0: "DestroyCastlePart" goes twice, the part breaks once everywhere.
    clientCopy->castleParts[0].strength = 0.001f;
    SceneObject* part = clientCopy->castleParts[0].castlePart.get();
    ASSERT_TRUE(part);
    alice->within([&] {
        clientCopy->AttackCastle(*part, 1000);
        clientCopy->AttackCastle(*part, 1000);
    });
    EXPECT_EQ(clientCopy->castleParts[0].strength, 0) << "never below 0";
    ASSERT_TRUE(until([&] { return bob->local()->castleParts[0].destroyed; }));
    frames(10);
    EXPECT_TRUE(clientCopy->castleParts[0].destroyed);
    auto debris = [](Player& p) {
        int n = 0;
        for (SceneObject* o : p.world().allObjects()) n += o->name() == "Castle debris" && !o->removing();
        return n;
    };
    EXPECT_EQ(debris(*alice), 1);
    EXPECT_EQ(debris(*bob), 1);

    // The client side's castle falls: the master wins; the client shows the same duration and
    // counters, swapped, receives "EndBattleClient" before "Disconnect" and keeps the results.
    const Color loseColor = bob->local()->loseColor, victoryColor = alice->local()->victoryColor;
    alice->within([&] { alice->local()->SpawnUnit({10, 0.25f, 30}, true, 0); });
    ASSERT_TRUE(until([&] { return bob->units().size() == 1; }));
    alice->local()->masterKills = 3;
    alice->local()->clientKills = 5;
    for (CastlePart& p : clientCopy->castleParts) p.strength = 0;
    ASSERT_TRUE(until([&] { return !alice->rooms().inRoom() && !bob->rooms().inRoom(); }));
    frames(5);
    EXPECT_EQ(alice->scene(), "online battle");
    EXPECT_EQ(bob->scene(), "online battle") << "the results stay after leaving the room";
    GameUI& ua = *alice->ui();
    GameUI& ub = *bob->ui();
    EXPECT_TRUE(shown(ua.battleResultPanel));
    EXPECT_TRUE(shown(ub.battleResultPanel));
    EXPECT_FALSE(shown(ua.gamePanel));
    EXPECT_EQ(alice->text(ua.battleResultTitle), "VICTORY");
    EXPECT_EQ(bob->text(ub.battleResultTitle), "DEFEAT");
    EXPECT_EQ(alice->text(ua.battleResultKilledEnemies), "3");
    EXPECT_EQ(alice->text(ua.battleResultKilledAllies), "5");
    EXPECT_EQ(bob->text(ub.battleResultKilledEnemies), "5");
    EXPECT_EQ(bob->text(ub.battleResultKilledAllies), "3");
    EXPECT_EQ(alice->text(ua.battleResultDuration), bob->text(ub.battleResultDuration));
    EXPECT_EQ(imageColor(ub.battleResultPanel), loseColor);
    EXPECT_EQ(imageColor(ua.battleResultPanel), victoryColor);

    // The results stand over the battlefield: both castles, with each device's camera, and the
    // units stay, standing still, no longer networked; they go with the battle scene.
    for (Player* p : {alice.get(), bob.get()}) {
        SCOPED_TRACE(p == alice.get() ? "master" : "client");
        ASSERT_TRUE(p->local() && p->other());
        EXPECT_TRUE(p->within([&] { return Camera::mainOf(p->game()) != nullptr; })) << "a camera to show it";
        EXPECT_FALSE(p->world().keptAcrossLoads(p->local()->object()));
        const std::vector<SceneObject*> units = p->world().findAllWithTag(p->local()->masterClientUnit);
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(p->rooms().view(units[0]->getComponent<NetworkView>()->viewId), nullptr) << "no longer networked";
    }
    SceneObject* unit = alice->world().findWithTag(alice->local()->masterClientUnit);
    const Vec3 unitAt = unit->position();
    frames(30);
    EXPECT_LT(distance(unit->position(), unitAt), 1e-4f) << "the field stands still";
    const std::string unitTag = alice->local()->masterClientUnit;
    bob->within([&] { bob->world().findObjectOfType<InitializeGame>()->LoadMenu(); });
    frames(5);
    EXPECT_EQ(bob->scene(), "Start Menu");
    EXPECT_TRUE(bob->world().findObjectsOfType<CastleMultiplayer>().empty()) << "the field goes with the battle scene";
    EXPECT_EQ(bob->world().findWithTag(unitTag), nullptr);
    EXPECT_EQ(bob->within([] { return CastleMultiplayer::localController(); }), nullptr);
}

TEST_F(OnlineBattle, OpponentLeavingBeforeTheEndSendsToTheMenu) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    bob->within([&] { bob->rooms().leaveRoom(); });
    ASSERT_TRUE(until([&] { return alice->scene() == "Start Menu" && bob->scene() == "Start Menu"; }));
    EXPECT_TRUE(alice->logged("OnPlayerLeftRoom() bob"));
    EXPECT_FALSE(alice->rooms().inRoom());
}

TEST_F(OnlineBattle, OpponentLeavingAfterTheEndKeepsTheResults) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    // The results are shown on both; Bob then goes back by the panel's button.
    alice->within([&] { alice->local()->EndBattle(false); });
    ASSERT_TRUE(until([&] { return bob->local() == nullptr || bob->local()->battleEnded; }));
    ASSERT_TRUE(until([&] { return !alice->rooms().inRoom() && !bob->rooms().inRoom(); }));
    bob->within([&] { bob->world().findObjectOfType<InitializeGame>()->LoadMenu(); });
    frames(5);
    EXPECT_EQ(bob->scene(), "Start Menu");
    EXPECT_EQ(alice->scene(), "online battle");
    EXPECT_EQ(alice->text(alice->ui()->battleResultTitle), "DEFEAT");
}

// Bob's connection is cut for a while: his HUD says it is reconnecting, the seat is kept, and
// the battle goes on when the connection is back.
TEST_F(OnlineBattle, ReconnectingNoticeAndResume) {
    FaultProxy proxy(server.port(), {}, 3);
    ASSERT_NO_FATAL_FAILURE(meetInBattle(proxy.port()));
    GameUI& hud = *bob->ui();
    EXPECT_FALSE(shown(hud.reconnectingNotice));
    FaultSettings cut;
    cut.cut = true;
    proxy.set(cut);
    ASSERT_TRUE(until([&] { return bob->rooms().isReconnecting(); }, 10));
    frames(1);
    EXPECT_TRUE(shown(hud.reconnectingNotice));
    EXPECT_EQ(bob->scene(), "online battle");
    proxy.set({});
    ASSERT_TRUE(until([&] { return !bob->rooms().isReconnecting() && bob->rooms().inRoom(); }, 15));
    frames(1);
    EXPECT_FALSE(shown(hud.reconnectingNotice));
    EXPECT_EQ(alice->scene(), "online battle") << "the seat was kept: no one left";
    // The battle goes on: a deploy of Bob's reaches the master.
    const size_t before = alice->units().size();
    bob->within([&] { bob->local()->view()->rpc("ClientSpawn", RpcTarget::Master, Vec3{-20, 0.25f, 2}, 0); });
    ASSERT_TRUE(until([&] { return alice->units().size() == before + 1; }));
}

// The touch layout: the online panel's deploy switch decides whether a tap deploys, entering
// selection mode switches deploy mode off, and the switches outlive the battle.
TEST_F(OnlineBattle, TouchPanelSwitches) {
    touchLayout = true;
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    SceneObject* panelObject = bob->world().find(MobileMultiplayer::kObjectName);
    ASSERT_NE(panelObject, nullptr) << "the touch layout has the online panel";
    MobileMultiplayer& panel = *panelObject->getComponent<MobileMultiplayer>();
    CastleMultiplayer* c = bob->local();
    MobileMultiplayer::Switches& switches = bob->game().classWide().get<MobileMultiplayer::Switches>();
    EXPECT_EQ(panel.localCastle.get(), c);
    c->gold = 10000;
    auto tapAt = [&](Vec3 p) { tapWorld(*bob, p); };
    auto deployWarningShown = [&] {
        for (SceneObject* o : bob->world().allObjects())
            if (o->name() == CastleMultiplayer::kDeployModeWarning && !o->removing()) return o->activeSelf();
        return false;
    };
    bob->within([&] { panel.ToggleDeployMode(); });
    EXPECT_FALSE(switches.deployMode);
    EXPECT_EQ(bob->text(panel.deployText), MobileMultiplayer::kDeployOff);
    EXPECT_FALSE(deployWarningShown());
    tapAt({-20, 0, 0});
    EXPECT_EQ(c->gold, 10000) << "deploy mode off: a tap deploys nothing";
    EXPECT_TRUE(deployWarningShown()) << "and says why";
    bob->within([&] { panel.ToggleDeployMode(); });
    EXPECT_EQ(bob->text(panel.deployText), MobileMultiplayer::kDeployOn);
    tapAt({-20, 0, 0});
    EXPECT_LT(c->gold, 10000) << "deploy mode on: the tap deploys";
    // Selection mode on switches deploy mode off; deploy mode on again ends selection mode.
    bob->within([&] { c->ChangeSelectionMode(); });
    EXPECT_TRUE(c->selectionMode);
    EXPECT_FALSE(switches.deployMode);
    bob->within([&] { panel.ToggleDeployMode(); });
    EXPECT_FALSE(c->selectionMode);
    bob->within([&] { panel.SwitchSelectionMode(); });
    EXPECT_TRUE(switches.selectionModeMove);
    // The panel's surrender gives the battle up: the results on both, the opponent's VICTORY;
    // the results' button then leads back to "Start Menu".
    bob->within([&] { panel.surrender(); });
    ASSERT_TRUE(until([&] { return !bob->rooms().inRoom() && !alice->rooms().inRoom(); }));
    EXPECT_EQ(bob->text(bob->ui()->battleResultTitle), "DEFEAT");
    EXPECT_EQ(alice->text(alice->ui()->battleResultTitle), "VICTORY");
    bob->within([&] { bob->world().findObjectOfType<InitializeGame>()->LoadMenu(); });
    ASSERT_TRUE(until([&] { return bob->scene() == "Start Menu"; }));
    EXPECT_TRUE(switches.selectionModeMove) << "the switches outlive the battle";
}

// A window resized into a phone's shape during the online battle brings the online touch panel,
// through the game's one resize path, and back; the battle goes on whole on both devices, and a
// tap deploys in either layout.
TEST_F(OnlineBattle, APhoneShapedResizeSwitchesTheOnlineLayoutAndBack) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    CastleMultiplayer* c = bob->local();
    ASSERT_NE(c, nullptr);
    c->gold = 10000;
    EXPECT_EQ(bob->world().find(MobileMultiplayer::kObjectName), nullptr) << "a desktop window: no touch panel";
    tapWorld(*bob, clientHalfPoint(0));
    ASSERT_TRUE(until([&] { return alice->units().size() == 1 && bob->units().size() == 1; }));
    const float gold = c->gold;

    bob->game().resizeScreen(800, 400);
    SceneObject* panelObject = bob->world().find(MobileMultiplayer::kObjectName);
    ASSERT_NE(panelObject, nullptr) << "the phone's shape brings the online panel";
    EXPECT_EQ(c->gold, gold);
    EXPECT_EQ(bob->local(), c) << "the battle controller is the same";
    frames(2);
    MobileMultiplayer& panel = *panelObject->getComponent<MobileMultiplayer>();
    EXPECT_EQ(panel.localCastle.get(), c) << "the panel found the battle it joined late";
    SceneObject* buttons = panelObject->findChild("Buttons");
    ASSERT_NE(buttons, nullptr);
    ASSERT_TRUE(until([&] { return !bob->world().find("Canvas/Start UI"); }, 20)) << "the opening banner goes";
    frames(2);
    EXPECT_TRUE(buttons->activeInHierarchy()) << "its buttons show while the battle runs";
    EXPECT_EQ(alice->units().size(), 1u);
    tapWorld(*bob, clientHalfPoint(6));
    ASSERT_TRUE(until([&] { return alice->units().size() == 2 && bob->units().size() == 2; })) << "the touch layout deploys";

    bob->game().resizeScreen(1280, 720);
    EXPECT_EQ(bob->world().find(MobileMultiplayer::kObjectName), nullptr) << "back on the desktop";
    EXPECT_TRUE(panelObject->heldByLayout());
    tapWorld(*bob, clientHalfPoint(-6));
    ASSERT_TRUE(until([&] { return alice->units().size() == 3 && bob->units().size() == 3; })) << "the desktop deploys";
    EXPECT_TRUE(bob->rooms().inRoom());
    EXPECT_TRUE(alice->rooms().inRoom());
}

TEST(OnlineDuration, ResultsText) {
    struct Case {
        float seconds;
        const char* text;
    } cases[] = {{65.7f, "01:05"}, {9.9f, "00:09"}, {600, "10:00"}, {6000, "100:00"}, {59.99f, "00:59"}, {60, "01:00"}};
    for (auto& c : cases) EXPECT_EQ(CastleMultiplayer::durationText(c.seconds), c.text) << c.seconds;
}

// The master's checks: every forged or out-of-range request of a modified client is refused with
// one log line, and the master's battle state stays as it was.
// A hostile master could send the client anywhere in the build list with a synchronised load
// (the campaign battle, the level select); the client follows it only among the online scenes.
TEST_F(OnlineBattle, TheClientFollowsTheMastersSceneOnlyAmongTheOnlineScenes) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    const int loadsBefore = bob->game().scenes().loadCount();
    alice->within([&] { alice->rooms().loadScene("levelselect"); });
    // (The master's own load does not matter here: the server passes the scene on either way.)
    ASSERT_TRUE(until([&] { return bob->logged("asked for the scene \"levelselect\""); }));
    frames(30);
    EXPECT_EQ(bob->scene(), "online battle");
    EXPECT_EQ(bob->game().scenes().loadCount(), loadsBefore);
    EXPECT_TRUE(bob->logged("asked for the scene \"levelselect\", which is not one of this game's online scenes"));
    // An online scene is still followed.
    alice->within([&] { alice->rooms().loadScene("waiting room"); });
    ASSERT_TRUE(until([&] { return bob->scene() == "waiting room"; }));
}

TEST_F(OnlineBattle, HostChecksRefuseForgedRequests) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    // One master-side unit near the middle, on the master's half.
    alice->within([&] { alice->local()->SpawnUnit({20, 0.25f, 0}, true, 0); });
    ASSERT_TRUE(until([&] { return bob->units().size() == 1; }));
    const int masterUnitView = viewOf(*alice->units().front());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case {
        const char* name;
        std::function<void(NetworkView& own, NetworkView& masters)> send;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"spawn on the master's castle", [](NetworkView&, NetworkView& m) { m.rpc("ClientSpawn", RpcTarget::Master, Vec3{-20, 0.25f, 0}, 0); },
         "sent to the master side's castle"},
        {"spawn index past the roster", [](NetworkView& o, NetworkView&) { o.rpc("ClientSpawn", RpcTarget::Master, Vec3{-20, 0.25f, 0}, 99); },
         "out of range"},
        {"spawn index -1 (a skeleton)", [](NetworkView& o, NetworkView&) { o.rpc("ClientSpawn", RpcTarget::Master, Vec3{-20, 0.25f, 0}, -1); },
         "out of range"},
        {"spawn at NaN", [=](NetworkView& o, NetworkView&) { o.rpc("ClientSpawn", RpcTarget::Master, Vec3{nan, 0, 0}, 0); },
         "not on the client side's battle ground"},
        {"spawn on the master's half", [](NetworkView& o, NetworkView&) { o.rpc("ClientSpawn", RpcTarget::Master, Vec3{20, 0.25f, 0}, 0); },
         "not on the client side's battle ground"},
        {"spawn in the middle strip", [](NetworkView& o, NetworkView&) { o.rpc("ClientSpawn", RpcTarget::Master, Vec3{-1.9f, 0.25f, 0}, 0); },
         "not on the client side's battle ground"},
        {"spawn off the field", [](NetworkView& o, NetworkView&) { o.rpc("ClientSpawn", RpcTarget::Master, Vec3{-20, 0.25f, 5000}, 0); },
         "not on the client side's battle ground"},
        {"move the master's units", [=](NetworkView& o, NetworkView&) { o.rpc("MoveSelectedRPC", RpcTarget::Master, Vec3{-20, 0, 0}, IntArray{masterUnitView}); },
         "not of the client side's living units"},
        {"move to infinity", [=](NetworkView& o, NetworkView&) { o.rpc("MoveSelectedRPC", RpcTarget::Master, Vec3{inf, 0, 0}, IntArray{}); },
         "is not finite"},
        {"move by the master's castle", [=](NetworkView&, NetworkView& m) { m.rpc("MoveSelectedRPC", RpcTarget::Master, Vec3{-20, 0, 0}, IntArray{masterUnitView}); },
         "sent to the master side's castle"},
        {"bomb before a full charge", [=](NetworkView& o, NetworkView&) { o.rpc("BombRPC", RpcTarget::Master, Vec3{20, 0, 0}); },
         "the charge takes"},
        {"bomb at NaN", [=](NetworkView& o, NetworkView&) { o.rpc("BombRPC", RpcTarget::Master, Vec3{nan, nan, nan}); },
         "is not finite"},
        {"bomb by the master's castle", [=](NetworkView&, NetworkView& m) { m.rpc("BombRPC", RpcTarget::Master, Vec3{20, 0, 0}); },
         "sent to the master side's castle"},
        {"end of battle from the client", [=](NetworkView& o, NetworkView&) { o.rpc("EndBattleClient", RpcTarget::Others, 1.0f, false, 0, 0); },
         "not sent by the master client"},
    };
    CastleMultiplayer* clientCopy = alice->other();
    CastleMultiplayer* masters = alice->local();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int refusedBefore = clientCopy->refusedRequests() + masters->refusedRequests();
        const int linesBefore = alice->logCount("refused");
        const size_t unitsBefore = alice->units().size();
        const Vec3 masterUnitAt = unitWithView(*alice, masterUnitView)->clickedPosition;
        bob->within([&] { c.send(*bob->local()->view(), *bob->other()->view()); });
        ASSERT_TRUE(until([&] { return clientCopy->refusedRequests() + masters->refusedRequests() > refusedBefore; }, 5));
        frames(3);
        EXPECT_EQ(clientCopy->refusedRequests() + masters->refusedRequests(), refusedBefore + 1);
        EXPECT_EQ(alice->logCount("refused"), linesBefore + 1) << "one log line per refused request";
        EXPECT_TRUE(alice->logged(c.logged));
        EXPECT_EQ(alice->units().size(), unitsBefore);
        ASSERT_NE(unitWithView(*alice, masterUnitView), nullptr);
        EXPECT_EQ(unitWithView(*alice, masterUnitView)->clickedPosition, masterUnitAt);
        EXPECT_FALSE(masters->battleEnded);
    }
    // A well-formed deploy on the client's half still goes through.
    bob->within([&] { bob->local()->view()->rpc("ClientSpawn", RpcTarget::Master, Vec3{-20, 0.25f, 3}, 1); });
    ASSERT_TRUE(until([&] { return alice->units().size() == 2; }));
}

// ---------------------------------------------------------------------------------------------
// A player who drops: seen at once, the battle waits for it on both devices, nothing is lost.
// Each player talks to the server through a fault proxy of its own, which cuts its link.

class OnlineHold : public OnlineBattle {
protected:
    std::unique_ptr<FaultProxy> aliceLink, bobLink;

    // Alice (the master) and Bob meet in the battle, each through a proxy to `to`.
    void meetThroughLinks(TestServer& to, double reconnectSeconds = 25) {
        aliceLink = std::make_unique<FaultProxy>(to.port(), FaultSettings{}, 5);
        bobLink = std::make_unique<FaultProxy>(to.port(), FaultSettings{}, 6);
        alice = player("alice", aliceLink->port());
        bob = player("bob", bobLink->port());
        for (Player* p : {alice.get(), bob.get()}) {
            RoomsSettings s = p->rooms().settings();
            s.reconnectSeconds = reconnectSeconds;  // the seat outlives every cut below
            p->rooms().setSettings(s);
        }
        frames(1);
        alice->within([&] { menu(*alice).Battle(); });
        ASSERT_TRUE(until([&] { return alice->scene() == "waiting room" && alice->local(); }));
        bob->within([&] { menu(*bob).Battle(); });
        ASSERT_TRUE(until([&] {
            auto started = [](Player& p) {
                InitializeGame* g = p.world().findObjectOfType<InitializeGame>();
                return g && g->startGameReceived();
            };
            return started(*alice) && started(*bob) && alice->other() && bob->other();
        }));
    }
    FaultProxy& linkOf(Player& p) { return &p == alice.get() ? *aliceLink : *bobLink; }
    static void cut(FaultProxy& link, bool on) {
        FaultSettings f;
        f.cut = on;
        link.set(f);
    }

    // Steps both games at about 60 frames a second of real time until `done` or `seconds` pass;
    // `each` runs before every frame.
    bool live(const std::function<bool()>& done, double seconds, const std::function<void()>& each = {}) {
        using clock = std::chrono::steady_clock;
        const auto end = clock::now() + std::chrono::duration<double>(seconds);
        auto next = clock::now();
        while (clock::now() < end) {
            if (each) each();
            frames(1);
            if (done && done()) return true;
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        return false;
    }

    static bool holding(Player& p) { return BattleHold::holding(p.game()); }
    std::string notice(Player& p) {
        GameUI* ui = p.ui();
        return ui && shown(ui->reconnectingNotice) ? p.text(ui->reconnectingNotice) : "";
    }
    // The N of "Opponent's connection lost - waiting (N s)", or -1 when that notice is not shown.
    int waitingSeconds(Player& p) {
        const std::string t = notice(p);
        const std::string prefix = BattleHold::kWaitingPrefix;
        if (t.rfind(prefix, 0) != 0) return -1;
        return std::atoi(t.c_str() + prefix.size());
    }

    // Both sides deploy now and then while their links are up (as players do); the master's units
    // are made directly, the client's through "ClientSpawn" on its own castle.
    int deployTick = 0;
    void deployNowAndThen() {
        if (++deployTick % 40 != 0 || alice->units().size() > 24) return;
        const int k = deployTick / 40;
        const float z = static_cast<float>((k * 7) % 31 - 15);
        if (!holding(*alice))
            alice->within([&] { alice->local()->SpawnUnit({16 + static_cast<float>(k % 3) * 2, 0.25f, z}, true, k % 5); });
        if (!holding(*bob))
            bob->within([&] {
                bob->local()->view()->rpc(CastleMultiplayer::kClientSpawn, RpcTarget::Master,
                                          Vec3{-16 - static_cast<float>(k % 3) * 2, 0.25f, -z}, (k + 2) % 5);
            });
    }

    // What both devices must agree on: every unit (its side's tag, its look, its health), every
    // castle part's broken flag and the castle totals (the master's and the last it streamed).
    struct Seen {
        std::map<int, std::tuple<std::string, std::string, float>> units;
        std::vector<bool> masterParts, clientParts;
        float masterTotal = 0, clientTotal = 0;
    };
    Seen seen(Player& p) {
        Seen s;
        for (Unit* u : p.units()) {
            if (u->object().removing()) continue;
            const Recolour* look = u->object().getComponent<Recolour>();
            s.units[viewOf(*u)] = {u->object().tag(), look ? look->applied() : "", u->health};
        }
        for (const CastlePart& part : p.masterSideCastle()->castleParts) s.masterParts.push_back(part.destroyed);
        for (const CastlePart& part : p.clientSideCastle()->castleParts) s.clientParts.push_back(part.destroyed);
        CastleMultiplayer* m = p.masterSideCastle();
        const bool master = p.rooms().isMasterClient();
        s.masterTotal = master ? m->masterCastleStrength : m->lastMasterCastleStrength;
        s.clientTotal = master ? m->clientCastleStrength : m->lastClientCastleStrength;
        return s;
    }
    // Stops the clock on both devices (frames and streams go on), lets everything in flight
    // arrive, compares, and starts the clocks again.
    void expectAgreement(const std::string& when) {
        SCOPED_TRACE(when);
        for (Player* p : {alice.get(), bob.get()}) p->game().clock().setTimeScale(0);
        live({}, 1.5);
        const Seen a = seen(*alice), b = seen(*bob);
        EXPECT_EQ(a.units.size(), b.units.size());
        for (auto& [id, unit] : a.units) {
            auto it = b.units.find(id);
            if (it == b.units.end()) {
                ADD_FAILURE() << "unit " << id << " (" << std::get<0>(unit) << ") is not on the client";
                continue;
            }
            EXPECT_EQ(std::get<0>(it->second), std::get<0>(unit)) << "side tag of unit " << id;
            EXPECT_EQ(std::get<1>(it->second), std::get<1>(unit)) << "look of unit " << id;
            EXPECT_EQ(std::get<2>(it->second), std::get<2>(unit)) << "health of unit " << id;
        }
        for (auto& [id, unit] : b.units)
            if (!a.units.count(id)) ADD_FAILURE() << "unit " << id << " is only on the client";
        EXPECT_EQ(a.masterParts, b.masterParts) << "broken parts of the master side's castle";
        EXPECT_EQ(a.clientParts, b.clientParts) << "broken parts of the client side's castle";
        EXPECT_EQ(a.masterTotal, b.masterTotal);
        EXPECT_EQ(a.clientTotal, b.clientTotal);
        for (Player* p : {alice.get(), bob.get()}) p->game().clock().setTimeScale(1);
        if (::testing::Test::HasFailure() && !told_) {
            told_ = true;
            std::string all;
            for (auto& l : server.lines()) all += "server: " + l + "\n";
            for (auto& [k, v] : server.server.stats().dropped) all += "server dropped " + k + " " + std::to_string(v) + "\n";
            for (Player* p : {alice.get(), bob.get()})
            {
                for (auto& e : p->rooms().events()) all += p->rooms().nickname() + ": " + roomEventName(e.kind) + " " + e.text + "\n";
                const RoomsClientStats& st = p->rooms().stats();
                all += p->rooms().nickname() + ": stream sent " + std::to_string(st.streamPacketsSent) + " read " + std::to_string(st.streamPacketsRead) + "\n";
                for (auto& [k, v] : st.dropped) all += p->rooms().nickname() + ": dropped " + k + " " + std::to_string(v) + "\n";
            }
            ADD_FAILURE() << all;
        }
    }
    bool told_ = false;
};

// The remaining player sees the notice within 3 s, counting down the seat's grace; meanwhile the
// battle stands still on both devices (units, gold, bomb charge, battle time) and takes no deploy;
// when the link is back it goes on on both. Both directions.
TEST_F(OnlineHold, TheBattleWaitsForADroppedPlayerOnBothDevices) {
    ASSERT_NO_FATAL_FAILURE(meetThroughLinks(server));
    alice->within([&] { alice->local()->SpawnUnit({16, 0.25f, 4}, true, 0); });
    bob->within([&] { bob->local()->view()->rpc(CastleMultiplayer::kClientSpawn, RpcTarget::Master, Vec3{-16, 0.25f, -4}, 0); });
    ASSERT_TRUE(live([&] { return alice->units().size() == 2 && bob->units().size() == 2; }, 5));
    for (Player* away : {bob.get(), alice.get()}) {
        Player* stays = away == bob.get() ? alice.get() : bob.get();
        SCOPED_TRACE(away == bob.get() ? "the client's link is cut" : "the master's link is cut");
        live({}, 1.0);
        EXPECT_FALSE(holding(*alice) || holding(*bob));
        cut(linkOf(*away), true);
        const auto cutAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(live([&] { return waitingSeconds(*stays) >= 0; }, 6));
        const double seenAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - cutAt).count();
        EXPECT_LE(seenAfter, 3.0) << "the notice comes within 3 s of the cut";
        const int firstN = waitingSeconds(*stays);
        EXPECT_GT(firstN, 15) << "the seat's grace (20 s) less the time to notice";
        EXPECT_LE(firstN, 20);
        ASSERT_TRUE(live([&] { return holding(*alice) && holding(*bob); }, 3)) << "the cut device holds as its own link goes";
        EXPECT_EQ(notice(*away), BattleHold::kReconnecting);
        // Held: nothing moves on either device, and a deploy tap on the remaining device does nothing.
        struct Still {
            float gold, duration, bomb;
            std::vector<Vec3> at;
        };
        auto still = [](Player& p) {
            Still s{p.local()->gold, p.local()->battleDuration, p.local()->bombProgress, {}};
            for (Unit* u : p.units()) s.at.push_back(u->object().position());
            return s;
        };
        const Still a0 = still(*alice), b0 = still(*bob);
        stays->local()->gold = std::max(stays->local()->gold, 5000.0f);
        const float goldBefore = stays->local()->gold;
        const Vec2 tap = stays->within([&] {
            const Vec3 p = Camera::mainOf(stays->game())->worldToScreenPoint(stays == alice.get() ? Vec3{20, 0, 8} : Vec3{-20, 0, 8});
            return Vec2{p.x, p.y};
        });
        stays->input.queue([tap](Input& in) {
            in.moveMouse(tap);
            in.pressMouse(0);
        });
        live({}, 1.5);
        stays->input.queue([](Input& in) { in.releaseMouse(0); });
        live({}, 0.5);
        EXPECT_EQ(stays->local()->gold, goldBefore) << "no deploy while held";
        for (auto [p, s0] : {std::pair{alice.get(), a0}, std::pair{bob.get(), b0}}) {
            const Still s1 = still(*p);
            if (p != stays) {
                EXPECT_EQ(s1.gold, s0.gold) << "gold stands";
            }
            EXPECT_EQ(s1.duration, s0.duration) << "battle time stands";
            EXPECT_EQ(s1.bomb, s0.bomb) << "the bomb charge stands";
            ASSERT_EQ(s1.at.size(), s0.at.size()) << "no unit made or lost";
            for (size_t i = 0; i < s0.at.size(); ++i) EXPECT_LT(distance(s1.at[i], s0.at[i]), 1e-4f) << "unit " << i << " stands";
        }
        EXPECT_LT(waitingSeconds(*stays), firstN) << "N counts down";
        EXPECT_EQ(alice->scene(), "online battle");
        EXPECT_EQ(bob->scene(), "online battle");
        // Back: the battle goes on on both devices.
        cut(linkOf(*away), false);
        ASSERT_TRUE(live([&] { return !holding(*alice) && !holding(*bob); }, 10));
        EXPECT_EQ(notice(*alice), "");
        EXPECT_EQ(notice(*bob), "");
        const float aTime = alice->local()->battleDuration, bTime = bob->local()->battleDuration;
        live({}, 1.0);
        EXPECT_GT(alice->local()->battleDuration, aTime + 0.5f);
        EXPECT_GT(bob->local()->battleDuration, bTime + 0.5f);
        EXPECT_FALSE(alice->local()->battleEnded || bob->local()->battleEnded);
    }
    EXPECT_GE(BattleHold::record(alice->game()).holds, 2);
    EXPECT_FALSE(alice->logged("refused")) << "an honest battle logs no refusal";
}

// The seat's grace ends: the remaining player gets the results panel saying the opponent left,
// then the way back to the menu; nothing is stored.
TEST_F(OnlineHold, AnOpponentWhoNeverComesBackLeavesTheVictory) {
    rooms::ServerConfig config = testServerConfig();
    config.graceSeconds = 4;
    TestServer shortGrace(config);
    for (bool masterStays : {true, false}) {
        SCOPED_TRACE(masterStays ? "the client drops" : "the master drops");
        ASSERT_NO_FATAL_FAILURE(meetThroughLinks(shortGrace));
        Player& stays = masterStays ? *alice : *bob;
        Player& away = masterStays ? *bob : *alice;
        // Two of the client side's units die and one of the master side's: the panel counts them
        // on either device (the client side counts its own losses as the master removes them).
        for (int k = 0; k < 3; ++k)
            bob->within([&] { bob->local()->view()->rpc(CastleMultiplayer::kClientSpawn, RpcTarget::Master, Vec3{-16, 0.25f, -8.0f + 8.0f * static_cast<float>(k)}, 0); });
        alice->within([&] { alice->local()->SpawnUnit({16, 0.25f, 8}, true, 0); });
        ASSERT_TRUE(live([&] { return alice->units().size() == 4 && bob->units().size() == 4; }, 5));
        int clientDeaths = 0, masterDeaths = 0;
        for (Unit* u : alice->units()) {
            if (u->local && masterDeaths < 1) u->health = 0, ++masterDeaths;
            else if (!u->local && clientDeaths < 2) u->health = 0, ++clientDeaths;
        }
        ASSERT_TRUE(live([&] { return alice->units().size() == 1 && bob->units().size() == 1; }, 5));
        live({}, 0.5);
        const auto storedBefore = stays.game().prefs().values();
        cut(linkOf(away), true);
        ASSERT_TRUE(live([&] { return waitingSeconds(stays) >= 0; }, 4));
        EXPECT_LE(waitingSeconds(stays), 4);
        // The castles go with the room, which the remaining player leaves at once.
        ASSERT_TRUE(live([&] { return stays.ui() && shown(stays.ui()->battleResultPanel); }, 8)) << [&] {
            std::string all;
            for (auto& l : stays.game().log().all()) all += l + "\n";
            for (auto& l : shortGrace.lines()) all += "server: " + l + "\n";
            return all;
        }();
        live({}, 0.5);
        GameUI& ui = *stays.ui();
        EXPECT_TRUE(shown(ui.battleResultPanel));
        EXPECT_FALSE(shown(ui.gamePanel));
        EXPECT_EQ(stays.text(ui.battleResultTitle), "VICTORY");
        EXPECT_EQ(stays.text(ui.battleResultKilledEnemies), masterStays ? "2" : "1");
        EXPECT_EQ(stays.text(ui.battleResultKilledAllies), masterStays ? "1" : "2") << "units lost: the real count on either side";
        SceneObject* reason = stays.world().find("Canvas/Battle result panel/Battle result reason");
        ASSERT_NE(reason, nullptr);
        EXPECT_TRUE(reason->activeSelf());
        EXPECT_EQ(stays.text(reason->ref()), BattleHold::kOpponentLeftText);
        EXPECT_EQ(BattleHold::record(stays.game()).endReason, BattleHold::kOpponentLeft);
        EXPECT_EQ(notice(stays), "") << "the notice goes with the results";
        EXPECT_FALSE(holding(stays));
        EXPECT_EQ(stays.game().clock().timeScale(), 1);
        EXPECT_FALSE(stays.rooms().inRoom());
        EXPECT_EQ(stays.scene(), "online battle") << "the results stay on screen";
        EXPECT_EQ(stays.game().prefs().values(), storedBefore) << "nothing is stored";
        // The way back to the menu.
        stays.within([&] { stays.world().findObjectOfType<InitializeGame>()->LoadMenu(); });
        ASSERT_TRUE(live([&] { return stays.scene() == "Start Menu"; }, 3));
        cut(linkOf(away), false);
        alice.reset();
        bob.reset();
    }
}

// The end of a battle decided by the master reaches the client, whatever the links do right
// then: the master's "EndBattleClient", "Disconnect" and leave are on their way when a link goes
// dead. A master whose link drops with them unread takes its seat back to deliver them (it does
// not give the seat up to be waited out), and the client shows the decided result, never "the
// opponent left". The seat's grace is short: a master that gave up would lose it within the test.
std::string roomTrace(Player& p);

struct EndCutRow {
    const char* why;
    bool masterCut;  // else the client's link
    double length;   // real seconds the link stays cut, from the frame the end is decided
};
TEST_F(OnlineHold, TheDecidedEndReachesBothWhateverTheLinksDoThen) {
    const EndCutRow rows[] = {
        {"the master's link cut 1 s: ENet's resends carry it", true, 1.0},
        {"the master's link cut 3.5 s: dropped as quiet with the end unread, the seat taken back to deliver it", true, 3.5},
        {"the client's link cut 3.5 s: the end waits for the seat and is replayed", false, 3.5},
    };
    rooms::ServerConfig config = testServerConfig();
    config.graceSeconds = 6;
    TestServer shortGrace(config);
    for (const EndCutRow& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_NO_FATAL_FAILURE(meetThroughLinks(shortGrace, 10));
        FaultProxy& link = row.masterCut ? *aliceLink : *bobLink;
        // The client side's castle falls on the master; the link goes dead before the calls leave.
        alice->within([&] {
            for (CastlePart& p : alice->other()->castleParts) p.strength = 0;
        });
        cut(link, true);
        frames(1);
        auto ended = [](Player& p) { return p.ui() && shown(p.ui()->battleResultPanel); };
        ASSERT_TRUE(ended(*alice));
        live({}, row.length);
        cut(link, false);
        ASSERT_TRUE(live([&] { return ended(*bob) && !alice->rooms().leavePending() && !bob->rooms().inRoom(); }, 15))
            << roomTrace(*alice) << "\n" << roomTrace(*bob);
        live({}, config.graceSeconds + 1.0);  // a seat left to be waited out would expire by now
        EXPECT_EQ(alice->text(alice->ui()->battleResultTitle), "VICTORY");
        EXPECT_EQ(bob->text(bob->ui()->battleResultTitle), "DEFEAT") << "the master's result, not the opponent's leave";
        EXPECT_EQ(BattleHold::record(bob->game()).endReason, "");
        EXPECT_FALSE(BattleHold::record(bob->game()).opponentLeft);
        EXPECT_EQ(alice->text(alice->ui()->battleResultDuration), bob->text(bob->ui()->battleResultDuration));
        EXPECT_EQ(notice(*alice), "") << "no notice over the results";
        EXPECT_EQ(notice(*bob), "");
        bool leftCleanly = false, waitedOut = false;
        for (const std::string& l : shortGrace.lines()) {
            leftCleanly = leftCleanly || l.find("(alice) left") != std::string::npos;
            waitedOut = waitedOut || l.find("(alice) did not come back") != std::string::npos;
        }
        EXPECT_TRUE(leftCleanly && !waitedOut) << "the master's leave reached the server";
        alice.reset();
        bob.reset();
    }
}

// The room service goes down for both: neither device plays on alone or declares a winner. Back
// within the seats' time, the battle goes on; gone for good, both end with no result and the
// same reason.
TEST_F(OnlineHold, TheServiceGoingDownDecidesNothing) {
    rooms::ServerConfig config = testServerConfig();
    auto service = std::make_unique<TestServer>(config);
    ASSERT_NO_FATAL_FAILURE(meetThroughLinks(*service, 6));
    // Stopped for 4 s: both links go down, both hold, and the battle goes on afterwards.
    service->server.stop();
    ASSERT_TRUE(live([&] { return holding(*alice) && holding(*bob); }, 5));
    const float duration = alice->local()->battleDuration;
    live({}, 1.0);
    EXPECT_EQ(alice->local()->battleDuration, duration);
    service->server.start();
    ASSERT_TRUE(live([&] { return !holding(*alice) && !holding(*bob); }, 10));
    EXPECT_FALSE(alice->local()->battleEnded || bob->local()->battleEnded);
    // Gone for good: each device gives up at its reconnection bound, with no result.
    service.reset();
    ASSERT_TRUE(live([&] { return alice->local() == nullptr && bob->local() == nullptr; }, 12));
    live({}, 0.3);
    for (Player* p : {alice.get(), bob.get()}) {
        SCOPED_TRACE(p == alice.get() ? "master" : "client");
        GameUI& ui = *p->ui();
        EXPECT_EQ(p->scene(), "online battle");
        EXPECT_TRUE(shown(ui.battleResultPanel));
        EXPECT_EQ(p->text(ui.battleResultTitle), BattleHold::kNoResultTitle) << "no VICTORY, no DEFEAT";
        EXPECT_EQ(BattleHold::record(p->game()).endReason, BattleHold::kConnectionLost);
        EXPECT_EQ(p->text(p->world().find("Canvas/Battle result panel/Battle result reason")->ref()), BattleHold::kConnectionLostText);
        EXPECT_EQ(p->game().clock().timeScale(), 1);
    }
}

// Cuts across a whole battle, in both directions, from 1 s (ENet resends; nobody notices) to 15 s
// (the seat is kept and taken back): after each, both devices agree on every unit (there, side,
// tag, look, health), every broken part and the castle totals. Battle times are the battle's own
// (it stands still while held); both rows together cut at six different times.
struct CutRow {
    float at;       // battle seconds at which the link is cut
    double length;  // real seconds it stays cut
};
struct CutTable {
    const char* name;
    bool masterCut;
    std::vector<CutRow> rows;
};
void PrintTo(const CutTable& t, std::ostream* os) { *os << (t.masterCut ? "master cut" : "client cut"); }
class OnlineCuts : public OnlineHold, public ::testing::WithParamInterface<CutTable> {};

TEST_P(OnlineCuts, AfterEveryCutBothDevicesAgree) {
    const CutTable& table = GetParam();
    ASSERT_NO_FATAL_FAILURE(meetThroughLinks(server));
    Player& away = table.masterCut ? *alice : *bob;
    // The master breaks a part right before each cut and right after it (its "DestroyCastlePart"
    // is then on its way over a link that is dead, or to a seat that is away), the master side's
    // and the client side's in turn, as its units would.
    size_t nextPart = 0;
    auto breakAPart = [&] {
        CastleMultiplayer* castle = nextPart % 2 == 0 ? alice->local() : alice->other();
        CastlePart& part = castle->castleParts[nextPart / 2];
        ++nextPart;
        if (SceneObject* o = part.castlePart.get()) alice->within([&] { castle->AttackCastle(*o, 1e9f); });
    };
    for (const CutRow& row : table.rows) {
        const std::string when = std::string(table.name) + ", cut at " + std::to_string(row.at) + " s for " + std::to_string(row.length) + " s";
        SCOPED_TRACE(when);
        ASSERT_TRUE(live([&] { return alice->local()->battleDuration >= row.at; }, 60, [&] { deployNowAndThen(); }));
        ASSERT_FALSE(alice->local()->battleEnded);
        breakAPart();
        cut(linkOf(away), true);
        live({}, 0.2, [&] { deployNowAndThen(); });
        breakAPart();
        live({}, row.length - 0.2, [&] { deployNowAndThen(); });
        cut(linkOf(away), false);
        ASSERT_TRUE(live([&] { return !holding(*alice) && !holding(*bob) && !bob->rooms().isReconnecting() && !alice->rooms().isReconnecting(); },
                         10, [&] { deployNowAndThen(); }));
        live({}, 1.0, [&] { deployNowAndThen(); });
        ASSERT_TRUE(alice->rooms().inRoom() && bob->rooms().inRoom()) << "the seat was kept";
        expectAgreement(when);
    }
    int broken = 0;
    for (bool d : seen(*alice).masterParts) broken += d;
    for (bool d : seen(*alice).clientParts) broken += d;
    EXPECT_GE(broken, static_cast<int>(nextPart)) << "every part the master broke is broken";
    EXPECT_GT(alice->units().size(), 4u);
    EXPECT_EQ(alice->local()->refusedRequests() + alice->other()->refusedRequests(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, OnlineCuts,
                         ::testing::Values(CutTable{"the client's link", false, {{2, 1}, {9, 6}, {17, 15}}},
                                           CutTable{"the master's link", true, {{4, 2.5}, {12, 10}, {21, 4}}}),
                         [](const ::testing::TestParamInfo<CutTable>& p) { return p.param.masterCut ? "MasterCut" : "ClientCut"; });


// ---------------------------------------------------------------------------------------------
// Fair play: honest requests carried out, forged ones changing nothing, no dead ends, the same
// numbers on both screens.

std::string vecText(Vec3 p) {
    std::ostringstream o;
    o << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return o.str();
}

// Steps the devices in real time, one frame per frame time (the streams run on the wall clock),
// calling `each` after every frame; true as soon as it returns true.
// What a device went through in the room service (for failure messages).
std::string roomTrace(Player& p) {
    std::string e = p.scene() + ", in a room: " + std::to_string(p.rooms().inRoom()) + "; events:";
    for (const RoomEvent& ev : p.rooms().events()) e += std::string(" ") + roomEventName(ev.kind) + "(" + ev.text + ")";
    for (auto& [k, v] : p.rooms().stats().dropped) e += "; dropped " + k + " x" + std::to_string(v);
    return e;
}

[[maybe_unused]] bool paced(const std::vector<Device*>& devices, double seconds, const std::function<bool()>& each = {}) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (int i = 1;; ++i) {
        const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i / 60.0));
        if (std::chrono::duration<double>(due - start).count() > seconds) return false;
        std::this_thread::sleep_until(due);
        for (Device* d : devices) d->frame();
        if (each && each()) return true;
    }
}

// A client's deploy beside standing units of both sides, or right where the master's copy of a
// unit stands, is carried out: the master judges the point by the ground, not by what stands on
// it. A request that is still refused gives the client its gold back, and with ownHalfOnly off
// the master takes a point on either half.
TEST_F(OnlineBattle, ClientDeploysBesideStandingUnitsAreCarriedOut) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    CastleMultiplayer* bobs = bob->local();
    // One unit of each side standing on the client's half, a little apart (neither reaches the
    // other, so both stand).
    alice->within([&] { alice->local()->SpawnUnit({-20, 0.25f, -8}, true, 0); });
    bob->within([&] { bobs->view()->rpc(CastleMultiplayer::kClientSpawn, RpcTarget::Master, Vec3{-20, 0.25f, 8}, 0); });
    ASSERT_TRUE(until([&] { return alice->units().size() == 2 && bob->units().size() == 2; }));
    // Every unit on the master stands and harms nothing (so the counts below count deploys).
    auto calm = [&] {
        for (Unit* u : alice->units()) {
            u->minAttackDistance = 0;
            u->damage = 0;
            if (NavMeshAgent* a = u->agent.get()) a->speed = 0;
        }
        return true;
    };
    calm();
    ASSERT_TRUE(until([&] {
        for (Unit* u : bob->units())
            if (!u->clientStarted) return false;
        return true;
    }));
    frames(30);
    bobs->gold = 5000;
    bobs->selectedUnit = 0;
    const float price = static_cast<float>(bobs->troops[0].troopCosts);
    const int refusedBefore = alice->logCount("refused");
    std::vector<Vec3> standing;
    for (Unit* u : alice->units()) standing.push_back(u->object().position());
    // A tap 0.3 m in front of each unit (on the camera's side), through Bob's camera: his ray meets
    // the ground there.
    size_t expected = 2;
    for (Vec3 at : standing) {
        SCOPED_TRACE(vecText(at));
        const float goldBefore = bobs->gold;
        tapWorld(*bob, {at.x - 0.3f, 0, at.z});
        EXPECT_EQ(bobs->gold, goldBefore - price) << "the tap deployed on the client";
        ++expected;
        ASSERT_TRUE(until([&] { return alice->units().size() == expected && calm(); }, 5)) << "the master carried it out";
    }
    // Requests right at the master's copies (where a ray from above meets the unit first).
    for (Vec3 at : standing) {
        bob->within([&] { bobs->view()->rpc(CastleMultiplayer::kClientSpawn, RpcTarget::Master, at + Vec3{0, 0.25f, 0}, 1); });
        ++expected;
        ASSERT_TRUE(until([&] { return alice->units().size() == expected && calm(); }, 5)) << vecText(at);
    }
    EXPECT_EQ(alice->logCount("refused"), refusedBefore) << "no honest request refused";

    // A refusal that still happens (a point on the master's half) gives the price back.
    const float goldBefore = bobs->gold;
    bob->within([&] {
        bobs->gold -= price;  // as an honest deploy pays on sending
        bobs->view()->rpc(CastleMultiplayer::kClientSpawn, RpcTarget::Master, Vec3{20, 0.25f, 0}, 0);
    });
    ASSERT_TRUE(until([&] { return bobs->gold == goldBefore; }, 5)) << "gold " << bobs->gold;
    EXPECT_EQ(alice->units().size(), expected);
    EXPECT_EQ(alice->logCount("refused"), refusedBefore + 1);
    // With ownHalfOnly off the master's copy of the client's castle takes the master's half too.
    alice->other()->ownHalfOnly = false;
    bob->within([&] { bobs->view()->rpc(CastleMultiplayer::kClientSpawn, RpcTarget::Master, Vec3{20, 0.25f, 0}, 0); });
    ASSERT_TRUE(until([&] { return alice->units().size() == expected + 1 && calm(); }, 5));
    // Off the ground is refused whatever the halves.
    bob->within([&] { bobs->view()->rpc(CastleMultiplayer::kClientSpawn, RpcTarget::Master, Vec3{20, 0.25f, 500}, 0); });
    ASSERT_TRUE(until([&] { return alice->logCount("refused") == refusedBefore + 2; }, 5));
}

// Over a slow link the joiner's castle reaches the master after the battle scene's 0.7 s (the
// master moved to the battle as the joiner came in, before the joiner had made its castle).
// "StartGame" waits for it: on both devices every castle is initialised with the battle, so the
// client's castle on the master keeps the battle's time (the bomb charge the master counts
// against) and the start strengths hold both castles.
TEST_F(OnlineBattle, TheBattleStartsWithTheJoinersCastleIn) {
    FaultSettings slow;
    slow.delayMs = 250;
    FaultProxy proxy(server.port(), slow, 4);
    ASSERT_NO_FATAL_FAILURE(meetInBattle(proxy.port()));
    for (Player* p : {alice.get(), bob.get()})
        for (CastleMultiplayer* c : p->world().findObjectsOfType<CastleMultiplayer>())
            EXPECT_TRUE(c->gameUI) << (p == alice.get() ? "master: " : "client: ") << c->object().name() << " initialised by \"StartGame\"";
    CastleMultiplayer* own = alice->local();
    CastleMultiplayer* clientCopy = alice->other();
    EXPECT_GT(own->clientCastleStrengthStart, 0) << "the client's castle was in the master's start totals";
    paced(both(), 1.0);
    EXPECT_GT(own->battleDuration, 0.9f);
    EXPECT_NEAR(clientCopy->battleDuration, own->battleDuration, 1.5f / 60) << "the client's castle keeps the battle's time";
}

// Two honest bombs that a lossy link held back and then delivered in one frame are both carried
// out: the master counts the bombs against the charges the battle's time allows, and refuses
// only one more than that.
TEST_F(OnlineBattle, BombsDeliveredTogetherAreCountedNotSpaced) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    CastleMultiplayer* clientCopy = alice->other();
    clientCopy->bombLoadingSpeed = 0.2f;  // a charge takes 5 s
    clientCopy->battleDuration = 10.2f;   // time for two
    bob->within([&] {
        for (int i = 0; i < 2; ++i) bob->local()->view()->rpc("BombRPC", RpcTarget::Master, Vec3{20, 0, 0});
    });
    ASSERT_TRUE(until([&] { return clientCopy->clientBombs() == 2; }, 5));
    EXPECT_EQ(alice->logCount("refused"), 0);
    bob->within([&] { bob->local()->view()->rpc("BombRPC", RpcTarget::Master, Vec3{20, 0, 0}); });
    ASSERT_TRUE(until([&] { return alice->logCount("refused \"BombRPC\"") == 1; }, 5)) << "a third is one too many";
    EXPECT_EQ(clientCopy->clientBombs(), 2);
}

// The client's bomb charges on the master's battle time. A stall of the master's process (a
// SIGSTOP, a machine under load) is noticed on the client only after a moment, and the master,
// back, may hold while it takes its link up again: each time the client's own clock runs on a
// little ahead of the master's. Charged on that clock, the bar filled seconds before the master's
// time allowed the bomb, and the honest bomb was refused. Here the clocks start 6 s apart, as
// after a few such stalls.
TEST_F(OnlineBattle, ABombChargedAheadOfTheMastersClockWaitsForIt) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    CastleMultiplayer* bobCastle = bob->local();
    for (CastleMultiplayer* c : alice->world().findObjectsOfType<CastleMultiplayer>()) c->battleDuration = 30;
    for (CastleMultiplayer* c : bob->world().findObjectsOfType<CastleMultiplayer>()) c->battleDuration = 36;
    bobCastle->bombProgress = 36 * bobCastle->bombLoadingSpeed;
    ASSERT_TRUE(paced(both(), 15, [&] { return bobCastle->bombProgress >= 1; })) << "the bar filled";
    EXPECT_GE(alice->local()->battleDuration + 0.5f, 1 / bobCastle->bombLoadingSpeed) << "not before the master's time charged it";
    bob->within([&] { bobCastle->SpawnBombMaster(Vec3{20, 0, 0}); });
    ASSERT_TRUE(until([&] { return alice->other()->clientBombs() == 1 || alice->logCount("refused") > 0; }, 5));
    EXPECT_EQ(alice->logCount("refused"), 0) << "master's battle time " << alice->local()->battleDuration;
    EXPECT_EQ(alice->other()->clientBombs(), 1);
}

// Who may send what, one row per remote call and stream of src/online/SENDERS.md: each row sends
// a message where its sender has no right to (as a modified client would, or the master for the
// client's own calls) and nothing changes on either device; each row fails with its check gone.
TEST_F(OnlineBattle, SenderRules) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    alice->within([&] { alice->local()->SpawnUnit({20, 0.25f, 0}, true, 0); });
    ASSERT_TRUE(until([&] { return bob->units().size() == 1; }));
    Unit* masterUnit = alice->units().front();
    masterUnit->damage = 0;  // it may walk, it harms nothing
    const int unitView = viewOf(*masterUnit);
    ASSERT_TRUE(until([&] {
        Unit* u = unitWithView(*bob, unitView);
        CastleMultiplayer* copy = bob->other();
        return u && u->clientStarted && u->object().tag() == "Master unit" && copy->masterCastleStrengthStart > 0;
    }));
    CastleMultiplayer* bobs = bob->local();
    bobs->gold = bobs->maxGold;  // the ticks add nothing: only a refund could change it
    CastleMultiplayer* clientCopy = alice->other();
    NetworkView& starter = *bob->world().findObjectOfType<InitializeGame>()->object().getComponent<NetworkView>();

    // What a forgery could change, on both devices.
    auto snapshot = [&] {
        std::ostringstream o;
        for (Player* p : {alice.get(), bob.get()}) {
            o << (p == alice.get() ? "master:" : " client:") << " units";
            for (Unit* u : p->units()) o << " " << viewOf(*u) << "/" << u->object().tag() << "/" << u->wizardSpawns;
            for (CastleMultiplayer* c : {p->masterSideCastle(), p->clientSideCastle()}) {
                o << " parts";
                for (const CastlePart& part : c->castleParts) o << " " << part.destroyed << "@" << part.strength;
                o << " ended " << c->battleEnded;
            }
            o << " buttons " << p->ui()->characterList->childCount();
            o << " notices " << p->within([] { return CastleMultiplayer::shared().killNoticesShown; });
            o << " in room " << p->rooms().inRoom();
        }
        o << " | order " << vecText(masterUnit->clickedPosition) << " health " << masterUnit->health;
        o << " | client gold " << bobs->gold;
        o << " | master's copy of the client castle read " << clientCopy->masterCastleStrengthStart << "/"
          << clientCopy->lastSerializeTime;
        return o.str();
    };
    auto castleWords = [](float m, float c) {
        std::vector<uint32_t> w;
        StateStream s = StateStream::writer(w);
        s.serialize(m);
        s.serialize(c);
        return w;
    };
    auto unitWords = [](float health, Vec3 p) {
        std::vector<uint32_t> w;
        StateStream s = StateStream::writer(w);
        Quat q = Quat::identity();
        bool attacking = true;
        s.serialize(health);
        s.serialize(p);
        s.serialize(q);
        s.serialize(attacking);
        return w;
    };
    struct Row {
        const char* message;
        Player* refusedOn;  // where the refusal is logged (none: a stream read, which is silent)
        std::function<void()> forge;
        double settle = 0.3;  // real seconds for what a forgery would set going
    };
    const std::vector<Row> rows = {
        {"StartGame", alice.get(), [&] { bob->within([&] { starter.rpc("StartGame", RpcTarget::All); }); }},
        {"SetLocalState", alice.get(), [&] {
             bob->within([&] {
                 NetworkView& v = *unitWithView(*bob, unitView)->object().getComponent<NetworkView>();
                 v.rpc("SetLocalState", RpcTarget::Others, false);  // the master's unit made the client's
                 v.rpc("SetLocalState", RpcTarget::All, true);
             });
         }},
        {"StartSkeletonSpawner", alice.get(), [&] {
             bob->within([&] { unitWithView(*bob, unitView)->object().getComponent<NetworkView>()->rpc("StartSkeletonSpawner", RpcTarget::All); });
         }, 1.5},
        {"MoveSelectedRPC", alice.get(), [&] {
             bob->within([&] { bobs->view()->rpc("MoveSelectedRPC", RpcTarget::Master, Vec3{-20, 0, 0}, IntArray{unitView}); });
         }},
        // The client's requests only on its own castle, only from its owner: the master's own
        // request on the client's castle is refused as well.
        {"ClientSpawn", alice.get(), [&] {
             alice->within([&] { clientCopy->view()->rpc("ClientSpawn", RpcTarget::Master, Vec3{-20, 0.25f, 0}, 0); });
         }},
        {"ClientSpawn", alice.get(), [&] {
             // (on the master's own half, where that castle's half rule would let it through)
             alice->within([&] { alice->local()->view()->rpc("ClientSpawn", RpcTarget::Master, Vec3{20, 0.25f, 0}, 0); });
         }},
        {"BombRPC", alice.get(), [&] {
             alice->local()->bombLoadingSpeed = 1000;  // a full charge would not be the reason
             bob->within([&] { bob->other()->view()->rpc("BombRPC", RpcTarget::Master, masterUnit->object().position()); });
         }},
        {"DestroyCastlePart", alice.get(), [&] {
             bob->within([&] {
                 for (int i = 0; i < static_cast<int>(bob->other()->castleParts.size()); ++i)
                     bob->other()->view()->rpc("DestroyCastlePart", RpcTarget::All, i);
             });
         }},
        // Damage as a client's copy of a unit applies it in its warm-up second: none on a client.
        {"damage on the client", nullptr, [&] {
             bob->within([&] {
                 CastleMultiplayer* copy = bob->other();
                 if (SceneObject* part = copy->castleParts[0].castlePart.get()) copy->AttackCastle(*part, 1e9f);
             });
         }},
        {"ClientKillNotification", alice.get(), [&] {
             bob->within([&] { bob->other()->view()->rpc("ClientKillNotification", RpcTarget::Others, std::string("archer")); });
         }},
        {"SpawnRefused", bob.get(), [&] {
             bob->within([&] { bobs->view()->rpc("SpawnRefused", RpcTarget::All, 0); });
         }},
        {"Surrender", alice.get(), [&] {
             bob->within([&] { bob->other()->view()->rpc("Surrender", RpcTarget::Master); });
         }},
        {"a unit", alice.get(), [&] {
             bob->within([&] { bob->rooms().instantiate("online/unit_swordsman", {-20, 0.25f, 0}, Quat::identity()); });
         }, 1.0},
        {"castle stream", nullptr, [&] {
             const std::vector<uint32_t> w = castleWords(1, 1);
             alice->within([&] {
                 StateStream r = StateStream::reader(w);
                 clientCopy->serialize(r);  // the master reads no castle stream
             });
         }},
        {"unit stream", nullptr, [&] {
             const std::vector<uint32_t> w = unitWords(-5, {-30, 0, 0});
             alice->within([&] {
                 StateStream r = StateStream::reader(w);
                 masterUnit->serialize(r);  // the master reads no unit stream
             });
         }},
        // Last: the end of the battle, and the room.
        {"EndBattleClient", bob.get(), [&] {
             bob->within([&] { bob->other()->view()->rpc("EndBattleClient", RpcTarget::All, 1.0f, false, 0, 0); });
         }},
        {"Disconnect", alice.get(), [&] {
             bob->within([&] { bob->other()->view()->rpc("Disconnect", RpcTarget::All); });
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const std::string line = std::string("refused \"") + row.message + "\"";
        const int before = row.refusedOn ? row.refusedOn->logCount(line) : 0;
        const std::string state = snapshot();
        row.forge();
        if (row.refusedOn) {
            EXPECT_TRUE(until([&] { return row.refusedOn->logCount(line) > before; }, 3)) << "no refusal logged";
        }
        stepFor(both(), row.settle);
        EXPECT_EQ(snapshot(), state);
    }
}


// The room's creator drops while it waits; a second player takes its room and, when the kept
// seat runs out, is its master: its waiting room makes its castle again at the master's place
// and starts the battle when a third player comes.
TEST_F(OnlineBattle, WaitingRoomFollowsTheMaster) {
    rooms::ServerConfig config = testServerConfig();
    config.graceSeconds = 1;
    TestServer quick(config);
    FaultProxy proxy(quick.port(), {}, 5);
    alice = player("alice", proxy.port());
    bob = player("bob", quick.port());
    std::unique_ptr<Player> carol = player("carol", quick.port());
    alice->within([&] { menu(*alice).Battle(); });
    ASSERT_TRUE(stepUntil({&alice->device}, [&] { return alice->scene() == "waiting room" && alice->local(); }));
    // The server has the room's scene and her castle before she goes.
    ASSERT_TRUE(stepUntil({&alice->device}, [&] { return quick.logged("scene \"waiting room\""); }));
    stepFor({&alice->device}, 0.3);
    FaultSettings cut;
    cut.cut = true;
    proxy.set(cut);  // alice is gone for good; the others step without her
    bob->within([&] { menu(*bob).Battle(); });
    ASSERT_TRUE(stepUntil({&bob->device}, [&] { return bob->scene() == "waiting room" && bob->local(); })) << roomTrace(*bob);
    EXPECT_FALSE(bob->rooms().isMasterClient()) << "alice's seat is still kept";
    EXPECT_LT(bob->local()->object().position().x, 0) << "made at the client's place";
    ASSERT_TRUE(stepUntil({&bob->device}, [&] {
        CastleMultiplayer* c = bob->local();
        return bob->rooms().isMasterClient() && c && c->object().position().x > 0;
    }, 15)) << "the new master's castle stands at the master's place; " << roomTrace(*bob);
    EXPECT_NEAR(bob->local()->object().forward().z, -1, 1e-4) << "turned 180 degrees";
    carol->within([&] { menu(*carol).Battle(); });
    auto started = [](Player& p) {
        InitializeGame* g = p.world().findObjectOfType<InitializeGame>();
        return g && g->startGameReceived() && p.other();
    };
    ASSERT_TRUE(stepUntil({&bob->device, &carol->device}, [&] { return started(*bob) && started(*carol); }, 15));
    EXPECT_TRUE(bob->logged("Second player entered (carol)"));
    for (Player* p : {bob.get(), carol.get()}) {
        EXPECT_EQ(p->world().findObjectsOfType<CastleMultiplayer>().size(), 2u);
        EXPECT_NEAR(p->masterSideCastle()->object().position().x, 38, 1e-4);
        EXPECT_NEAR(p->clientSideCastle()->object().position().x, -38, 1e-4);
    }
}

// Giving up, and leaving: whoever surrenders, both devices show the results (the opponent's
// VICTORY), both leave the room and go back to the menu by the results' button, and from there
// "Battle" finds a new game; after a plain leave as well.
TEST_F(OnlineBattle, SurrenderEndsTheBattleOnBothAndANewOneIsFound) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    struct Row {
        const char* what;
        bool masterGivesUp;
        bool surrender;  // false: a plain leave
    };
    for (const Row& row : {Row{"the client surrenders", false, true}, Row{"the master surrenders", true, true},
                           Row{"the client leaves", false, false}}) {
        SCOPED_TRACE(row.what);
        Player& quitter = row.masterGivesUp ? *alice : *bob;
        Player& winner = row.masterGivesUp ? *bob : *alice;
        const std::string room = alice->rooms().roomName();
        if (row.surrender) {
            quitter.within([] { CastleMultiplayer::SurrenderBattle(); });
            ASSERT_TRUE(until([&] { return !alice->rooms().inRoom() && !bob->rooms().inRoom(); }));
            frames(3);
            for (Player* p : {&quitter, &winner}) {
                ASSERT_EQ(p->scene(), "online battle");
                EXPECT_TRUE(shown(p->ui()->battleResultPanel));
                EXPECT_EQ(p->text(p->ui()->battleResultTitle), p == &winner ? "VICTORY" : "DEFEAT");
            }
            EXPECT_EQ(alice->text(alice->ui()->battleResultDuration), bob->text(bob->ui()->battleResultDuration));
            EXPECT_EQ(winner.logCount("refused"), 0);
            for (Player* p : {&quitter, &winner})
                p->within([&] { p->world().findObjectOfType<InitializeGame>()->LoadMenu(); });
        } else {
            quitter.within([&] { quitter.rooms().leaveRoom(); });
            // The one left behind may show that the opponent left; its button leads back.
            ASSERT_TRUE(until([&] {
                if (winner.scene() == "online battle" && !winner.rooms().inRoom())
                    if (InitializeGame* g = winner.world().findObjectOfType<InitializeGame>())
                        winner.within([&] { g->LoadMenu(); });
                return quitter.scene() == "Start Menu" && winner.scene() == "Start Menu";
            }));
        }
        ASSERT_TRUE(until([&] { return alice->scene() == "Start Menu" && bob->scene() == "Start Menu"; }));
        EXPECT_FALSE(alice->rooms().inRoom());
        EXPECT_FALSE(bob->rooms().inRoom());
        // A new battle from the menu, on the same devices.
        alice->within([&] { menu(*alice).Battle(); });
        ASSERT_TRUE(until([&] { return alice->scene() == "waiting room" && alice->local(); })) << roomTrace(*alice);
        bob->within([&] { menu(*bob).Battle(); });
        ASSERT_TRUE(until([&] {
            auto started = [](Player& p) {
                InitializeGame* g = p.world().findObjectOfType<InitializeGame>();
                return p.scene() == "online battle" && g && g->startGameReceived() && p.other();
            };
            return started(*alice) && started(*bob);
        })) << "a new battle is found";
        EXPECT_NE(alice->rooms().roomName(), room);
        EXPECT_EQ(alice->rooms().roomName(), bob->rooms().roomName());
    }
}

// The client's castle totals heal: after a stall of the client's device, after a stall of the
// master's, and under loss, what the client shows meets the master's totals within a second; it
// never runs on past the streamed totals and never leaves 0 to the start strength.
TEST_F(OnlineBattle, ClientCastleTotalsHeal) {
    FaultProxy proxy(server.port(), {}, 7);
    ASSERT_NO_FATAL_FAILURE(meetInBattle(proxy.port()));
    CastleMultiplayer* truth = alice->local();  // the master's own castle holds the totals
    CastleMultiplayer* shown = bob->other();    // the client's copy of it shows them
    ASSERT_TRUE(until([&] { return shown->masterCastleStrengthStart > 0; }));
    const float masterStart = shown->masterCastleStrengthStart, clientStart = shown->clientCastleStrengthStart;
    EXPECT_EQ(masterStart, truth->masterCastleStrengthStart);
    // Wear on every part of both castles on the master, `amount` a frame.
    auto wear = [&](float amount) {
        for (CastleMultiplayer* c : alice->world().findObjectsOfType<CastleMultiplayer>())
            for (CastlePart& p : c->castleParts) p.strength = std::max(1.0f, p.strength - amount);
    };
    bool bounded = true;
    auto watch = [&] {
        bounded = bounded && shown->masterCastleStrength >= 0 && shown->masterCastleStrength <= masterStart &&
                  shown->clientCastleStrength >= 0 && shown->clientCastleStrength <= clientStart;
    };
    auto agrees = [&] {
        watch();
        return std::abs(shown->masterCastleStrength - truth->masterCastleStrength) < 1 &&
               std::abs(shown->clientCastleStrength - truth->clientCastleStrength) < 1;
    };
    // The drift is gone within a second of the first packet that carries the master's totals.
    auto heals = [&] {
        if (!paced(both(), 5, [&] { watch(); return shown->lastMasterCastleStrength == truth->masterCastleStrength &&
                                                   shown->lastClientCastleStrength == truth->clientCastleStrength; }))
            return false;
        return paced(both(), 1.0, agrees);
    };
    auto gap = [&] {
        return std::to_string(shown->masterCastleStrength) + " shown for " + std::to_string(truth->masterCastleStrength) +
               ", " + std::to_string(shown->clientCastleStrength) + " for " + std::to_string(truth->clientCastleStrength) +
               " (last streamed " + std::to_string(shown->lastMasterCastleStrength) + " at " +
               std::to_string(shown->lastSerializeTime) + ", now " + std::to_string(bob->game().clock().time()) + ")";
    };
    const size_t parts = truth->castleParts.size();
    paced(both(), 1.5, [&] { wear(0.2f); watch(); return false; });
    // 1. The client's device stalls (1.5 s, short of losing its link) while both castles lose much.
    paced({&alice->device}, 1.5, [&] { wear(2.0f); return false; });
    EXPECT_TRUE(heals()) << "after the client's stall: " << gap();
    // 2. The master's device stalls 1.5 s right after steady wear: no packets come, and the shown
    // totals fall at the last rate for at most the look-ahead, not on and on.
    paced(both(), 1.5, [&] { wear(0.2f); watch(); return false; });
    const float rate = 0.2f * 60 * static_cast<float>(parts);  // strength a second, each castle
    paced({&bob->device}, 1.5, [&] { watch(); return false; });
    EXPECT_GE(shown->masterCastleStrength, truth->masterCastleStrength - rate * (CastleMultiplayer::kStrengthLookAhead + 0.1f) - 2)
        << gap();
    // A foreseen fall that no packet confirmed is let go: the client shows what it was last told.
    EXPECT_NEAR(shown->masterCastleStrength, shown->lastMasterCastleStrength, 1) << gap();
    EXPECT_NEAR(shown->clientCastleStrength, shown->lastClientCastleStrength, 1) << gap();
    EXPECT_TRUE(heals()) << "after the master's stall: " << gap();
    // 3. Under loss and delay, with the wear going on, then stopping.
    FaultSettings lossy;
    lossy.loss = 0.2;
    lossy.delayMs = 60;
    lossy.jitterMs = 30;
    proxy.set(lossy);
    paced(both(), 3, [&] { wear(0.2f); watch(); return false; });
    EXPECT_TRUE(heals()) << "under loss: " << gap();
    EXPECT_TRUE(bounded) << "the shown totals stayed within 0 and the start";
}

// A client's copy of a unit follows the streamed position without jumps while the unit walks,
// through loss and jitter, and comes within 0.3 m of the master's unit once it stands.
TEST_F(OnlineBattle, UnitCopiesConvergeToTheStreamedPosition) {
    FaultProxy proxy(server.port(), {}, 9);
    ASSERT_NO_FATAL_FAILURE(meetInBattle(proxy.port()));
    alice->within([&] { alice->local()->SpawnUnit({20, 0.25f, 4}, true, 0); });
    ASSERT_TRUE(until([&] { return bob->units().size() == 1 && bob->units().front()->clientStarted; }));
    Unit* real = alice->units().front();
    Unit* copy = unitWithView(*bob, viewOf(*real));
    ASSERT_TRUE(copy);
    real->damage = 0;
    NavMeshAgent* agent = real->agent.get();
    ASSERT_TRUE(agent);
    const float walk = agent->speed;
    FaultSettings lossy;
    lossy.loss = 0.3;
    lossy.delayMs = 40;
    lossy.jitterMs = 60;
    proxy.set(lossy);
    const Vec3 from = real->object().position();
    paced(both(), 1.0);  // the copy catches up with where the unit walked in its warm-up second
    Vec3 last = copy->object().position();
    float fastest = 0;
    paced(both(), 4, [&] {
        const Vec3 at = copy->object().position();
        fastest = std::max(fastest, distance(at, last) * 60);
        last = at;
        return false;
    });
    EXPECT_GT(distance(real->object().position(), from), 5) << "the unit walked";
    EXPECT_LT(fastest, 4 * walk) << "the copy glides (a few times the walking speed at most), it does not jump";
    // The unit stands.
    agent->speed = 0;
    agent->isStopped = true;
    // Within two seconds of the client's game time: the copy closes in frame by frame, and a
    // loaded machine runs fewer frames in two seconds of real time.
    const double stoodAt = bob->game().clock().time();
    bool met = false;
    paced(both(), 20, [&] {
        met = distance(copy->object().position(), real->object().position()) < 0.3f;
        return met || bob->game().clock().time() - stoodAt >= 2.0;
    });
    EXPECT_TRUE(met) << distance(copy->object().position(), real->object().position()) << " m apart after "
                     << bob->game().clock().time() - stoodAt << " s";
    frames(30);
    EXPECT_LT(distance(copy->object().position(), real->object().position()), 0.3f) << "and stays there";
}

// The opening banner is unseen until both names are in it: its animation controller's "start"
// trigger fades it in, and then it closes after its seconds.
TEST_F(OnlineBattle, BannerIsUnseenUntilItsNamesAreIn) {
    alice = player("alice");
    bob = player("bob");
    frames(1);
    alice->within([&] { menu(*alice).Battle(); });
    ASSERT_TRUE(until([&] { return alice->scene() == "waiting room" && alice->local(); }));
    bob->within([&] { menu(*bob).Battle(); });
    int emptyButSeen = 0;
    bool faded = false;
    auto look = [&](Player& p) {
        SceneObject* banner = p.world().find("Canvas/Start UI");
        if (!banner) return;
        CanvasGroup* group = banner->getComponent<CanvasGroup>();
        Animator* anim = banner->getComponent<Animator>();
        ASSERT_TRUE(group && anim);
        const bool named = p.text(p.world().find("Canvas/Start UI/Own name")->ref()) != "";
        if (group->alpha > 0 && !named) ++emptyButSeen;
        if (group->alpha >= 1 && anim->currentState() == "Shown") faded = true;
    };
    ASSERT_TRUE(until([&] {
        look(*alice);
        look(*bob);
        return faded && alice->world().find("Canvas/Start UI") && alice->within([&] {
                   return alice->world().find("Canvas/Start UI")->getComponent<CanvasGroup>()->alpha >= 1;
               });
    }));
    EXPECT_EQ(emptyButSeen, 0) << "frames in which the banner showed without its names";
    EXPECT_EQ(alice->logCount("parameter"), 0) << "the controller knows \"start\"";
}

// The settings in the online battle: the menu's panels are there, the stored values (a mute
// among them) apply when the battle starts, opening it pauses nothing, and the touch panel hides
// its buttons while it shows.
TEST_F(OnlineBattle, SettingsInTheOnlineBattle) {
    touchLayout = true;
    alice = player("alice");
    bob = player("bob");
    for (Player* p : {alice.get(), bob.get()}) {
        p->game().prefs().setFloat(std::string(keys::kVolume), 0);  // muted before
        p->game().prefs().setFloat(std::string(keys::kCamMoveSpeed), 31);
    }
    frames(1);
    alice->within([&] { menu(*alice).Battle(); });
    ASSERT_TRUE(until([&] { return alice->scene() == "waiting room" && alice->local(); }));
    bob->within([&] { menu(*bob).Battle(); });
    ASSERT_TRUE(until([&] { return bob->scene() == "online battle" && bob->world().findObjectOfType<Settings>(); }));
    frames(2);
    Settings* settings = bob->world().findObjectOfType<Settings>();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->multiplayer);
    for (const Ref<SceneObject>* panel : {&settings->generalPanel, &settings->musicPanel, &settings->lightingPanel, &settings->cameraPanel})
        EXPECT_TRUE(panel->get()) << "a panel of the settings menu";
    EXPECT_EQ(audioOf(bob->game())->masterVolume(), 0) << "the stored mute is honoured";
    ASSERT_TRUE(settings->camMoveSpeedSlider);
    EXPECT_EQ(settings->camMoveSpeedSlider->value, 31) << "the stored camera speed is set and applied";
    ASSERT_TRUE(until([&] { return bob->world().find(MobileMultiplayer::kObjectName) && !bob->world().find("Canvas/Start UI"); },
                      InitializeGame::kBannerSeconds + 3));
    frames(2);
    SceneObject* buttons = bob->world().findObjectOfType<MobileMultiplayer>()->buttons.get();
    ASSERT_TRUE(buttons);
    EXPECT_TRUE(buttons->activeSelf());
    bob->within([&] { invokeOperation(*bob->world().find("Settings")->getComponent<SettingsMenuButtons>(), "open", {}); });
    frames(2);
    EXPECT_TRUE(bob->within([] { return SettingsMenuShared::menuShown(); }));
    EXPECT_FALSE(buttons->activeSelf()) << "the touch panel hides its buttons while the settings show";
    EXPECT_EQ(bob->game().clock().timeScale(), 1) << "online, the settings pause nothing";
    bob->within([&] { invokeOperation(*bob->world().find("Settings")->getComponent<SettingsMenuButtons>(), "close", {}); });
    frames(2);
    EXPECT_TRUE(buttons->activeSelf());
}

// On the desktop, Escape in an online battle opens the menu (Settings, Surrender, Resume); the
// battle runs on behind it; Escape again or Resume closes it; its Settings opens the settings
// menu, which Escape closes.
TEST_F(OnlineBattle, DesktopEscapeMenu) {
    ASSERT_NO_FATAL_FAILURE(meetInBattle());
    OnlineMenu* onlineMenu = bob->world().findObjectOfType<OnlineMenu>();
    ASSERT_TRUE(onlineMenu);
    SceneObject* menuPanel = onlineMenu->menu.get();
    ASSERT_TRUE(menuPanel);
    EXPECT_FALSE(menuPanel->activeSelf());
    auto key = [&](const char* k) {
        bob->input.queue([k](Input& in) { in.pressKey(k); });
        frames(1);
        bob->input.queue([k](Input& in) { in.releaseKey(k); });
        frames(1);
    };
    auto click = [&](const char* path) {
        SceneObject* o = bob->world().find(path);
        ASSERT_TRUE(o && o->activeInHierarchy()) << path;
        const UiRect r = bob->within([&] { return screenRectOf(*o); });
        const Vec2 at{r.x + r.width / 2, r.y + r.height / 2};
        bob->input.queue([at](Input& in) {
            in.moveMouse(at);
            in.pressMouse(0);
        });
        frames(1);
        bob->input.queue([](Input& in) { in.releaseMouse(0); });
        frames(1);
    };
    const float before = bob->local()->battleDuration;
    key("escape");
    EXPECT_TRUE(menuPanel->activeSelf());
    frames(30);
    EXPECT_GT(bob->local()->battleDuration, before + 0.4f) << "the battle does not pause";
    EXPECT_EQ(bob->game().clock().timeScale(), 1);
    for (const char* b : {"Settings", "Surrender", "Resume"})
        EXPECT_NE(bob->world().find(std::string("Canvas/Online menu/Menu panel/Menu box/") + b), nullptr) << b;
    key("escape");
    EXPECT_FALSE(menuPanel->activeSelf());
    key("escape");
    click("Canvas/Online menu/Menu panel/Menu box/Resume");
    EXPECT_FALSE(menuPanel->activeSelf());
    const float gold = bob->local()->gold;
    key("escape");
    click("Canvas/Online menu/Menu panel/Menu box/Settings");
    EXPECT_FALSE(menuPanel->activeSelf());
    EXPECT_TRUE(bob->within([] { return SettingsMenuShared::menuShown(); }));
    EXPECT_LE(bob->local()->gold, gold + bob->local()->maxGold) << "clicks on the menu deploy nothing";
    key("escape");
    EXPECT_FALSE(bob->within([] { return SettingsMenuShared::menuShown(); }));
    EXPECT_EQ(alice->units().size(), 0u) << "no click on the menus reached the battle ground";
}

} // namespace
} // namespace cb::test
