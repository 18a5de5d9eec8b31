/*
 * Generates the basic shape meshes, simulates particles, and keeps the quality levels, ambient
 * settings and material looks. Meshes come from rings, discs and faces fed to one builder, which
 * settles each triangle's winding from its vertex normals. A particle system first ages and moves
 * the particles it has, then emits new ones for the time that passed, using its own random state.
 * Quality and render settings are fetched per game, and choosing a quality level copies its values
 * over the ones in force. Looks rewrite the materials in place and are undone by the reverse
 * replacement, so the previous look has to be taken off before the next goes on.
 */
#include "platform/world/effects.h"
#include "platform/core/reflection.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cb {

namespace {
// The array size is written out, so a new shape needs both a line and a larger count here.
constexpr std::array<EnumName<MeshShape>, 7> kMeshShapes{{
    {MeshShape::Box, "Box"},
    {MeshShape::Sphere, "Sphere"},
    {MeshShape::Cylinder, "Cylinder"},
    {MeshShape::Capsule, "Capsule"},
    {MeshShape::Cone, "Cone"},
    {MeshShape::Plane, "Plane"},
    {MeshShape::Quad, "Quad"},
}};
constexpr std::array<EnumName<LightType>, 3> kLightTypes{{
    {LightType::Directional, "Directional"},
    {LightType::Spot, "Spot"},
    {LightType::Point, "Point"},
}};
constexpr std::array<EnumName<LightShadows>, 3> kLightShadows{{
    {LightShadows::None, "None"},
    {LightShadows::Hard, "Hard"},
    {LightShadows::Soft, "Soft"},
}};
constexpr std::array<EnumName<AnisotropicFiltering>, 3> kAnisotropic{{
    {AnisotropicFiltering::Disable, "Disable"},
    {AnisotropicFiltering::Enable, "Enable"},
    {AnisotropicFiltering::ForceEnable, "ForceEnable"},
}};
constexpr std::array<EnumName<ShadowProjection>, 2> kShadowProjections{{
    {ShadowProjection::CloseFit, "CloseFit"},
    {ShadowProjection::StableFit, "StableFit"},
}};
} // namespace

// As with the overloads below, the argument's type picks the table and its value is ignored.
std::span<const EnumName<MeshShape>> enumNames(MeshShape) { return kMeshShapes; }
std::span<const EnumName<LightType>> enumNames(LightType) { return kLightTypes; }
std::span<const EnumName<LightShadows>> enumNames(LightShadows) { return kLightShadows; }
std::span<const EnumName<AnisotropicFiltering>> enumNames(AnisotropicFiltering) { return kAnisotropic; }
std::span<const EnumName<ShadowProjection>> enumNames(ShadowProjection) { return kShadowProjections; }

// ---------------------------------------------------------------------------------------------
// Meshes

namespace {

// Collects a mesh. Positions, normals and uvs grow together, so one index addresses all three, and
// triangles may refer only to vertices already added.
struct Builder {
    MeshData m;
    uint32_t vertex(Vec3 p, Vec3 n, Vec2 uv) {
        m.positions.push_back(p);
        m.normals.push_back(n.normalized());
        m.uvs.push_back(uv);
        return static_cast<uint32_t>(m.positions.size() - 1);
    }
    // Adds a triangle facing the way its vertex normals point; drops slivers of no area.
    void tri(uint32_t a, uint32_t b, uint32_t c) {
        Vec3 pa = m.positions[a], pb = m.positions[b], pc = m.positions[c];
        Vec3 face = (pb - pa).cross(pc - pa);
        // The cross product's length is twice the triangle's area. Where a ring shrinks to a pole,
        // one half of each quad collapses and is dropped here.
        if (face.sqrLength() < 1e-14f) return;
        // The normals decide which side is the front, so callers can list corners in either
        // direction but must supply normals that point outward.
        if (face.dot(m.normals[a] + m.normals[b] + m.normals[c]) < 0) std::swap(b, c);
        m.indices.insert(m.indices.end(), {a, b, c});
    }
    // The corners must follow the edge in order, as the quad is split along a-c.
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {  // a-b-c-d around the edge
        tri(a, b, c);
        tri(a, c, d);
    }
};

// Rings of a surface of revolution about y: each ring is (height, radius, normal y, normal
// radial scale). Adjacent rings are joined; the seam is duplicated for the picture coordinates.
void revolve(Builder& b, const std::vector<std::array<float, 4>>& rings, int segments) {
    std::vector<uint32_t> prev, cur;
    for (size_t r = 0; r < rings.size(); ++r) {
        auto [y, radius, ny, nr] = rings[r];
        cur.clear();
        // One vertex more than there are segments: the last repeats the first one's place with u 1
        // instead of 0. Sharing it would squeeze the whole picture backwards into the final
        // segment.
        for (int s = 0; s <= segments; ++s) {
            float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
            float c = std::cos(a), sn = std::sin(a);
            // v is y + 0.5, which runs from 0 to 1 because the shapes revolved here span -0.5 to
            // 0.5 in height.
            cur.push_back(b.vertex({c * radius, y, sn * radius}, {c * nr, ny, sn * nr},
                                   {static_cast<float>(s) / static_cast<float>(segments), y + 0.5f}));
        }
        if (r > 0)
            for (int s = 0; s < segments; ++s) b.quad(prev[size_t(s)], prev[size_t(s) + 1], cur[size_t(s) + 1], cur[size_t(s)]);
        prev = cur;
    }
}

// A flat disc at height y facing up (+1) or down (-1).
void disc(Builder& b, float y, float radius, float facing, int segments) {
    // The disc has vertices of its own with flat normals, so the rim where it meets a side stays a
    // sharp edge in the shading.
    uint32_t centre = b.vertex({0, y, 0}, {0, facing, 0}, {0.5f, 0.5f});
    std::vector<uint32_t> ring;
    for (int s = 0; s <= segments; ++s) {
        float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
        ring.push_back(b.vertex({std::cos(a) * radius, y, std::sin(a) * radius}, {0, facing, 0},
                                {0.5f + std::cos(a) * 0.5f, 0.5f + std::sin(a) * 0.5f}));
    }
    for (int s = 0; s < segments; ++s) b.tri(centre, ring[size_t(s)], ring[size_t(s) + 1]);
}

// Rings of a half sphere, shifted along y: the lower one from its pole up to the equator, the
// upper one from the equator up to its pole.
void hemisphereRings(std::vector<std::array<float, 4>>& rings, float radius, float shift, bool upper, int steps) {
    for (int i = 0; i <= steps; ++i) {
        // With 2 steps the lower half gives latitudes -90, -45 and 0 degrees, and the upper half
        // 0, 45 and 90. Both run upward, so the two lists can be joined end to end.
        float lat = (static_cast<float>(i) / static_cast<float>(steps) - (upper ? 0.0f : 1.0f)) * kPi * 0.5f;
        rings.push_back({shift + std::sin(lat) * radius, std::cos(lat) * radius, std::sin(lat), std::cos(lat)});
    }
}

} // namespace

MeshData buildMesh(MeshShape shape, int segments) {
    // Fewer than 3 segments would enclose no volume; the upper limit bounds the mesh's size.
    segments = std::clamp(segments, 3, 256);
    Builder b;
    switch (shape) {
    case MeshShape::Box:
        for (int axis = 0; axis < 3; ++axis)
            for (float sign : {-1.0f, 1.0f}) {
                Vec3 n{axis == 0 ? sign : 0, axis == 1 ? sign : 0, axis == 2 ? sign : 0};
                Vec3 t1{axis == 1 ? 1.0f : 0, axis == 2 ? 1.0f : 0, axis == 0 ? 1.0f : 0};
                Vec3 t2 = n.cross(t1);
                // Each face gets four vertices of its own, since a corner shared between faces
                // could hold only one normal. u and v serve both as place on the face and as
                // picture coordinates.
                auto corner = [&](float u, float v) { return b.vertex(n * 0.5f + t1 * (u - 0.5f) + t2 * (v - 0.5f), n, {u, v}); };
                // The order in which arguments are evaluated is not fixed, so vertices may be
                // numbered differently between builds. The shape stays the same, as each index
                // still reaches its own corner.
                b.quad(corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1));
            }
        break;
    case MeshShape::Sphere: {
        std::vector<std::array<float, 4>> rings;
        // A quarter of the segments per half sphere keeps the cells near square: 24 segments give
        // 6 steps of 15 degrees each way.
        int half = std::max(2, segments / 4);
        hemisphereRings(rings, 0.5f, 0, false, half);
        // Both halves contain the equator, and for a sphere the two rings coincide. Keeping both
        // would add a ring of unused vertices.
        rings.pop_back();  // the equator once
        hemisphereRings(rings, 0.5f, 0, true, half);
        revolve(b, rings, segments);
        break;
    }
    case MeshShape::Capsule: {
        std::vector<std::array<float, 4>> rings;
        int half = std::max(2, segments / 4);
        // Radius 0.25 with centres at -0.25 and 0.25 gives a total height of 1, so the capsule
        // fills the unit box in height but is only half as wide.
        hemisphereRings(rings, 0.25f, -0.25f, false, half);
        hemisphereRings(rings, 0.25f, 0.25f, true, half);  // the two equators make the side
        revolve(b, rings, segments);
        break;
    }
    case MeshShape::Cylinder:
        revolve(b, {{-0.5f, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}}, segments);
        disc(b, 0.5f, 0.5f, 1, segments);
        disc(b, -0.5f, 0.5f, -1, segments);
        break;
    case MeshShape::Cone: {
        // Side normals lean up by the slope: radius 0.5 over height 1.
        Vec3 n = Vec3{1, 0.5f, 0}.normalized();
        // The tip gets one vertex per segment because its normal differs around the cone. Each
        // uses the angle am in the middle of its segment, halfway between the normals of the two
        // base corners it joins.
        std::vector<uint32_t> base, tip;
        for (int s = 0; s <= segments; ++s) {
            float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
            float am = 2 * kPi * (static_cast<float>(s) + 0.5f) / static_cast<float>(segments);
            float c = std::cos(a), sn = std::sin(a);
            float u = static_cast<float>(s) / static_cast<float>(segments);
            base.push_back(b.vertex({c * 0.5f, -0.5f, sn * 0.5f}, {c * n.x, n.y, sn * n.x}, {u, 0}));
            tip.push_back(b.vertex({0, 0.5f, 0}, {std::cos(am) * n.x, n.y, std::sin(am) * n.x}, {u, 1}));
        }
        for (int s = 0; s < segments; ++s) b.tri(base[size_t(s)], base[size_t(s) + 1], tip[size_t(s)]);
        disc(b, -0.5f, 0.5f, -1, segments);
        break;
    }
    case MeshShape::Plane:
        // A single face with its front upward; there are no triangles for the underside.
        b.quad(b.vertex({-0.5f, 0, -0.5f}, Vec3::up(), {0, 0}), b.vertex({0.5f, 0, -0.5f}, Vec3::up(), {1, 0}),
               b.vertex({0.5f, 0, 0.5f}, Vec3::up(), {1, 1}), b.vertex({-0.5f, 0, 0.5f}, Vec3::up(), {0, 1}));
        break;
    case MeshShape::Quad: {
        // The front faces -z, towards a viewer who looks along +z.
        Vec3 n{0, 0, -1};
        b.quad(b.vertex({-0.5f, -0.5f, 0}, n, {0, 0}), b.vertex({0.5f, -0.5f, 0}, n, {1, 0}),
               b.vertex({0.5f, 0.5f, 0}, n, {1, 1}), b.vertex({-0.5f, 0.5f, 0}, n, {0, 1}));
        break;
    }
    }
    // A member of a local object is not moved by a plain return, so without std::move all the
    // vertex arrays would be copied.
    return std::move(b.m);
}

void Material::describe(Describer<Material>& d) {
    d.field("color", &Material::color, "colour with alpha; alpha below 1 is see-through")
        .field("picture", &Material::picture, "picture laid over the shape, or null")
        .field("emission", &Material::emission, "light given off")
        .field("unlit", &Material::unlit, "ignores lights");
}

void MeshRenderer::describe(Describer<MeshRenderer>& d) {
    d.field("mesh", &MeshRenderer::mesh, "Box, Sphere, Cylinder, Capsule, Cone, Plane or Quad")
        .field("size", &MeshRenderer::size, "extent in the object's units")
        .field("offset", &MeshRenderer::offset, "shape centre in the object's space")
        .field("rotation", &MeshRenderer::rotation, "shape turn in the object's space")
        .field("material", &MeshRenderer::material, "colour, picture, emission, unlit")
        .field("castShadows", &MeshRenderer::castShadows, "throws a shadow")
        .field("receiveShadows", &MeshRenderer::receiveShadows, "shows shadows on itself");
}

// Encloses the eight transformed corners of the shape's box. The order matters: size first, then
// the shape's own turn and offset, then the object's transform.
Bounds MeshRenderer::worldBounds() const {
    Bounds b;
    for (int i = 0; i < 8; ++i) {
        // The three bits of i choose the sides: 5 is binary 101, which means +x, -y, +z.
        const Vec3 corner{(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f};
        const Vec3 p = object().transformPoint(offset + rotation * Vec3{corner.x * size.x, corner.y * size.y, corner.z * size.z});
        // The first corner starts both ends, as otherwise the default bounds would be counted in.
        if (i == 0) b.min = b.max = p;
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
    }
    return b;
}

void Light::describe(Describer<Light>& d) {
    d.field("type", &Light::type, "Directional, Spot or Point")
        .field("color", &Light::color, "light colour")
        .field("intensity", &Light::intensity, "brightness multiplier")
        .field("range", &Light::range, "reach of spot and point lights, metres")
        .field("spotAngle", &Light::spotAngle, "full cone angle of a spot light, degrees")
        .field("shadows", &Light::shadows, "None, Hard or Soft")
        .field("shadowStrength", &Light::shadowStrength, "0 no shadow to 1 full shadow");
}

// ---------------------------------------------------------------------------------------------
// Particles

void ParticleSystem::describe(Describer<ParticleSystem>& d) {
    d.field("playOnAwake", &ParticleSystem::playOnAwake, "starts when made")
        .field("looping", &ParticleSystem::looping, "starts a new cycle after each duration")
        .field("duration", &ParticleSystem::duration, "seconds of emission per cycle")
        .field("startLifetime", &ParticleSystem::startLifetime, "seconds a particle lives")
        .field("startSpeed", &ParticleSystem::startSpeed, "metres per second at birth")
        .field("startSize", &ParticleSystem::startSize, "metres")
        .field("startColor", &ParticleSystem::startColor, "colour at birth")
        .field("endColor", &ParticleSystem::endColor, "colour at death")
        .field("rate", &ParticleSystem::rate, "particles per second while emitting")
        .field("burstCount", &ParticleSystem::burstCount, "particles at the start of each cycle")
        .field("maxParticles", &ParticleSystem::maxParticles, "most particles alive at once")
        .field("gravityModifier", &ParticleSystem::gravityModifier, "times gravity")
        .field("coneAngle", &ParticleSystem::coneAngle, "half-angle of the emission cone, degrees")
        .field("shapeRadius", &ParticleSystem::shapeRadius, "particles start within this distance, metres")
        .operation("play", &ParticleSystem::play);
}

float ParticleSystem::random01() {
    // splitmix64: small, fast, and its own per system so particles never shift the game's draws.
    uint64_t z = (seed_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // The top 24 bits fit a float exactly, so the result runs from 0 up to 16777215 / 16777216 and
    // cannot round up to 1.
    return static_cast<float>(z >> 40) / static_cast<float>(1ull << 24);
}

void ParticleSystem::awake() {
    // Takes one draw from the game's generator per system. It has to come before play(), whose
    // burst already uses the seed.
    if (Game* g = world().game()) seed_ = g->random().next();
    if (playOnAwake) play();
}

void ParticleSystem::play() {
    // Calling this during emission changes nothing. Once emission has ended a new cycle starts,
    // and particles still in flight stay.
    if (playing_ && emitting_) return;
    playing_ = true;
    emitting_ = true;
    time_ = 0;
    emitDebt_ = 0;
    emit(burstCount);
}

// Without clearing, the particles already out live on, and simulate() still moves them until they
// die.
void ParticleSystem::stop(bool clearParticles) {
    playing_ = false;
    emitting_ = false;
    if (clearParticles) particles_.clear();
}

void ParticleSystem::emit(int count) {
    const SceneObject& o = object();
    Vec3 origin = o.position();
    Quat q = o.rotation();
    // 0 sends all particles straight ahead. 180 covers the whole sphere, as cosA then ranges from
    // 1 to -1.
    float cone = std::clamp(coneAngle, 0.0f, 180.0f) * kDegToRad;
    // Births beyond maxParticles are dropped, not put off until there is room. A negative limit
    // counts as 0.
    for (int i = 0; i < count && particles_.size() < static_cast<size_t>(std::max(0, maxParticles)); ++i) {
        // A direction within the cone about forward, spread evenly over the cap's area.
        float cosA = 1 - random01() * (1 - std::cos(cone));
        float sinA = std::sqrt(std::max(0.0f, 1 - cosA * cosA));
        float turn = 2 * kPi * random01();
        Vec3 dir = q * Vec3{std::cos(turn) * sinA, std::sin(turn) * sinA, cosA};
        Vec3 start = origin;
        if (shapeRadius > 0) {
            // Braces evaluate left to right, so the three draws keep a fixed order and equal seeds
            // give equal particles.
            Vec3 offset{random01() * 2 - 1, random01() * 2 - 1, random01() * 2 - 1};
            // The distance is drawn evenly from 0 to shapeRadius, which makes births denser
            // towards the centre.
            start += offset.normalized() * (shapeRadius * random01());
        }
        // Start and velocity are in world space, so particles do not follow the object after
        // birth. The minimum lifetime keeps age / lifetime finite.
        particles_.push_back({start, dir * startSpeed, 0, std::max(1e-3f, startLifetime), startSize, startColor});
    }
}

void ParticleSystem::update() { simulate(game().clock().deltaTime()); }

void ParticleSystem::simulate(float seconds) {
    // Written as a negation so that NaN is turned away together with zero and negative times.
    if (!(seconds > 0)) return;
    Vec3 g = Vec3{0, -9.81f, 0} * gravityModifier;
    // Survivors move down over the dead in one pass and keep their order. keep is at most i, so no
    // particle is overwritten before it is read.
    size_t keep = 0;
    for (size_t i = 0; i < particles_.size(); ++i) {
        Particle p = particles_[i];
        p.age += seconds;
        if (p.age >= p.lifetime) continue;
        // Velocity changes before position, so the new speed already counts in this step; swapping
        // the two lines would alter the paths.
        p.velocity += g * seconds;
        p.position += p.velocity * seconds;
        float t = p.age / p.lifetime;
        // Worked out afresh from the system's current colours, so changing startColor or endColor
        // also affects particles in flight.
        p.color = {startColor.r + (endColor.r - startColor.r) * t, startColor.g + (endColor.g - startColor.g) * t,
                   startColor.b + (endColor.b - startColor.b) * t, startColor.a + (endColor.a - startColor.a) * t};
        particles_[keep++] = p;
    }
    particles_.resize(keep);
    // Emission follows the movement, so new particles appear at their birthplace with age 0 and
    // first move in the next step.
    if (emitting_) {
        float cycle = std::max(duration, 1e-3f);
        float left = seconds;
        // Emission runs cycle by cycle so that a long frame still starts each cycle's burst.
        while (left > 0 && emitting_) {
            float span = std::min(left, cycle - time_);
            // The fraction of a particle is carried over: at rate 10 and steps of 0.25 seconds the
            // debt is 2.5, which emits 2 and keeps 0.5, and the next step reaches 3.0 and emits 3.
            emitDebt_ += std::max(0.0f, rate) * span;
            int n = static_cast<int>(emitDebt_);
            emitDebt_ -= static_cast<float>(n);
            emit(n);
            time_ += span;
            left -= span;
            // The small tolerance absorbs rounding in the summed time, which could otherwise leave
            // a sliver of a cycle to run before the next burst.
            if (time_ >= cycle - 1e-6f) {
                if (looping) {
                    time_ = 0;
                    emit(burstCount);
                } else {
                    // Ends the loop too, leaving the rest of the frame without emission. playing_
                    // stays set until the last particle has died.
                    emitting_ = false;
                }
            }
        }
    }
    if (playing_ && !emitting_ && particles_.empty()) playing_ = false;
}

// ---------------------------------------------------------------------------------------------
// Quality and ambient light

void QualityLevel::describe(Describer<QualityLevel>& d) {
    d.field("name", &QualityLevel::name)
        .field("antiAliasing", &QualityLevel::antiAliasing, "multisamples: 0, 2, 4 or 8")
        .field("vSyncCount", &QualityLevel::vSyncCount, "0 off, 1 every refresh, 2 every second")
        .field("textureLimit", &QualityLevel::textureLimit, "0 full pictures, 1 half, 2 quarter")
        .field("blendWeights", &QualityLevel::blendWeights, "bones per vertex: 1, 2 or 4")
        .field("anisotropicFiltering", &QualityLevel::anisotropicFiltering, "Disable, Enable or ForceEnable")
        .field("shadowDistance", &QualityLevel::shadowDistance, "metres from the camera")
        .field("shadowCascades", &QualityLevel::shadowCascades, "1, 2 or 4")
        .field("shadowProjection", &QualityLevel::shadowProjection, "CloseFit or StableFit")
        .field("shadowResolution", &QualityLevel::shadowResolution, "pixels per side of each shadow cascade")
        .field("particleBudget", &QualityLevel::particleBudget, "particles drawn at most in a frame")
        .field("drawDistance", &QualityLevel::drawDistance, "metres a screen camera draws at most; 0: its far clip");
}

std::vector<QualityLevel> QualitySettings::defaultLevels() {
    using A = AnisotropicFiltering;
    using P = ShadowProjection;
    // Values go by position, so they must follow the order of QualityLevel's fields. Swapping two
    // fields of the same type there would shift these numbers without an error.
    return {
        {"Fastest", 0, 0, 1, 1, A::Disable, 15, 1, P::CloseFit, 512, 150, 90},
        {"Fast", 0, 0, 0, 2, A::Disable, 20, 1, P::CloseFit, 1024, 500, 140},
        {"Simple", 0, 1, 0, 2, A::Enable, 20, 1, P::StableFit, 1024, 2000, 220},
        {"Good", 0, 1, 0, 2, A::Enable, 40, 2, P::StableFit, 2048, 20000, 0},
        {"Beautiful", 2, 1, 0, 4, A::Enable, 70, 2, P::StableFit, 2048, 20000, 0},
        {"Fantastic", 4, 1, 0, 4, A::ForceEnable, 150, 4, P::StableFit, 4096, 20000, 0},
    };
}

// Copies the starting level's values in, so the settings in force match `level` from the
// beginning.
QualitySettings::QualitySettings() { setLevel(level); }

void QualitySettings::describe(Describer<QualitySettings>& d) {
    d.field("level", &QualitySettings::level, "index into levels")
        .field("name", &QualityLevel::name, "name of the level in force")
        .field("antiAliasing", &QualityLevel::antiAliasing)
        .field("vSyncCount", &QualityLevel::vSyncCount)
        .field("textureLimit", &QualityLevel::textureLimit)
        .field("blendWeights", &QualityLevel::blendWeights)
        .field("anisotropicFiltering", &QualityLevel::anisotropicFiltering)
        .field("shadowDistance", &QualityLevel::shadowDistance)
        .field("shadowCascades", &QualityLevel::shadowCascades)
        .field("shadowProjection", &QualityLevel::shadowProjection)
        .field("shadowResolution", &QualityLevel::shadowResolution)
        .field("particleBudget", &QualityLevel::particleBudget)
        .field("drawDistance", &QualityLevel::drawDistance);
}

// Out-of-range indexes go to the nearest level: with six levels, 9 becomes 5 and -1 becomes 0. An
// empty list changes nothing.
void QualitySettings::setLevel(int32_t index) {
    if (levels.empty()) return;
    level = std::clamp(index, 0, static_cast<int32_t>(levels.size()) - 1);
    // Copies the level's values into the inherited fields, overwriting changes made to them
    // directly. Editing an entry of `levels` takes effect at the next call.
    static_cast<QualityLevel&>(*this) = levels[size_t(level)];
}

std::vector<std::string> QualitySettings::names() const {
    std::vector<std::string> out;
    for (auto& l : levels) out.push_back(l.name);
    return out;
}

QualitySettings& QualitySettings::of(Game& game) { return game.classWide().get<QualitySettings>(); }
QualitySettings& QualitySettings::current() { return of(Game::current()); }

void ColorSwap::describe(Describer<ColorSwap>& d) {
    d.field("from", &ColorSwap::from, "the material colour replaced").field("to", &ColorSwap::to, "the colour drawn instead");
}

void RenderSettings::describe(Describer<RenderSettings>& d) {
    d.field("ambientLight", &RenderSettings::ambientLight, "light that reaches everything")
        .field("colorSwaps", &RenderSettings::colorSwaps, "material colours drawn as others");
}

// The first matching swap wins and its result is not looked up again, so with A to B and B to C, A
// is drawn as B. Alpha plays no part in the match and is kept.
Color RenderSettings::drawnColor(Color c) const {
    // Below one step of an 8-bit channel (1 / 255 is about 0.0039), so neighbouring shades stay
    // distinct while rounding is forgiven.
    constexpr float kTolerance = 0.002f;
    for (const ColorSwap& s : colorSwaps)
        if (std::abs(c.r - s.from.r) <= kTolerance && std::abs(c.g - s.from.g) <= kTolerance && std::abs(c.b - s.from.b) <= kTolerance)
            return Color{s.to.r, s.to.g, s.to.b, c.a};
    return c;
}

void PictureSwap::describe(Describer<PictureSwap>& d) {
    d.field("from", &PictureSwap::from, "the material picture replaced").field("to", &PictureSwap::to, "the picture shown instead");
}

void LookVariant::describe(Describer<LookVariant>& d) {
    d.field("name", &LookVariant::name, "the look's name, as the game asks for it")
        .field("colors", &LookVariant::colors, "material colours replaced")
        .field("pictures", &LookVariant::pictures, "material pictures replaced");
}

void Recolour::describe(Describer<Recolour>& d) {
    d.field("looks", &Recolour::looks, "the object's alternative looks");
}

namespace {
// Compares without alpha, so a see-through material matches its opaque colour.
bool sameRgb(Color a, Color b, float tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
} // namespace

// Replaces a look's colours and pictures on the meshes found from this object, or puts them back
// with `undo`. Undo recognises materials by their `to` values, so these need to be distinct within
// a look to lead back to the right originals.
void Recolour::swap(const LookVariant& v, bool undo) {
    constexpr float kTolerance = 0.002f;
    std::vector<MeshRenderer*> meshes;
    object().getComponentsInChildren(meshes, true);
    for (MeshRenderer* m : meshes) {
        Material& mat = m->material;
        for (const ColorSwap& s : v.colors) {
            const Color from = undo ? s.to : s.from, to = undo ? s.from : s.to;
            if (!sameRgb(mat.color, from, kTolerance)) continue;
            const float sum = from.r + from.g + from.b;
            // A glow in the material's own hue follows the new colour at the same strength. Colour
            // (0.8, 0.4, 0.2) with emission (0.4, 0.2, 0.1) has k 0.5, so a change to (0.2, 0.6,
            // 1) makes the emission (0.1, 0.3, 0.5). Other emissions stay as they are, and black
            // is skipped because k would divide by zero.
            if (mat.emission.a > 0 && sum > 0) {
                const float k = (mat.emission.r + mat.emission.g + mat.emission.b) / sum;
                if (sameRgb(mat.emission, Color{from.r * k, from.g * k, from.b * k}, 0.01f))
                    mat.emission = Color{to.r * k, to.g * k, to.b * k, mat.emission.a};
            }
            mat.color = Color{to.r, to.g, to.b, mat.color.a};
            // Stops at the first match, or a later entry could replace the new colour again.
            break;
        }
        for (const PictureSwap& s : v.pictures) {
            const PictureRef& from = undo ? s.to : s.from;
            // A material without a picture is left without one.
            if (mat.picture && mat.picture == from) {
                mat.picture = undo ? s.from : s.to;
                break;
            }
        }
    }
}

// Switches to the named look; an empty name goes back to the original materials. Returns whether
// that look is now in force.
bool Recolour::apply(std::string_view look) {
    if (look == applied_) return true;
    const LookVariant* next = nullptr;
    for (const LookVariant& v : looks)
        if (v.name == look) next = &v;
    // An unknown name is refused before anything is touched, so the current look stays on.
    if (!next && !look.empty()) return false;
    // The old look comes off first because the next one's `from` values are matched against the
    // original materials, not against another look's.
    for (const LookVariant& v : looks)
        if (v.name == applied_) swap(v, true);
    if (next) swap(*next, false);
    applied_ = std::string(look);
    return true;
}

RenderSettings& RenderSettings::of(Game& game) { return game.classWide().get<RenderSettings>(); }
RenderSettings& RenderSettings::current() { return of(Game::current()); }

void registerEffectsKinds() {
    kindOf<MeshRenderer>();
    kindOf<Light>();
    kindOf<ParticleSystem>();
    kindOf<Recolour>();
}

} // namespace cb
