#pragma once
// The renderer as a service of the game: in the frame's draw phase it builds the frame from the
// game (frame_builder.h) and submits it with OpenGL (gl_renderer.h). The window shows it after the
// frame; a screenshot reads it back.

#include "desktop/frame_builder.h"
#include "desktop/gl_renderer.h"
#include "platform/core/game.h"

#include <memory>

namespace cb::desktop {

class Renderer final : public Service {
public:
    Renderer(Game& game, std::unique_ptr<GlRenderer> gl);
    void runPhase(FramePhase phase) override;

    const FrameList& frame() const { return frame_; }
    GlRenderer& gl() { return *gl_; }
    FrameBuilder& builder() { return builder_; }

private:
    Game& game_;
    std::unique_ptr<GlRenderer> gl_;
    FrameBuilder builder_;
    FrameList frame_;
};

// Writes RGBA rows (top first) as a PNG; false with `error` set when the file cannot be written.
bool writePng(const std::string& file, const std::vector<uint8_t>& rgba, int width, int height, std::string& error);

} // namespace cb::desktop
