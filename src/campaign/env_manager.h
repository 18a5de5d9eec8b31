#pragma once
// Chooses what the battlefield of a campaign level looks like: one scenery object out of eleven
// and one castle set out of seven, from the stored level ("CurrentLevel"), when the scene is
// created (before the mission component takes the castle strength baseline at battle start).
// Levels outside 1 ... 60 and a level text that is not a decimal number leave the scene as
// authored. Hidden castle parts count toward no castle's strength and carve no navigation mesh
// (the mesh is built after every creation step of the scene).
// Relies on: the scenery and castle part objects set on the scene (each optional).

#include "platform/core/game.h"

#include <array>

namespace cb {

class EnvManager : public Component {
public:
    static constexpr const char* kKind = "EnvManager";
    static void describe(Describer<EnvManager>& d);

    // Scenery objects, one per scenery group, in the order of the group numbers.
    Ref<SceneObject> scene1, scene2, scene3, scene5, scene6, scene8, scene9, scene10, scene11, scene14, scene16;
    // Castle part objects.
    Ref<SceneObject> castle1, castle2, castle3, castle4, castle5, castle6, NewBase;

    std::string unlockedLevell;  // the stored level text (run-time)
    int32_t nextLevell = 0;      // its value (run-time)

    void awake() override;

    // Shows scenery group N and hides the other ten.
    void Group1active() { showScenery(1); }
    void Group2active() { showScenery(2); }
    void Group3active() { showScenery(3); }
    void Group5active() { showScenery(5); }
    void Group6active() { showScenery(6); }
    void Group8active() { showScenery(8); }
    void Group9active() { showScenery(9); }
    void Group10active() { showScenery(10); }
    void Group11active() { showScenery(11); }
    void Group14active() { showScenery(14); }
    void Group16active() { showScenery(16); }
    // Shows the castle parts of set N and hides the others.
    void castle1active() { showCastleSet(1); }
    void castle2active() { showCastleSet(2); }
    void castle3active() { showCastleSet(3); }
    void castle4active() { showCastleSet(4); }
    void castle5active() { showCastleSet(5); }
    void castle6active() { showCastleSet(6); }
    void castle7active() { showCastleSet(7); }

    void showScenery(int group);
    void showCastleSet(int set);

private:
    std::array<Ref<SceneObject>*, 11> sceneries();
    std::array<Ref<SceneObject>*, 7> castleParts();
};

} // namespace cb
