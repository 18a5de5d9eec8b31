#pragma once
// Frames both camps when the battle scene starts. The battle camera, placed for the smaller castle
// sets, steps back along its view until
//   - every active part of the player's castle lies inside the part of the screen the interface
//     leaves free at the start (`viewMin` ... `viewMax`, fractions of the viewport), and
//   - seen from where the camera comes to when it is panned along x to the enemy's side as far
//     as its bounds let it (the same height and depth, x at the bound), every active part of the
//     enemy's castle as drawn (roofs and banners too) and a soldier on every enemy spawn point
//     lie whole on the screen and under none of the interface's `panels`,
// within the camera's bounds. A camera that already frames both stays where the scene placed it.
// The camera keeps that height while it pans, so the enemy's camp is seen whole when the player
// looks at it, clear of the unit bar, the bomb and selection panels and the touch joystick.
// Relies on: a Camera on its own object, castle parts tagged "Player Castle" with colliders and
// "Enemy Castle" with meshes (on themselves or their children), spawn points tagged "Enemy spawn
// position", the level's castle set chosen at creation (EnvManager) and the interface laid out
// for the screen; optionally the CameraBorderRestrict on the same object (without it the enemy's
// side is framed from where the camera stands).

#include "platform/core/game.h"
#include "platform/ui/canvas.h"

#include <string>
#include <vector>

namespace cb {

class CampFraming : public Component {
public:
    static constexpr const char* kKind = "CampFraming";
    static void describe(Describer<CampFraming>& d);

    Vec2 viewMin{0.01f, 0.19f};  // below: the unit bar
    Vec2 viewMax{0.99f, 0.88f};  // above: the top bar
    float margin = 3;            // world units beside and above the own parts' colliders (roofs, flags)
    // Names of the interface's objects that stay over the field through a battle; those absent
    // from the scene (the other layout's) are passed over.
    std::vector<std::string> panels;
    float soldierHeight = 3.1f;  // a soldier on a spawn point, feet to head
    float soldierRadius = 1;     // and its half width
    float step = 0.5f;           // world units per step back
    int maxSteps = 120;

    void start() override;

    // Whether the player's castle lies inside the free part of the view now.
    bool castleInView() const;
    // Whether the enemy's castle and spawn points lie clear of the panels from where the camera
    // stands now.
    bool enemyCampInView() const;

private:
    bool clearOfPanels(const std::vector<Vec3>& points) const;

    bool haveCastle_ = false;
    Vec3 min_, max_;
    std::vector<std::vector<Vec3>> enemyCamp_;  // each enemy part's or spawn point's corners
    std::vector<UiRect> panelRects_;
};

} // namespace cb
