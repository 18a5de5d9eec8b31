#pragma once
// One frame as the renderer submits it, built from the game without any GL call (so building can
// be measured and checked on its own): mesh instances grouped into batches per shape and picture,
// the views of the cameras, lights and shadow cascades, particles, and the interface as textured
// triangles.

#include "platform/world/effects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cb::desktop {

constexpr int kMeshShapeCount = 7;
constexpr int kMaxCascades = 4;
// The shadow map sizes a quality level may ask for, pixels per side.
constexpr int kLeastShadowResolution = 256, kMostShadowResolution = 4096;
constexpr int kMaxLocalLights = 8;

// Per-instance data of one mesh drawn; the layout is the instance buffer's.
struct MeshInstance {
    // Left unset on purpose: the frame builder sizes the frame's list first and then writes every
    // instance in its place, so setting them beforehand would only write the list twice.
    MeshInstance() {}  // NOLINT(modernize-use-equals-default): "= default" would zero a resized list
    float model[16];
    float normal[12];   // inverse transpose of the model's 3 x 3, three columns of four
    float color[4];
    float emission[3];
    float flags;        // 1: unlit; + 2: shows no shadows
};

// In FrameList::opaque: instances [first, first + count) of FrameList::instances share a shape and
// a picture, the first `casters` of them throw shadows. In a pass (a view, a shadow cascade):
// entries [first, first + count) of FrameList::drawn, the instances of one shape and picture that
// the pass sees, drawn in one instanced draw (`casters` unused).
struct MeshBatch {
    MeshShape shape = MeshShape::Box;
    const Picture* picture = nullptr;  // none: plain colour
    uint32_t first = 0, count = 0, casters = 0;
};

struct ParticleInstance {
    float position[3];
    float size;  // metres across
    float color[4];
};

struct SunLight {
    bool present = false;
    Vec3 direction{0, -1, 0};  // the way the light travels
    Color color{0, 0, 0, 1};   // colour times intensity
    LightShadows shadows = LightShadows::None;
    float strength = 1;
};

struct LocalLight {
    Vec3 position;
    Vec3 direction;   // spot lights
    Color color;      // colour times intensity
    float range = 10;
    float cosOuter = -1, cosInner = -1;  // spot cone edges; -1 for point lights
};

struct ShadowSetup {
    int cascades = 0;  // 0: no shadow map this frame
    Mat4 lightViewProjection[kMaxCascades];
    float splitFar[kMaxCascades] = {};  // view depth where each cascade ends
    int resolution = 2048;              // pixels per side of each cascade
    std::vector<MeshBatch> casters[kMaxCascades];  // the casters each cascade's light volume holds
};

struct View {
    Mat4 view, projection;
    Vec3 eye, right, up, forward;
    int x = 0, y = 0, width = 0, height = 0;  // pixels of the target, from the bottom-left
    Color clear;
    bool clearColor = true;  // false: draws over what is there (depth is cleared)
    int target = -1;         // index into FrameList::targets; -1: the screen
    bool shadows = false;    // samples the sun's shadow map (the main camera only)
    std::vector<MeshBatch> opaque;       // what of FrameList::opaque lies in the view's frustum
    std::vector<MeshBatch> transparent;  // back to front
    uint32_t particleFirst = 0, particleCount = 0;  // back to front
};

// A camera's picture kept for the interface (a raw image naming the camera's object).
struct RenderTarget {
    std::string name;
    int width = 0, height = 0;
};

struct UiVertex {
    float x, y;      // pixels from the bottom-left of the screen
    float u, v;      // texture coordinates, v = 0 at the bottom of the picture
    uint32_t color;  // RGBA, 8 bits each, R in the lowest byte
};

// Atlas: the glyph atlas, whose top-left texel is solid white for plain rectangles, so that the
// texts and plain rectangles of a panel go in one draw.
enum class UiTextureKind : uint8_t { Atlas, Picture, Target };

struct UiDraw {
    UiTextureKind kind = UiTextureKind::Atlas;
    const Picture* picture = nullptr;  // Picture
    int target = -1;                   // Target: index into FrameList::targets
    bool repeat = false;               // tiled pictures wrap
    uint32_t first = 0, count = 0;     // vertices, three per triangle
};

struct FrameList {
    Screen screen;
    QualityLevel quality;
    Color ambient;
    SunLight sun;
    ShadowSetup shadow;
    std::vector<LocalLight> lights;
    std::vector<MeshInstance> instances;
    std::vector<MeshBatch> opaque;  // the instances' layout, shared by every pass
    // Indices into `instances`, pass by pass: what each view and cascade draws (see MeshBatch).
    std::vector<uint32_t> drawn;
    std::vector<ParticleInstance> particles;
    std::vector<RenderTarget> targets;
    std::vector<View> views;  // in drawing order: views into targets first, then by camera depth
    std::vector<UiVertex> uiVertices;
    std::vector<UiDraw> uiDraws;
    bool pointerImageShown = false;  // the system pointer hides
    // The build that wrote `instances` (its builder writes only what changed into a list it wrote
    // last); 0 for none.
    uint64_t instancesWrittenBy = 0;

    // Empties everything but `instances`, which the builder sizes and writes itself.
    void clear();
    // Draw calls that submitting this list takes.
    size_t drawCalls() const;
};

inline uint32_t packColor(Color c) {
    auto b = [](float v) { return static_cast<uint32_t>((v <= 0 ? 0 : v >= 1 ? 1 : v) * 255.0f + 0.5f); };
    return b(c.r) | b(c.g) << 8 | b(c.b) << 16 | b(c.a) << 24;
}

} // namespace cb::desktop
