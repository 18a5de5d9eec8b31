#include "frontend/splash_screen.h"
#include "platform/core/reflection.h"

#include "common/names.h"
#include "common/reklam_script.h"

namespace cb {

void SplashScreen::describe(Describer<SplashScreen>&) {}

Sequence SplashScreen::loadMenu() {
    co_await wait(kWait);
    ReklamScript::BannerGoster();
    game().scenes().load(std::string(names::kSceneMenu));
}

void SplashScreen1::describe(Describer<SplashScreen1>& d) {
    d.field("loadingspinner", &SplashScreen1::loadingspinner, "the spinner graphic, turned about its own z axis");
}

void SplashScreen1::update() {
    // Per frame, not per second: the spinner turns as fast as frames come.
    if (SceneObject* s = loadingspinner.get()) s->rotateLocal(Vec3{0, 0, 1}, kDegreesPerFrame);
}

} // namespace cb
