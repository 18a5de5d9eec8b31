/*
 * Builds a frame from the game, submits it to OpenGL and, on request, reads the pixels back and
 * stores them as a PNG. The draw phase and writePicture() both go through draw(), so they share
 * one stored frame and one counter.
 */
#include "desktop/renderer.h"

#include <stb_image_write.h>

#include <cerrno>
#include <cstring>

namespace cb::desktop {

Renderer::Renderer(Game& game, std::unique_ptr<GlRenderer> gl) : game_(game), gl_(std::move(gl)) {
    // The lambda holds the game by reference, so the game has to outlive every log call the GL
    // renderer makes.
    gl_->setLogLine([&game](std::string line) { game.log().line(std::move(line)); });
}

void Renderer::runPhase(FramePhase phase) {
    if (phase == FramePhase::Draw && drawEveryFrame) draw();
}

void Renderer::draw() {
    builder_.build(game_, frame_, game_.clock().unscaledTime());
    gl_->submit(frame_, builder_.glyphs());
    ++framesDrawn_;
}

bool Renderer::writePicture(const std::string& file, std::string& error) {
    draw();
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!gl_->readPixels(rgba, w, h)) {
        error = "nothing was drawn";
        return false;
    }
    if (!writePng(file, rgba, w, h, error)) return false;
    game_.log().line("wrote the screenshot " + file + " (" + std::to_string(w) + " x " + std::to_string(h) + ", frame " +
                     std::to_string(game_.clock().frameCount()) + ", " + std::to_string(framesDrawn_) +
                     (framesDrawn_ == 1 ? " frame" : " frames") + " drawn)");
    return true;
}

bool writePng(const std::string& file, const std::vector<uint8_t>& rgba, int width, int height, std::string& error) {
    if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) {
        error = "no picture to write";
        return false;
    }
    // Cleared so that an errno left by an earlier call is not reported as the cause; if it is
    // still 0 after a failure, the message gives no reason.
    errno = 0;
    if (!stbi_write_png(file.c_str(), width, height, 4, rgba.data(), width * 4)) {
        error = "cannot write " + file + (errno ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    return true;
}

} // namespace cb::desktop
