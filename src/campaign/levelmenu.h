#pragma once
// The pause menu and the navigation buttons of a campaign battle's result panels. The back key
// (Escape) pauses a running battle and, pressed again, closes the pause menu and resumes it; the
// buttons resume it or leave it. "Next level" plays the level after a won one as the level select
// would start it (the stored "CurrentLevel", then "scene1"); with no such level (not won, or the
// last one) it leads to the level select.
// Relies on: `pausemenu`, the pause menu object, set on the scene (optional).

#include "platform/core/game.h"

namespace cb {

class levelmenu : public Component {
public:
    static constexpr const char* kKind = "levelmenu";
    static void describe(Describer<levelmenu>& d);

    static constexpr const char* kBackKey = "escape";

    Ref<SceneObject> pausemenu;

    void home();
    void replay();
    void nextlevel();
    void gameContinue();

    void update() override;

    // The level that "Next level" starts: the stored level + 1 when the stored level is one of
    // 1 ... 33 and has been won; 0 otherwise.
    static int32_t nextLevelToPlay(const Prefs& prefs);
};

} // namespace cb
