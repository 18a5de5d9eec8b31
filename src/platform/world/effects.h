#pragma once
// Effects: what the renderer draws besides the interface, kept as state here so that a headless
// game runs the same. Cameras (camera.h), mesh shapes and materials, lights, particle systems,
// quality settings and the ambient light.
//
// Colours are linear 0..1 with alpha; sizes in metres; angles in degrees; time is game time.

#include "platform/world/camera.h"
#include "platform/world/physics.h"
#include "platform/core/game.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cb {

// ---------------------------------------------------------------------------------------------
// Mesh shapes

// Procedural primitives, each inside the cube from -0.5 to 0.5 about its centre: box 1 x 1 x 1,
// sphere of diameter 1, cylinder of diameter 1 and height 1 (along y), capsule of diameter 0.5 and
// height 1 (along y, caps included), cone with a base of diameter 1 at y = -0.5 and its tip at
// y = 0.5, plane 1 x 1 in x and z facing +y, quad 1 x 1 in x and y facing -z.
enum class MeshShape { Box, Sphere, Cylinder, Capsule, Cone, Plane, Quad };
std::span<const EnumName<MeshShape>> enumNames(MeshShape);

struct MeshData {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;  // unit length, one per position
    std::vector<Vec2> uvs;      // 0..1, one per position
    // Triangles, three indices each; for a triangle (a, b, c), (b - a) x (c - a) points outward.
    std::vector<uint32_t> indices;
};

// `segments` is the number of steps around round shapes (3 to 256).
MeshData buildMesh(MeshShape shape, int segments = 24);

struct Material {
    Color color = Color::white();  // alpha below 1 draws see-through
    PictureRef picture;            // empty: plain colour
    Color emission = Color::clear();  // light given off, added to the lit colour
    bool unlit = false;            // ignores lights (flags, health bars)
    static void describe(Describer<Material>& d);
};

class MeshRenderer final : public Component {
public:
    static constexpr const char* kKind = "MeshRenderer";
    static void describe(Describer<MeshRenderer>& d);

    MeshShape mesh = MeshShape::Box;
    Vec3 size = Vec3::one();  // the shape's extent in the object's units
    Vec3 offset;              // shape centre in the object's space
    Quat rotation;            // shape turn in the object's space
    Material material;
    bool castShadows = true;
    bool receiveShadows = true;

    // The world box round the shape as drawn (its object's position, rotation and scale applied):
    // every shape lies inside its unit cube, so the box holds all of it, roofs and flags too.
    Bounds worldBounds() const;
};

// ---------------------------------------------------------------------------------------------
// Lights

enum class LightType { Directional, Spot, Point };
enum class LightShadows { None, Hard, Soft };
std::span<const EnumName<LightType>> enumNames(LightType);
std::span<const EnumName<LightShadows>> enumNames(LightShadows);

// Shines along its object's forward axis (directional and spot lights).
class Light final : public Component {
public:
    static constexpr const char* kKind = "Light";
    static void describe(Describer<Light>& d);

    LightType type = LightType::Directional;
    Color color = Color::white();
    float intensity = 1;
    float range = 10;       // metres (spot and point)
    float spotAngle = 30;   // full cone angle in degrees (spot)
    LightShadows shadows = LightShadows::None;
    float shadowStrength = 1;
};

// ---------------------------------------------------------------------------------------------
// Particles

struct Particle {
    Vec3 position;  // world
    Vec3 velocity;  // metres per second
    float age = 0, lifetime = 1;  // seconds
    float size = 0.1f;
    Color color;
};

// Emits from its object's position into a cone about its forward axis; simulated in game time.
class ParticleSystem final : public Component {
public:
    static constexpr const char* kKind = "ParticleSystem";
    static void describe(Describer<ParticleSystem>& d);

    bool playOnAwake = true;
    bool looping = true;
    float duration = 5;          // seconds of emission per cycle
    float startLifetime = 1;     // seconds
    float startSpeed = 5;        // metres per second
    float startSize = 0.2f;
    Color startColor = Color::white();
    Color endColor = Color::white();  // colour at the end of a particle's life
    float rate = 10;             // particles per second while emitting
    int32_t burstCount = 0;      // particles at the start of each cycle
    int32_t maxParticles = 1000;
    float gravityModifier = 0;   // times the world's gravity (9.81 m/s^2 down)
    float coneAngle = 25;        // half-angle of the emission cone, degrees
    float shapeRadius = 0;       // particles start within this distance of the object

    void play();
    // Ends emission; with `clear` the live particles go too, otherwise they live out their time.
    void stop(bool clear = false);
    void clear() { particles_.clear(); }
    void emit(int count);
    // From play() until stop(), or until a non-looping system has emitted and its last
    // particle has died.
    bool isPlaying() const { return playing_; }
    bool isEmitting() const { return emitting_; }
    size_t particleCount() const { return particles_.size(); }
    std::span<const Particle> particles() const { return particles_; }
    // Seconds into the current cycle.
    float time() const { return time_; }

    void awake() override;
    void update() override;
    // Advances the simulation by `seconds` of game time (update() does it every frame).
    void simulate(float seconds);

private:
    float random01();
    std::vector<Particle> particles_;
    bool playing_ = false, emitting_ = false;
    float time_ = 0;
    float emitDebt_ = 0;
    uint64_t seed_ = 0x9e3779b97f4a7c15ull;
};

// ---------------------------------------------------------------------------------------------
// Quality and ambient light (one copy per running game)

enum class AnisotropicFiltering { Disable, Enable, ForceEnable };
enum class ShadowProjection { CloseFit, StableFit };
std::span<const EnumName<AnisotropicFiltering>> enumNames(AnisotropicFiltering);
std::span<const EnumName<ShadowProjection>> enumNames(ShadowProjection);

struct QualityLevel {
    std::string name;
    int32_t antiAliasing = 0;   // multisamples: 0, 2, 4 or 8
    int32_t vSyncCount = 1;     // 0 off, 1 every screen refresh, 2 every second one
    int32_t textureLimit = 0;   // 0 full-size pictures, 1 half, 2 quarter, ...
    int32_t blendWeights = 2;   // bones per vertex: 1, 2 or 4
    AnisotropicFiltering anisotropicFiltering = AnisotropicFiltering::Enable;
    float shadowDistance = 40;  // metres from the camera
    int32_t shadowCascades = 1; // 1, 2 or 4
    ShadowProjection shadowProjection = ShadowProjection::StableFit;
    // Owned by the level alone (no per-option choice changes them):
    int32_t shadowResolution = 2048;  // pixels per side of each shadow cascade
    int32_t particleBudget = 20000;   // particles drawn at most in a frame
    float drawDistance = 0;           // metres: a screen camera draws nothing farther; 0 its far clip
    static void describe(Describer<QualityLevel>& d);
};

// The values in force (the inherited fields: the current level's, until game code changes one),
// the named levels from the fastest to the finest, and the current level's index.
struct QualitySettings : QualityLevel {
    static constexpr const char* kOwner = "QualitySettings";
    static void describe(Describer<QualitySettings>& d);

    QualitySettings();

    std::vector<QualityLevel> levels = defaultLevels();
    int32_t level = 3;

    // Moves to a level (clamped to the list) and takes up its values.
    void setLevel(int32_t index);
    std::vector<std::string> names() const;

    static std::vector<QualityLevel> defaultLevels();
    // The current game's settings.
    static QualitySettings& current();
    static QualitySettings& of(Game& game);
};

// One colour the renderer draws as another (a palette for colour-blind players): a material
// whose colour matches `from` in red, green and blue (within 0.002 each) is drawn in `to`,
// keeping its own alpha.
struct ColorSwap {
    Color from, to;
    static void describe(Describer<ColorSwap>& d);
};

struct RenderSettings {
    static constexpr const char* kOwner = "RenderSettings";
    static void describe(Describer<RenderSettings>& d);

    Color ambientLight{0.21f, 0.23f, 0.26f, 1};
    // Material colours drawn as others; empty (the usual case) costs the renderer nothing.
    std::vector<ColorSwap> colorSwaps;
    // The colour a material of colour `c` is drawn in.
    Color drawnColor(Color c) const;

    static RenderSettings& current();
    static RenderSettings& of(Game& game);
};

// ---------------------------------------------------------------------------------------------
// Alternative looks

struct PictureSwap {
    PictureRef from, to;
    static void describe(Describer<PictureSwap>& d);
};

// One named look: the material colours and pictures that differ from the object's own.
struct LookVariant {
    std::string name;
    std::vector<ColorSwap> colors;    // matched on red, green and blue; the alpha is kept
    std::vector<PictureSwap> pictures;
    static void describe(Describer<LookVariant>& d);
};

// Alternative looks of an object and everything under it, described as data. apply() changes
// the mesh materials in place once (nothing is done per frame); an emission that is a multiple
// of the swapped colour follows it. Applying another look first undoes the current one.
class Recolour final : public Component {
public:
    static constexpr const char* kKind = "Recolour";
    static void describe(Describer<Recolour>& d);

    std::vector<LookVariant> looks;

    // False (and nothing changed) when there is no look of that name.
    bool apply(std::string_view look);
    // The look applied, or empty for the object's own.
    const std::string& applied() const { return applied_; }

private:
    void swap(const LookVariant& v, bool undo);
    std::string applied_;
};

void registerEffectsKinds();

} // namespace cb
