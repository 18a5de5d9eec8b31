/*
 * Gathers the boxes drawn during a pass and publishes them as one list when the Interface phase
 * runs. Drawing appends to the collecting list while boxes() keeps handing out the previous
 * finished one, so a reader does not see a half-built pass. The gui functions find the current
 * game's layer for the caller and convert between y-down interface coordinates and y-up screen
 * pixels.
 */
#include "platform/ui/immediate.h"
#include "platform/core/reflection.h"

#include "platform/core/game.h"

#include <algorithm>
#include <cmath>

namespace cb {

// ---------------------------------------------------------------------------------------------
// The immediate-mode layer

void GuiStyle::describe(Describer<GuiStyle>& d) {
    d.field("background", &GuiStyle::background, "picture drawn over the background colour")
        .field("backgroundColor", &GuiStyle::backgroundColor)
        .field("borderColor", &GuiStyle::borderColor)
        .field("borderWidth", &GuiStyle::borderWidth, "pixels, inside the box")
        .field("textColor", &GuiStyle::textColor)
        .field("fontSize", &GuiStyle::fontSize, "pixels")
        .field("alignment", &GuiStyle::alignment);
}

// For callers that require the layer: it asserts, whereas gui::box and gui::setPointerImage do
// nothing without a game or layer.
GuiLayer& GuiLayer::current() {
    GuiLayer* g = Game::current().service<GuiLayer>();
    assert(g && "the game has no immediate-mode layer");
    return *g;
}

void GuiLayer::box(const GuiRect& rect, const GuiStyle& style, std::string text) {
    // With 10000 boxes held, the next is dropped and logged; the flag keeps further drops in the
    // pass out of the log.
    if (collecting_.size() >= kMaxBoxesPerPass) {
        if (!overflowLogged_)
            game_.log().line("interface: more than " + std::to_string(kMaxBoxesPerPass) +
                             " immediate-mode boxes in one pass; the rest are dropped");
        overflowLogged_ = true;
        return;
    }
    collecting_.push_back({rect, style, std::move(text)});
}

// Stays in force until set again; runPhase does not reset it.
void GuiLayer::setPointerImage(PictureRef picture, Vec2 hotSpot) { pointer_ = {picture, hotSpot}; }

void GuiLayer::runPhase(FramePhase phase) {
    if (phase != FramePhase::Interface) return;
    // Swap rather than move, so both lists keep their memory from frame to frame.
    shown_.swap(collecting_);
    // After the swap this holds the boxes shown before, which would otherwise be published again.
    collecting_.clear();
    overflowLogged_ = false;
}

namespace gui {
void box(const GuiRect& rect, const GuiStyle& style, std::string text) {
    Game* g = Game::currentOrNull();
    if (auto* layer = g ? g->service<GuiLayer>() : nullptr) layer->box(rect, style, std::move(text));
}

void setPointerImage(PictureRef picture, Vec2 hotSpot) {
    Game* g = Game::currentOrNull();
    if (auto* layer = g ? g->service<GuiLayer>() : nullptr) layer->setPointerImage(picture, hotSpot);
}

Vec2 toScreen(Vec2 p) { return {p.x, static_cast<float>(Game::current().screen().height) - p.y}; }

GuiRect fromScreen(const UiRect& r) {
    float h = static_cast<float>(Game::current().screen().height);
    // The top edge, r.y + r.height, becomes y: on a screen 1080 pixels high, y 100 with height 50
    // gives 930.
    return {r.x, h - (r.y + r.height), r.width, r.height};
}
} // namespace gui


} // namespace cb
