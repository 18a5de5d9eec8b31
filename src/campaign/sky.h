#pragma once
// The sky of an environment group: while its group is shown, the main camera clears to its
// colour (what the view shows beyond the scenery). The environment component shows one group
// when the scene is created, so the sky of the shown group is set at its first start step.
// Relies on: a main camera (optional).

#include "platform/core/game.h"

namespace cb {

class Sky : public Component {
public:
    static constexpr const char* kKind = "Sky";
    static void describe(Describer<Sky>& d);

    Color skyColor{0.56f, 0.74f, 0.9f, 1};

    void start() override;
};

} // namespace cb
