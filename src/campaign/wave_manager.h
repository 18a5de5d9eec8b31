#pragma once
// Chooses the environment of a campaign level (light, sky, fog or weather: one group out of
// five) from the stored level ("CurrentLevel") when the scene is created. Levels outside
// 1 ... 60 and a level text that is not a decimal number leave the scene as authored.
// Relies on: the environment objects `env1` ... `env5` set on the scene (each optional).

#include "platform/core/game.h"

namespace cb {

class WaveManager : public Component {
public:
    static constexpr const char* kKind = "WaveManager";
    static void describe(Describer<WaveManager>& d);

    Ref<SceneObject> env1, env2, env3, env4, env5;

    std::string unlockedLevell;  // the stored level text (run-time)
    int32_t nextLevell = 0;      // its value (run-time)

    void awake() override;

    // Shows environment group N and hides the other four.
    void Group1active() { showEnvironment(1); }
    void Group2active() { showEnvironment(2); }
    void Group3active() { showEnvironment(3); }
    void Group4active() { showEnvironment(4); }
    void Group5active() { showEnvironment(5); }
    void showEnvironment(int group);
};

} // namespace cb
