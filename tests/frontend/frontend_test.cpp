// The front end in real games: level button names, the music object across screens, the settings
// component's stored values and modes, the back-key handler, and the desktop's menu aids.

#include "frontend_fixture.h"

#include "common/names.h"
#include "common/pref_keys.h"
#include "common/settings_menu.h"
#include "frontend/interface_aids.h"
#include "frontend/level_select_manager.h"
#include "frontend/level_selector.h"
#include "frontend/link_notice.h"
#include "frontend/menu_navigator.h"
#include "frontend/menu_screen.h"
#include "frontend/onoffselect.h"
#include "frontend/settings.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphics.h"
#include "platform/world/audio.h"
#include "platform/world/effects.h"

namespace cb {
namespace {

using test::FrontendTest;

// Pins the name check by table: a button's level is its two digits, from 01 to 34, and 0 stands
// for "not a level button". So "MenuButton_09" gives 9, while "MenuButton_35", with two digits but
// past the end, gives 0.
TEST(LevelButtons, OnlyTwoDigitNamesOfTheThirtyFourLevelsCount) {
    struct Row {
        const char* name;
        int level;
    };
    const Row rows[] = {
        {"MenuButton_01", 1}, {"MenuButton_09", 9}, {"MenuButton_10", 10}, {"MenuButton_34", 34},
        {"MenuButton_1", 0},    // one digit: not a level button
        {"MenuButton_5", 0},    // the same
        {"MenuButton_00", 0},   // no level 0
        {"MenuButton_35", 0},   // past the last level
        {"MenuButton_1a", 0},   // not a number
        {"MenuButton_012", 0},  // three digits
        {"menubutton_01", 0},   // names are case-sensitive
        {"multiplayer", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(levelselectmanager::levelOfButton(r.name), r.level) << r.name;
}

// The listed levels follow no single step: 1, 4 and 7 are three apart, and from 9 on it is every
// odd level up to 33.
TEST(LevelButtons, InterstitialAndVideoLevelsAreTheListedOnes) {
    const std::vector<int> interstitial{1, 4, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33};
    // All 34 levels are asked, not just the listed ones, so a level that wrongly says yes, such as
    // 2 or 8, fails as well.
    for (int n = 1; n <= 34; ++n) {
        bool listed = std::find(interstitial.begin(), interstitial.end(), n) != interstitial.end();
        EXPECT_EQ(levelselectmanager::requestsInterstitial(n), listed) << "level " << n;
    }
}

TEST_F(FrontendTest, AOneDigitLevelButtonIsIgnored) {
    load("levelselect");
    // A button named without the leading zero, in front of everything else.
    Game::Scope scope(*game);
    SceneObject* level5 = find("MenuButton_05");
    ASSERT_TRUE(level5);
    // The copy brings level 5's components along, so it takes taps like a real level button and
    // only its name differs.
    SceneObject& odd = game->world().instantiate(*level5, Vec3{0, 2, 0}, Quat::identity());
    odd.setName("MenuButton_5");
    // One frame with the new name before the tap. The press and the release then get a frame each.
    frames(1);
    input.queue([](Input& in) { in.moveMouse({640, 360}); in.pressMouse(0); });
    frames(1);
    input.queue([](Input& in) { in.releaseMouse(0); });
    frames(1);
    auto* menu = find("Level select")->getComponent<levelselectmanager>();
    // Proves that the tap landed on the copy. Without this, a click that missed everything would
    // pass the checks below too.
    ASSERT_TRUE(menu->objectTapped.get());
    EXPECT_EQ(menu->objectTapped->name(), "MenuButton_5");
    // Level "1" is still the chosen one. Had the name been read as level 5, this would be "5".
    EXPECT_EQ(prefs().getString(std::string(keys::kCurrentLevel)), "1");
    EXPECT_FALSE(NowLoadingShared::current().canFade);
    // 60 frames, so a scene change that starts with a delay would show up. The Enter key test
    // below sees its level loaded within 0.6 s.
    seconds(1);
    EXPECT_EQ(scene(), "levelselect");
}

TEST_F(FrontendTest, OneMusicObjectPlaysFromTheMenuThroughABattleAndBack) {
    load("menu");
    ASSERT_EQ(count(std::string(names::kMusicPlayerStatic)), 1);
    Game::Scope scope(*game);
    AudioSource* music = find(names::kMusicPlayerStatic)->getComponent<AudioSource>();
    ASSERT_TRUE(music && music->isPlaying());
    // The reference follows this one source through the scene changes and tests false once it is
    // gone, so a new music object of the same name can't pass for the first.
    Ref<AudioSource> first(music);
    // The battle comes first, then each menu screen. "menu" is entered twice, because coming back
    // to it must not leave a second music object beside the one carried along.
    for (const char* next : {"scene1", "menu", "levelselect", "menu"}) {
        game->scenes().load(next);
        frames(2);
        EXPECT_EQ(scene(), next);
        EXPECT_EQ(count(std::string(names::kMusicPlayerStatic)), 1) << next;
        ASSERT_TRUE(first) << "the music object of the first screen is gone in " << next;
        EXPECT_TRUE(first->isPlaying()) << next;
    }
    // Something switches the music's source off: it is on again within a frame.
    first->setEnabled(false);
    // Nothing in the test switches the source back on, so the game has to do it in this one frame.
    frames(1);
    EXPECT_TRUE(first->enabled());
}

TEST_F(FrontendTest, TheBackKeyHandlerLeadsToTheMainMenuOnce) {
    load("quit");
    Game::Scope scope(*game);
    find("Quit menu")->addComponent<BACKTOMENU>();
    // The key stays down for five frames, so a handler that acted on the held key in each frame
    // would ask for the menu several times.
    input.queue([](Input& in) { in.pressKey("escape"); });
    frames(5);
    input.queue([](Input& in) { in.releaseKey("escape"); });
    // With the five frames above this makes 29 frames, about 0.48 s after the press, and the quit
    // screen must still be there. The 12 frames further down make it 41, about 0.68 s, and by then
    // the menu must have come.
    seconds(0.4);
    EXPECT_EQ(scene(), "quit");
    // Taken just before the change is due, so the count below covers the change itself: exactly
    // one load, however long the key was down.
    int loads = game->scenes().loadCount();
    seconds(0.2);
    EXPECT_EQ(scene(), "menu");
    EXPECT_EQ(game->scenes().loadCount(), loads + 1);
}

TEST_F(FrontendTest, AQuickBackKeyTapWithinOneFrameTakesEveryMenuBack) {
    // The press and the release reach the game in the same frame, as a short tap does at a low
    // frame rate: the key never reads as held, and the press alone must count.
    struct Row {
        const char* from;
        const char* to;
        const char* why;
    } rows[] = {
        {"menu", "quit", "the main menu's way to the quit screen"},
        {"levelselect", "menu", "the level select's way back"},
        {"modeselect", "menu", "the mode select's way back"},
    };
    for (const Row& r : rows) {
        // The fixture has already been set up once for the test. Doing it again for each row
        // replaces the game, so no row starts on the screen the last one led to.
        SetUp();
        load(r.from);
        // Both events sit in one queued action, which is what puts them in the same frame. Two
        // queued actions with a frame between them would test an ordinary key press instead.
        input.queue([](Input& in) {
            in.pressKey("escape");
            in.releaseKey("escape");
        });
        seconds(0.7);
        EXPECT_EQ(scene(), r.to) << r.why;
    }
}

TEST_F(FrontendTest, AMutedPlayerHearsNoMenuUntilAVolumeIsChosenAgain) {
    struct Row {
        bool stored;
        float volume;
        float menuVolume;
        const char* why;
    } rows[] = {
        {false, 0, 1, "a fresh store: menus at full volume"},
        {true, 0, 0, "muted (Mute stores 0): menus stay silent"},
        {true, 0.4f, 1, "a quieter battle volume: menus still at full volume"},
    };
    for (const Row& r : rows) {
        SetUp();
        // Written before the menu loads, so the value is there when the menu sets its volume. The
        // first row skips it: a missing key must give full volume, though a stored 0 gives
        // silence.
        if (r.stored) prefs().setFloat(std::string(keys::kVolume), r.volume);
        load("menu");
        Audio* a = audioOf(*game);
        ASSERT_NE(a, nullptr);
        EXPECT_FLOAT_EQ(a->masterVolume(), r.menuVolume) << r.why;
    }
}

TEST_F(FrontendTest, APageNoProgramOpenedShowsItsAddressOnTheMenuForAWhile) {
    for (const char* screen : {"menu", "quit"}) {
        SetUp();
        load(screen);
        Game::Scope scope(*game);
        SceneObject* box = nullptr;
        // The box starts switched off, so it is looked for among all objects, whatever their
        // activity.
        for (SceneObject* o : game->world().allObjects())
            if (o->name() == "Link notice box") box = o;
        ASSERT_NE(box, nullptr) << screen;
        EXPECT_FALSE(box->activeSelf()) << screen;
        // What the desktop device reports when its opener finds no browser.
        device->linkNotOpened("https://example.org/privacy");
        frames(1);
        EXPECT_TRUE(box->activeSelf()) << screen;
        EXPECT_EQ(textOf(*box)->text, LinkNotice::wording("https://example.org/privacy")) << screen;
        // The extra 0.1 s is six frames, which keeps the check clear of the exact frame in which
        // the notice ends.
        seconds(LinkNotice::kSeconds + 0.1);
        EXPECT_FALSE(box->activeSelf()) << screen << ": the notice goes after a while";
        // A report from before a screen started is not shown on it.
        game->scenes().load(screen);
        frames(2);
        // Objects of the screen just left may still be in the list while they are being removed,
        // so only the new screen's box is looked at.
        for (SceneObject* o : game->world().allObjects())
            if (o->name() == "Link notice box" && !o->removing()) {
                EXPECT_FALSE(o->activeSelf()) << screen;
            }
    }
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST_F(FrontendTest, OnlineSettingsMenuLeavesTheGameSpeedAlone) {
    // One component is taken through both modes. Online, opening and closing leave the time scale
    // at 1 while the menu still counts as shown; offline, the same open call stops time at 0 and
    // closing brings it back to 1.
    load("scene1");
    Game::Scope scope(*game);
    Settings* s = game->world().findObjectOfType<Settings>();
    ASSERT_TRUE(s);
    s->multiplayer = true;
    // A known starting value, so the checks for 1 below don't depend on what the scene left
    // behind.
    game->clock().setTimeScale(1);
    s->openSettingsMenu();
    EXPECT_EQ(game->clock().timeScale(), 1);
    EXPECT_TRUE(SettingsMenuShared::menuShown());
    s->closeSettingsStartMenu();
    EXPECT_EQ(game->clock().timeScale(), 1);
    EXPECT_FALSE(SettingsMenuShared::menuShown());
    s->multiplayer = false;
    s->openSettingsMenu();
    EXPECT_EQ(game->clock().timeScale(), 0);
    s->closeSettingsMenu();
    EXPECT_EQ(game->clock().timeScale(), 1);
}

TEST_F(FrontendTest, StoredValuesOutsideTheMappingsAreNotApplied) {
    // Saved settings (the move speed marks them saved) with codes that map to nothing.
    prefs().setFloat(std::string(keys::kCamMoveSpeed), 25);
    prefs().setInt(std::string(keys::kQualityLevel), 4);
    prefs().setInt(std::string(keys::kAntiAliasing), 3);          // not 0, 2, 4, 8: applied unchanged
    prefs().setInt(std::string(keys::kBlendWeights), 7);          // not 0, 1, 2: not applied
    prefs().setInt(std::string(keys::kAnisotropicFiltering), 5);  // the same
    prefs().setInt(std::string(keys::kShadowProjection), 9);      // the same
    prefs().setInt(std::string(keys::kShadowDistance), 55);
    load("scene1");
    Game::Scope scope(*game);
    const QualitySettings& q = QualitySettings::current();
    // The untouched preset of the stored quality level. A code that is not applied must leave the
    // preset's own value in place, so the three skipped settings are compared with it.
    const QualityLevel level4 = QualitySettings::defaultLevels()[4];
    EXPECT_EQ(q.level, 4);
    EXPECT_EQ(q.antiAliasing, 3);
    EXPECT_EQ(q.blendWeights, level4.blendWeights);
    EXPECT_EQ(q.anisotropicFiltering, level4.anisotropicFiltering);
    EXPECT_EQ(q.shadowProjection, level4.shadowProjection);
    EXPECT_EQ(q.shadowDistance, 55);
    // The scene's own slider position is 24, as the reset test below shows, so 25 means that the
    // stored value was not overwritten at start.
    EXPECT_EQ(prefs().getFloat(std::string(keys::kCamMoveSpeed)), 25) << "saved settings are not rewritten";
    Settings* s = game->world().findObjectOfType<Settings>();
    auto* aa = s->antiAliasingDropdown->getComponent<Dropdown>();
    EXPECT_EQ(aa->value, 0) << "an anti-aliasing value off the list leaves the control as it was";
}

TEST_F(FrontendTest, TheResetClearsTheStoreAndWritesTheSettingsKeys) {
    prefs().setInt(std::string(keys::kGems), 40);
    prefs().setInt(keys::savedLevel(3), 1);
    prefs().setFloat(std::string(keys::kCamMoveSpeed), 12);
    // Loaded directly instead of through load(), which would also run a frame. The flag has to be
    // up before the first frame runs.
    ASSERT_TRUE(game->scenes().loadNow("scene1"));
    {
        Game::Scope scope(*game);
        game->world().findObjectOfType<Settings>()->deletePreferences = true;
    }
    frames(1);
    EXPECT_FALSE(prefs().hasKey(std::string(keys::kGems)));
    EXPECT_FALSE(prefs().hasKey(keys::savedLevel(3)));
    // Neither the stored 12 nor a missing key: the store is emptied first, then the settings are
    // written again from their controls.
    EXPECT_EQ(prefs().getFloat(std::string(keys::kCamMoveSpeed)), 24) << "the slider's scene position";
    for (std::string_view k : keys::kSettingsInOrder) EXPECT_TRUE(prefs().hasKey(std::string(k))) << k;
}

TEST_F(FrontendTest, InterfaceScaleAndPaletteAreKeptUnderTheirOwnKeys) {
    load("scene1");
    Game::Scope scope(*game);
    auto* aids = game->world().findObjectOfType<InterfaceAids>();
    ASSERT_TRUE(aids);
    const Canvas* canvas = find("Canvas")->getComponent<Canvas>();
    float before = canvas->scaleOnScreen(game->screen());
    // Moving the slider is enough: the new scale is stored and the canvas follows at once, with no
    // frame in between.
    aids->scaleSlider->setValue(1.5f);
    EXPECT_FLOAT_EQ(prefs().getFloat(std::string(keys::kInterfaceScale)), 1.5f);
    EXPECT_NEAR(canvas->scaleOnScreen(game->screen()), before * 1.5f, 1e-5);
    aids->SetColourBlindPalette(1);
    EXPECT_EQ(prefs().getInt(std::string(keys::kColourBlindPalette)), 1);
    const RenderSettings& r = RenderSettings::current();
    ASSERT_FALSE(r.colorSwaps.empty());
    // The swap works on single colours. This green comes out with more blue than green, while the
    // grass green below is not in the table and comes back unchanged.
    Color healthPlayer{0.25f, 0.9f, 0.3f, 1};
    Color drawn = r.drawnColor(healthPlayer);
    EXPECT_GT(drawn.b, drawn.g) << "the player's health bars are no longer green";
    EXPECT_EQ(r.drawnColor(Color{0.36f, 0.62f, 0.24f, 1}), (Color{0.36f, 0.62f, 0.24f, 1})) << "the grass stays";
    // The next battle starts with both; the settings reset's keys are not among them.
    game->scenes().load("scene1");
    // The scene is loaded anew, so the scale and the palette can only come from what was kept, not
    // from the old scene's objects.
    frames(2);
    EXPECT_NEAR(find("Canvas")->getComponent<Canvas>()->scaleOnScreen(game->screen()), before * 1.5f, 1e-5);
    EXPECT_FALSE(RenderSettings::current().colorSwaps.empty());
    for (std::string_view k : keys::kSettingsInOrder) EXPECT_NE(k, keys::kInterfaceScale);
    // 0 gives the plain scale of 1. Values out of range are held at the nearer limit: 9 at the
    // largest, 0.1 at the smallest.
    EXPECT_EQ(InterfaceAids::scaleFor(0), 1);
    EXPECT_EQ(InterfaceAids::scaleFor(9), InterfaceAids::kMaxScale);
    EXPECT_EQ(InterfaceAids::scaleFor(0.1f), InterfaceAids::kMinScale);
}

TEST_F(FrontendTest, DragPreviewsGoUnderTheSettingsObject) {
    load("scene1");
    Game::Scope scope(*game);
    // Loading the scene is all it takes: the shared carrier is already the object that has the
    // Settings component.
    SceneObject* carrier = SettingsMenuShared::carrierObject();
    ASSERT_TRUE(carrier);
    EXPECT_EQ(carrier->name(), "Settings");
    EXPECT_TRUE(carrier->getComponent<Settings>());
}

// ---------------------------------------------------------------------------------------------
// Desktop aids

TEST_F(FrontendTest, ArrowsMoveTheHighlightOverReachableButtonsAndEnterTapsIt) {
    // With level 1 stored as done, level 2's button is open too, which gives the arrows two levels
    // to move between.
    prefs().setInt(keys::savedLevel(1), 1);
    load("levelselect");
    Game::Scope scope(*game);
    // The key goes down in one frame and up in the next, so each call is one separate press and
    // one move of the highlight.
    auto press = [&](const char* key) {
        input.queue([key](Input& in) { in.pressKey(key); });
        frames(1);
        input.queue([key](Input& in) { in.releaseKey(key); });
        frames(1);
    };
    MenuNavigator* nav = MenuNavigator::inScene(game->world());
    ASSERT_TRUE(nav);
    press("right");
    ASSERT_TRUE(nav->highlighted());
    EXPECT_EQ(nav->highlighted()->name(), "MenuButton_01") << "the top-left button first";
    press("right");
    EXPECT_EQ(nav->highlighted()->name(), "MenuButton_02");
    // The highlight moves instead of spreading: the new button lights up and the one before it
    // goes dark.
    EXPECT_TRUE(nav->highlighted()->getComponent<MenuButtonLook>()->highlighted());
    EXPECT_FALSE(find("MenuButton_01")->getComponent<MenuButtonLook>()->highlighted());
    press("right");
    EXPECT_EQ(nav->highlighted()->name(), "multiplayer") << "levels 3 on are covered: the only button to the right";
    press("up");
    EXPECT_EQ(nav->highlighted()->name(), "MenuButton_02") << "the nearest one above";
    // Return acts as a tap on the highlighted button, so level 2 is stored as the current level
    // and the battle loads after a short wait.
    press("return");
    seconds(0.6);
    EXPECT_EQ(scene(), "scene1");
    EXPECT_EQ(prefs().getString(std::string(keys::kCurrentLevel)), "2");
}

TEST_F(FrontendTest, AButtonLightsUpUnderTheMousePointer) {
    load("menu");
    Game::Scope scope(*game);
    auto* play = find("MenuButton_01")->getComponent<MenuButtonLook>();
    auto* rate = find("MenuButton_02")->getComponent<MenuButtonLook>();
    auto* r = find("MenuButton_01")->getComponent<MeshRenderer>();
    // Kept from before the pointer moves, so the last check can ask for exactly this colour again
    // and not just for a change.
    Color resting = r->material.emission;
    input.queue([](Input& in) { in.moveMouse({640, 453}); });
    frames(1);
    EXPECT_TRUE(play->highlighted());
    EXPECT_FALSE(rate->highlighted());
    EXPECT_NE(r->material.emission, resting);
    input.queue([](Input& in) { in.moveMouse({20, 20}); });
    frames(1);
    EXPECT_FALSE(play->highlighted());
    EXPECT_EQ(r->material.emission, resting);
}

} // namespace
} // namespace cb

namespace cb {
namespace {

// The interface-button level choosers, on objects of a menu scene.
TEST_F(FrontendTest, WorldLocksAreWrittenOnceAndOpenLevelsLoseTheirLock) {
    prefs().setInt(keys::levelLock(1, 3), 1);   // open: its "lock3" goes
    // 7 is neither of the other values used here, 0 and 1, so any rewriting of an existing key
    // would show.
    prefs().setInt(keys::levelLock(2, 5), 7);   // present: kept as it is
    load("menu");
    Game::Scope scope(*game);
    World& w = game->world();
    SceneObject& lock3 = w.createObject("lock3");
    SceneObject& lock4 = w.createObject("lock4");
    SceneObject& chooser = w.createObject("Level chooser");
    chooser.addComponent<LockLevel>();
    chooser.addComponent<LevelSelectScript>();
    auto* selector = chooser.addComponent<LevelSelector>();
    selector->LevelName = "12";
    frames(1);
    int written = 0;
    // Counting starts at level 2, since level 1 has no lock key. Four worlds of 19 levels make 76
    // keys, with the two stored above among them.
    for (int world = 1; world <= LockLevel::worlds; ++world)
        for (int level = 2; level <= LockLevel::levels; ++level) written += prefs().hasKey(keys::levelLock(world, level));
    EXPECT_EQ(written, 4 * 19);
    EXPECT_EQ(prefs().getInt(keys::levelLock(2, 5)), 7);
    // A key that was missing is written as 0, which means locked, so "lock4" stays while "lock3",
    // stored as 1, is switched off.
    EXPECT_EQ(prefs().getInt(keys::levelLock(1, 4)), 0);
    EXPECT_FALSE(prefs().hasKey(keys::levelLock(1, 1))) << "level 1 of a world has no lock key";
    EXPECT_FALSE(lock3.activeSelf());
    EXPECT_TRUE(lock4.activeSelf());
    bool logged = false;
    for (auto& line : game->log().all()) logged = logged || line == "Unlocked";
    EXPECT_TRUE(logged);

    // Takes the level from LevelName and stores it twice: the bare number "12" and the scene name
    // "scene12".
    selector->GoToLevel();
    EXPECT_EQ(prefs().getString(std::string(keys::kCurrentLevel)), "12");
    EXPECT_EQ(prefs().getString(std::string(keys::kCurrentLevelToLoad)), "scene12");
    // Here the level comes from the argument, and LevelName, still "12", plays no part.
    selector->StarGame("9");
    EXPECT_EQ(prefs().getString(std::string(keys::kCurrentLevel)), "9");
    frames(2);
    EXPECT_EQ(scene(), "menu") << "choosing a level this way loads nothing";
}

} // namespace
} // namespace cb
