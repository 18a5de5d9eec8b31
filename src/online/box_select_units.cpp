/*
 * Turns a pointer drag into a unit selection for one player. Initialize must run first: it takes
 * the box and canvas from the battle UI and works out which unit tag is the player's own. After
 * that update follows press and release, draws the box, and tests units against the same rectangle
 * in screen pixels.
 */
#include "online/box_select_units.h"

#include "online/castle_multiplayer.h"
#include "online/game_ui.h"
#include "online/mobile_multiplayer.h"
#include "online/unit.h"
#include "platform/core/reflection.h"
#include "platform/ui/canvas.h"
#include "platform/world/camera.h"

#include <cmath>

namespace cb {

void BoxSelectUnits::describe(Describer<BoxSelectUnits>& d) {
    d.field("box", &BoxSelectUnits::box, "the rectangle image")
        .field("canvas", &BoxSelectUnits::canvas, "its canvas")
        .field("startPos", &BoxSelectUnits::startPos, "screen point where the drag began")
        .field("isSelecting", &BoxSelectUnits::isSelecting, "")
        .field("targetTag", &BoxSelectUnits::targetTag, "tag of the units this player may select");
}

void BoxSelectUnits::Initialize(GameUI& gameUI, CastleMultiplayer& castle) {
    box = gameUI.selectionBox;
    canvas = gameUI.selectionCanvas;
    boxTransform = box;
    if (SceneObject* b = box.get())
        if (RectTransform* r = b->getComponent<RectTransform>()) {
            // Centred pivot and anchors make anchoredPosition an offset from the middle, which is
            // why update subtracts half the screen size.
            r->pivot = {0.5f, 0.5f};
            r->anchorMin = {0.5f, 0.5f};
            r->anchorMax = {0.5f, 0.5f};
        }
    setShown(box, false);
    bool ofMaster = false;
    // The first part's tag tells the side, so the castle must have tagged its children before this
    // runs.
    if (!castle.castleParts.empty())
        if (SceneObject* p = castle.castleParts.front().castlePart.get()) ofMaster = p->compareTag(castle.masterClientCastle);
    targetTag = ofMaster ? castle.masterClientUnit : castle.clientUnit;
}

void BoxSelectUnits::update() {
    const Input& in = game().input();
    const bool moveMode = world().find(MobileMultiplayer::kObjectName) && MobileMultiplayer::switches().selectionModeMove;
    const Vec2 pointer = in.mousePosition();
    bool down = in.mouseButtonDown(0) || (in.touchCount() > 0 && in.touch(0).phase == TouchPhase::Began);
    if (down && !moveMode) {
        startPos = {pointer.x, pointer.y, 0};
        isSelecting = true;
        setShown(box, true);
    } else if (in.mouseButtonUp(0)) {
        isSelecting = false;
        setShown(box, false);
    }
    if (!isSelecting) return;
    const float x0 = std::min(startPos.x, pointer.x), x1 = std::max(startPos.x, pointer.x);
    const float y0 = std::min(startPos.y, pointer.y), y1 = std::max(startPos.y, pointer.y);
    if (SceneObject* b = boxTransform.get())
        if (RectTransform* r = b->getComponent<RectTransform>()) {
            const Screen& screen = game().screen();
            float scale = 1;
            if (SceneObject* c = canvas.get())
                if (Canvas* cv = c->getComponent<Canvas>()) scale = cv->scaleFor(screen);
            // Written as a negation so that NaN also falls back to 1 before the divisions below.
            if (!(scale > 0)) scale = 1;
            const float w = static_cast<float>(screen.width), h = static_cast<float>(screen.height);
            // On a 1920 wide screen at scale 2, a drag from x 400 to 800 gives (600 - 960) / 2 =
            // -180 and a width of 200.
            r->anchoredPosition = {((x0 + x1) / 2 - w / 2) / scale, ((y0 + y1) / 2 - h / 2) / scale};
            r->sizeDelta = {(x1 - x0) / scale, (y1 - y0) / scale};
        }
    Camera* cam = Camera::mainOf(game());
    if (!cam) return;
    for (Unit* u : world().findObjectsOfType<Unit>()) {
        if (!u->object().compareTag(targetTag)) continue;
        const Vec3 s = cam->worldToScreenPoint(u->object().position());
        // Points behind the camera fail z > 0. The flag is only set here, so a unit stays selected
        // when the box shrinks away from it.
        if (s.z > 0 && s.x >= x0 && s.x <= x1 && s.y >= y0 && s.y <= y1) u->selected = true;
    }
}

} // namespace cb
