#pragma once
// Pictures of the game as drawn, for scripted runs that write screenshots. The application that
// draws installs one (the desktop window run does); a game without one has no renderer (a headless
// run), and code that wants a picture says so and goes on.

#include "platform/core/game.h"

#include <string>

namespace cb {

class FrameCapture : public Service {
public:
    // Whatever implements it is found as the game's capture.
    using FoundAs = FrameCapture;

    // The game's capture, nullptr when nothing draws it.
    static FrameCapture* of(Game& game) { return game.service<FrameCapture>(); }

    // Draws the game as it stands after its last frame and writes the picture to `file` as a PNG
    // of the screen's size. False with `error` set when nothing could be drawn or written.
    virtual bool writePicture(const std::string& file, std::string& error) = 0;
};

} // namespace cb
