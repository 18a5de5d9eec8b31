#pragma once
// The pause menu and the navigation buttons of a campaign battle's result panels. The back key
// (Escape) pauses a running battle; the buttons resume it or leave it.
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
};

} // namespace cb
