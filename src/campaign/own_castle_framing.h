#pragma once
// Frames the player's own castle when the battle scene starts: the battle camera, placed for the
// smaller castle sets, steps back along its view until every active castle part lies inside the
// part of the screen the interface leaves free (`viewMin` ... `viewMax`, fractions of the
// viewport), within the camera's bounds. A castle that already fits leaves the camera where the
// scene placed it.
// Relies on: a Camera on its own object, castle parts tagged "Player Castle" with colliders (on
// themselves or their children), and the level's castle set chosen at creation (EnvManager);
// optionally the CameraBorderRestrict on the same object.

#include "platform/core/game.h"

namespace cb {

class OwnCastleFraming : public Component {
public:
    static constexpr const char* kKind = "OwnCastleFraming";
    static void describe(Describer<OwnCastleFraming>& d);

    Vec2 viewMin{0.01f, 0.19f};  // below: the unit bar
    Vec2 viewMax{0.99f, 0.88f};  // above: the top bar
    float margin = 3;            // world units beside and above the parts' colliders (roofs, flags)
    float step = 0.5f;           // world units per step back
    int maxSteps = 120;

    void start() override;

    // Whether the castle's bounds lie inside the free part of the view now.
    bool castleInView() const;

private:
    bool haveCastle_ = false;
    Vec3 min_, max_;
};

} // namespace cb
