#pragma once
// The immediate-mode pass: boxes that components draw in onGui, and the pointer's picture.

#include "platform/core/field_types.h"
#include "platform/core/game.h"
#include "platform/ui/text.h"
#include "platform/ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cb {

// ---------------------------------------------------------------------------------------------
// The immediate-mode pass

// How an immediate-mode box looks.
struct GuiStyle {
    PictureRef background;
    Color backgroundColor = Color::white();
    Color borderColor = Color::clear();
    float borderWidth = 0;  // pixels, inside the box
    Color textColor = Color::black();
    int32_t fontSize = 14;  // pixels
    TextAnchor alignment = TextAnchor::MiddleCenter;
    static void describe(Describer<GuiStyle>& d);
};

// Interface coordinates: pixels, origin at the screen's top-left, y down.
struct GuiRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const GuiRect&) const = default;
};

struct GuiBox {
    GuiRect rect;
    GuiStyle style;
    std::string text;
};

// The pointer's picture; the hot spot is the pixel of the picture, from its top-left, that points.
struct PointerImage {
    PictureRef picture;  // none: the system's pointer
    Vec2 hotSpot;
};

// Collects the boxes that components draw during onGui; after the pass they are the frame's list
// for the renderer. Also holds the pointer image that game code sets.
class GuiLayer final : public Service {
public:
    // Boxes past this many in one pass are dropped (a runaway loop must not eat the memory).
    static constexpr size_t kMaxBoxesPerPass = 10000;

    explicit GuiLayer(Game& game) : game_(game) {}
    static GuiLayer& current();

    void box(const GuiRect& rect, const GuiStyle& style, std::string text = {});
    // The boxes of the last finished pass, in drawing order.
    const std::vector<GuiBox>& boxes() const { return shown_; }

    void setPointerImage(PictureRef picture, Vec2 hotSpot);
    const PointerImage& pointerImage() const { return pointer_; }

    void runPhase(FramePhase phase) override;

private:
    Game& game_;
    std::vector<GuiBox> collecting_;
    std::vector<GuiBox> shown_;
    PointerImage pointer_;
    bool overflowLogged_ = false;
};

namespace gui {
// A box in the current game's pass.
void box(const GuiRect& rect, const GuiStyle& style, std::string text = {});
void setPointerImage(PictureRef picture, Vec2 hotSpot);
// Between interface coordinates and screen pixels on the current screen.
Vec2 toScreen(Vec2 guiPoint);
GuiRect fromScreen(const UiRect& r);
} // namespace gui


} // namespace cb
