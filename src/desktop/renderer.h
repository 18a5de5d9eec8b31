#pragma once
// The renderer as a service of the game: in the frame's draw phase it builds the frame from the
// game (frame_builder.h) and submits it with OpenGL (gl_renderer.h). The window shows it after the
// frame; a screenshot reads it back. It is also the game's frame capture: a picture asked for is
// drawn from the game as it stands and written at once.
//
// With `drawEveryFrame` off the draw phase does nothing and only the pictures asked for are drawn:
// runs that show nothing (a scenario driving the game, a screenshot run) simulate at full speed.

#include "desktop/frame_builder.h"
#include "desktop/gl_renderer.h"
#include "platform/core/frame_capture.h"
#include "platform/core/game.h"

#include <cstdint>
#include <memory>

namespace cb::desktop {

class Renderer final : public FrameCapture {
public:
    Renderer(Game& game, std::unique_ptr<GlRenderer> gl);
    void runPhase(FramePhase phase) override;

    // Builds and submits the game's frame as it stands now.
    void draw();
    bool writePicture(const std::string& file, std::string& error) override;

    bool drawEveryFrame = true;
    // Frames built and submitted since the renderer was made (drawn in the draw phase or for a
    // picture).
    uint64_t framesDrawn() const { return framesDrawn_; }

    const FrameList& frame() const { return frame_; }
    GlRenderer& gl() { return *gl_; }
    FrameBuilder& builder() { return builder_; }

private:
    Game& game_;
    std::unique_ptr<GlRenderer> gl_;
    FrameBuilder builder_;
    FrameList frame_;
    uint64_t framesDrawn_ = 0;
};

// Writes RGBA rows (top first) as a PNG; false with `error` set when the file cannot be written.
bool writePng(const std::string& file, const std::vector<uint8_t>& rgba, int width, int height, std::string& error);

} // namespace cb::desktop
