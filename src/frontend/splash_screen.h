#pragma once
// The splash screen, the first scene of the build: after 3 s it shows the banner and loads the
// main menu; meanwhile the spinner turns 5 degrees a frame.
// Relies on: `loadingspinner`, the spinner object (optional).

#include "platform/core/game.h"

namespace cb {

class SplashScreen : public Component {
public:
    static constexpr const char* kKind = "SplashScreen";
    static void describe(Describer<SplashScreen>& d);
    static constexpr float kWait = 3;
    void start() override { startSequence(loadMenu()); }

private:
    Sequence loadMenu();
};

class SplashScreen1 : public Component {
public:
    static constexpr const char* kKind = "SplashScreen1";
    static void describe(Describer<SplashScreen1>& d);
    static constexpr float kDegreesPerFrame = 5;
    Ref<SceneObject> loadingspinner;
    void update() override;
};

} // namespace cb
