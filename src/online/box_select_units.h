#pragma once
// Rectangle selection of the local player's own units, on the castle object; enabled only in
// selection mode. A drag draws the box and marks every own unit whose screen point lies inside.

#include "platform/core/game.h"

#include <string>

namespace cb {

class GameUI;
class CastleMultiplayer;

class BoxSelectUnits : public Component {
public:
    static constexpr const char* kKind = "BoxSelectUnits";
    static void describe(Describer<BoxSelectUnits>& d);

    Ref<SceneObject> box;
    Ref<SceneObject> canvas;
    Vec3 startPos;
    Ref<SceneObject> boxTransform;
    bool isSelecting = false;
    std::string targetTag;

    void Initialize(GameUI& gameUI, CastleMultiplayer& castle);
    void update() override;
};

} // namespace cb
