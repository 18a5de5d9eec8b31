#pragma once
// Submits a FrameList with OpenGL 3.3 core: the shadow cascades, each view (opaque batches as
// instanced draws of what each pass sees: the instances sit in a buffer texture written once a
// frame, and each draw walks its pass's list of indices into it; see-through batches blended, particles as camera-facing quads), the interface
// on top, all into an offscreen framebuffer that is multisampled when the quality settings ask
// for anti-aliasing (resized or re-sampled when they change), then resolved and shown. The last
// picture can be read back for screenshots. Needs a current GL 3.3 core context.

#include "desktop/frame.h"
#include "desktop/gl_api.h"
#include "desktop/glyph_atlas.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace cb::desktop {

class GlRenderer {
public:
    // nullptr with `error` set when the context lacks what the renderer needs.
    static std::unique_ptr<GlRenderer> create(std::string& error);
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    void submit(const FrameList& frame, GlyphAtlas& glyphs);
    // The last submitted picture as RGBA rows from the top; false before the first submit.
    bool readPixels(std::vector<uint8_t>& rgba, int& width, int& height);

    // Waits until the GPU has drawn everything submitted (benchmarks).
    void finish() { gl_.Finish(); }
    // Draw calls of the last submit.
    size_t drawCalls() const { return drawCalls_; }
    int samples() const { return samples_; }
    // Asked of GL: the samples per pixel of the framebuffer the scene is drawn into (0 without
    // multisampling), and the layers of the shadow map array (one per cascade; 0 before shadows).
    int framebufferSamples();
    int shadowMapLayers();
    const std::string& description() const { return description_; }
    // Pictures that could not be read are logged once each through this.
    void setLogLine(std::function<void(std::string)> log) { log_ = std::move(log); }

private:
    GlRenderer() = default;
    struct Mesh {
        GLuint vao = 0, vertices = 0, indices = 0;
        GLsizei indexCount = 0;
    };
    struct Texture {
        GLuint id = 0;
        int levels = 1;
    };
    struct Target {
        GLuint fbo = 0, color = 0, depth = 0;
        int width = 0, height = 0;
    };

    bool init(std::string& error);
    GLuint program(const char* vertex, const char* fragment, std::string& error);
    void ensureFramebuffers(int width, int height, int samples);
    void ensureShadowMap(int resolution, int cascades);
    Target& target(const RenderTarget& t);
    GLuint picture(const Picture* p, bool repeat);
    void applyTextureSettings(const QualityLevel& q);
    void drawShadows(const FrameList& f);
    void drawView(const FrameList& f, const View& v);
    void drawBatch(const MeshBatch& range);
    void drawUi(const FrameList& f, GlyphAtlas& glyphs);

    GlApi gl_;
    std::string description_;
    std::function<void(std::string)> log_;
    Mesh meshes_[kMeshShapeCount];
    GLuint meshProgram_ = 0, shadowProgram_ = 0, particleProgram_ = 0, uiProgram_ = 0;
    GLuint instanceBuffer_ = 0, instanceTexture_ = 0, drawnBuffer_ = 0, particleVao_ = 0, particleCorners_ = 0, particleBuffer_ = 0;
    GLuint uiVao_ = 0, uiBuffer_ = 0;
    GLuint white_ = 0, glyphTexture_ = 0;
    uint32_t glyphGeneration_ = ~0u;
    std::unordered_map<const Picture*, Texture> pictures_;
    std::unordered_map<std::string, bool> badPictures_;
    std::unordered_map<std::string, Target> targets_;
    // The offscreen picture: multisampled buffers when samples_ > 0, resolved into `resolve`.
    GLuint msFbo_ = 0, msColor_ = 0, msDepth_ = 0;
    GLuint resolveFbo_ = 0, resolveColor_ = 0, resolveDepth_ = 0;
    int width_ = 0, height_ = 0, samples_ = -1, maxSamples_ = 0;
    GLuint shadowFbo_ = 0, shadowMap_ = 0;
    int shadowResolution_ = 0, shadowLayers_ = 0;
    float maxAnisotropy_ = 0;  // 0: the driver has no anisotropic filtering
    int textureLimit_ = -1;
    float anisotropy_ = -1;
    size_t drawCalls_ = 0;
    size_t maxInstances_ = 0;  // what the buffer texture can hold
    bool warnedInstances_ = false;
    bool submitted_ = false;
    std::unordered_map<GLuint, std::unordered_map<std::string, GLint>> uniforms_;
    GLint uniform(GLuint program, const char* name);
};

} // namespace cb::desktop
