#pragma once
// Shows the flag of the campaign level beside its title, from the stored level
// ("CurrentLevel"), right after the scene is created: every flag is hidden, then the level's one
// is shown (none for a negative level). A level text that is not a decimal number keeps the
// starting level 1 and its flag.
// Relies on: the eleven flag objects set on the scene (each optional).

#include "platform/core/game.h"

namespace cb {

class flags : public Component {
public:
    static constexpr const char* kKind = "flags";
    static void describe(Describer<flags>& d);

    Ref<SceneObject> sweden, belgium, holland, italy, germany, france, uk, spain, russia, usa, quorvinta;

    std::string unlockedLevell;  // the stored level text (run-time)
    int32_t nextLevell = 1;      // its value; stays 1 when the text is not a number (run-time)

    void start() override;
};

} // namespace cb
