#pragma once
// On networked effect objects: the master client removes the object from every device
// `lifetime` seconds after it first runs.

#include "platform/core/game.h"

namespace cb {

class MultiplayerDelete : public Component {
public:
    static constexpr const char* kKind = "MultiplayerDelete";
    static void describe(Describer<MultiplayerDelete>& d);
    float lifetime = 2;
    void start() override;

private:
    Sequence removal();
};

} // namespace cb
