// A window of a phone's shape plays the touch layout, as --touch does; other windows the desktop's.

#include "app/cli.h"
#include "desktop/desktop_app.h"
#include "display.h"
#include "platform/core/device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace cb {
namespace {

TEST(PhoneWindow, IsAWindowAtMost480HighAndAtLeast1Point6TimesAsWide) {
    struct Row {
        int w, h;
        bool phone;
    } rows[] = {{800, 400, true},  {854, 480, true},   {640, 360, true},   {400, 800, true},  {960, 450, true},
                {800, 600, false}, {640, 480, false},  {1280, 720, false}, {700, 480, false}, {2560, 1080, false}};
    for (const Row& r : rows) EXPECT_EQ(Device::phoneShaped(r.w, r.h), r.phone) << r.w << " x " << r.h;
}

// The scene's touch panel exists in a phone-sized window without --touch, and not in a larger one.
TEST(PhoneWindow, PlaysTheTouchLayoutOfTheBattle) {
    CB_NEEDS_DISPLAY();
    for (bool phone : {true, false}) {
        const std::string script = std::string(CASTLE_BINARY_DIR) + "/phone_window_" + (phone ? "yes" : "no") + ".json";
        std::ofstream(script) << R"({"scene": "scene1", "prefs": {"CurrentLevel": "1"}, "steps": [{"frames": 2},
            {"expect": {"object": "Mobile", "exists": )" << (phone ? "true" : "false") << "}}]}";
        std::ostringstream out, err;
        int code = runCastleBattle({"--prefs", ":memory:", "--assets", CASTLE_ASSET_DIR, "--size", phone ? "800x400" : "800x600",
                                    "--script", script, "--frames", "1"},
                                   out, err);
        EXPECT_EQ(code, 0) << (phone ? "phone-sized: " : "800 x 600: ") << err.str();
    }
}

// The window resized into a phone's shape while the battle runs brings the touch layout, and back:
// the screen step resizes the real window, whose size reaches the game by the path of its resize
// event.
TEST(PhoneWindow, AResizeIntoAPhonesShapeSwitchesTheLayoutWhileTheBattleRuns) {
    CB_NEEDS_DISPLAY();
    const std::string script = std::string(CASTLE_BINARY_DIR) + "/phone_window_resize.json";
    std::ofstream(script) << R"({"scene": "scene1", "prefs": {"CurrentLevel": "1"}, "steps": [{"frames": 2},
        {"expect": {"object": "Mobile", "exists": false}},
        {"invoke": {"object": "Manager", "component": "Manager", "operation": "startGame"}}, {"seconds": 2.5},
        {"tapWorld": [-20, 0, -4]}, {"expect": {"classWide": "CharacterManager", "field": "gold", "equals": 500}},
        {"screen": [800, 400]}, {"expect": {"object": "Mobile", "exists": true}},
        {"expect": {"classWide": "CharacterManager", "field": "gold", "equals": 500}},
        {"frames": 2}, {"expect": {"object": "Canvas/Mobile/Buttons", "active": true}},
        {"screen": [1024, 768]}, {"expect": {"object": "Mobile", "exists": false}},
        {"expect": {"object": "Characters/Swordsman", "exists": true}}]})";
    std::ostringstream out, err;
    int code = runCastleBattle({"--prefs", ":memory:", "--assets", CASTLE_ASSET_DIR, "--size", "1280x720", "--script", script, "--frames", "1"},
                               out, err);
    EXPECT_EQ(code, 0) << err.str();
}

} // namespace
} // namespace cb
