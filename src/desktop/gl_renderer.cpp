/*
 * Draws a prepared frame with OpenGL: submit uploads the frame's instances, instance numbers and
 * particles, renders the shadow layers, then each view into the screen's framebuffer or a named
 * target, then the interface, and copies the result to the window. create and init come first;
 * they load the functions, build the shaders and make the buffers that later calls take for
 * granted. Pictures, targets and uniform locations are cached between frames. The same GL context
 * has to be current for all of this, the destructor included. The finished image stays in the
 * resolve framebuffer, where readPixels finds it.
 */
#include "desktop/gl_renderer.h"

#include "desktop/frame_math.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace cb::desktop {

namespace {

// Steps around round shapes: smooth enough for figures a few metres tall seen across a field,
// and few enough that a thousand of them stay cheap.
constexpr int kRoundSegments = 16;

// Attribute locations shared by the mesh and shadow programs.
// Each instance is nine texels of the instance texture (MeshInstance's layout): the model's
// four columns, the normal matrix's three, the colour, the emission with the flags.
enum : GLuint { kPos = 0, kNormal = 1, kUv = 2, kIndex = 3 };
// A GL_RGBA32F texel is four floats, 16 bytes, so the 144 bytes of an instance make nine texels.
// init uses this to turn the driver's limit on texels into a limit on instances.
constexpr size_t kTexelsPerInstance = sizeof(MeshInstance) / 16;
// Both vertex shaders carry the nine as a literal. A field added to MeshInstance therefore means
// changing their fetch offsets along with this check, or instance 1 would be read from the middle
// of a record.
static_assert(sizeof(MeshInstance) == 9 * 16, "the shaders read an instance as nine texels");

// Reads its instance by hand from the buffer texture: iIndex steps once per instance and names the
// record, so record 2 starts at texel 18. Normals have their own matrix because a model matrix
// with unequal scales would tilt them off the surface; their length is not kept, and the fragment
// shader normalizes them. World position is passed on because lights and shadows are worked out in
// world space. The layout locations have to match kPos to kIndex.
const char* kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in uint iIndex;
uniform samplerBuffer uInstances;
uniform mat4 uViewProjection;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
out vec4 vEmission;
void main() {
    int at = int(iIndex) * 9;
    mat4 model = mat4(texelFetch(uInstances, at), texelFetch(uInstances, at + 1), texelFetch(uInstances, at + 2),
                      texelFetch(uInstances, at + 3));
    vec4 world = model * vec4(aPos, 1.0);
    vWorld = world.xyz;
    vNormal = mat3(texelFetch(uInstances, at + 4).xyz, texelFetch(uInstances, at + 5).xyz, texelFetch(uInstances, at + 6).xyz) * aNormal;
    vUv = aUv;
    vColor = texelFetch(uInstances, at + 7);
    vEmission = texelFetch(uInstances, at + 8);
    gl_Position = uViewProjection * world;
}
)";

// The flags are a small number: 1 is unlit, 2 is lit without shadows, and with 3 unlit wins
// because it returns first. The sun's shadow comes from the first cascade whose split is not
// nearer than the pixel's depth along the view; beyond the last split, or outside the map, the
// pixel counts as lit. A local light falls off as (1 - d²/range²) squared: at half its range that
// is 0.75 squared, about 0.56, and at the range it is 0. The arrays bound the caller to eight
// lights and four cascades.
const char* kMeshFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
in vec4 vEmission;
out vec4 oColor;
uniform sampler2D uPicture;
uniform int uHasPicture;
uniform vec3 uAmbient;
uniform int uSunOn;
uniform vec3 uSunDirection;
uniform vec3 uSunColor;
uniform int uCascades;
uniform mat4 uLightViewProjection[4];
uniform vec4 uSplits;
uniform sampler2DArrayShadow uShadowMap;
uniform float uShadowStrength;
uniform int uSoftShadows;
uniform vec3 uEye;
uniform vec3 uForward;
uniform int uLightCount;
uniform vec4 uLightPosition[8];   // xyz, range
uniform vec4 uLightDirection[8];  // xyz, cosine of the cone's outer edge (-1: a point light)
uniform vec4 uLightColor[8];      // rgb, cosine of the cone's inner edge

float sunShadow(vec3 n) {
    if (uCascades == 0) return 1.0;
    float depth = dot(vWorld - uEye, uForward);
    int c = 0;
    while (c < uCascades && depth > uSplits[c]) c++;
    if (c >= uCascades) return 1.0;
    vec2 size = vec2(textureSize(uShadowMap, 0).xy);
    // Moves the sample point off the surface along its normal, by about a texel of the cascade.
    float texelWorld = 2.0 / (uLightViewProjection[c][0][0] * size.x);
    vec4 p = uLightViewProjection[c] * vec4(vWorld + n * texelWorld * 1.5, 1.0);
    vec3 s = p.xyz / p.w * 0.5 + 0.5;
    if (s.z >= 1.0 || any(lessThan(s.xy, vec2(0.0))) || any(greaterThan(s.xy, vec2(1.0)))) return 1.0;
    float lit = 0.0;
    if (uSoftShadows == 1) {
        for (int y = -1; y <= 1; y++)
            for (int x = -1; x <= 1; x++)
                lit += texture(uShadowMap, vec4(s.xy + vec2(x, y) / size, float(c), s.z - 0.0005));
        lit /= 9.0;
    } else {
        lit = texture(uShadowMap, vec4(s.xy, float(c), s.z - 0.0005));
    }
    // Fades out over the last tenth of the shadow distance instead of ending in a line.
    float last = uSplits[uCascades - 1];
    float fade = clamp((last - depth) / (last * 0.1), 0.0, 1.0);
    return mix(1.0, lit, uShadowStrength * fade);
}

void main() {
    vec4 base = vColor;
    if (uHasPicture == 1) base *= texture(uPicture, vUv);
    float flags = vEmission.w;
    bool unlit = mod(flags, 2.0) >= 0.5;
    bool noShadows = flags >= 1.5;
    if (unlit) {
        oColor = vec4(base.rgb + vEmission.rgb, base.a);
        return;
    }
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 light = uAmbient;
    if (uSunOn == 1) {
        float facing = max(dot(n, -uSunDirection), 0.0);
        float shadow = (noShadows || facing <= 0.0) ? 1.0 : sunShadow(n);
        light += uSunColor * facing * shadow;
    }
    for (int i = 0; i < uLightCount; i++) {
        vec3 toLight = uLightPosition[i].xyz - vWorld;
        float d = length(toLight);
        vec3 l = toLight / max(d, 1e-4);
        float range = uLightPosition[i].w;
        float reach = clamp(1.0 - d * d / (range * range), 0.0, 1.0);
        reach *= reach;
        float outer = uLightDirection[i].w;
        if (outer > -1.0) reach *= smoothstep(outer, uLightColor[i].w, dot(-l, uLightDirection[i].xyz));
        light += uLightColor[i].rgb * max(dot(n, l), 0.0) * reach;
    }
    oColor = vec4(base.rgb * light + vEmission.rgb, base.a);
}
)";

// Fetches just the model matrix, as depth needs neither normals nor colours. Record layout and
// index attribute are those of the mesh shader, so drawBatch works with either program;
// uViewProjection here is the matrix of one cascade.
const char* kShadowVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 3) in uint iIndex;
uniform samplerBuffer uInstances;
uniform mat4 uViewProjection;
void main() {
    int at = int(iIndex) * 9;
    mat4 model = mat4(texelFetch(uInstances, at), texelFetch(uInstances, at + 1), texelFetch(uInstances, at + 2),
                      texelFetch(uInstances, at + 3));
    gl_Position = uViewProjection * (model * vec4(aPos, 1.0));
}
)";

// An empty main is enough: rasterization writes the depth by itself, and the shadow framebuffer
// has no colour attachment to write to.
const char* kShadowFragment = R"(#version 330 core
void main() {}
)";

// Builds a square that faces the camera: the corner, -0.5 to 0.5 on each axis, is spread along the
// camera's right and up vectors and scaled by the size in w. A size of 2 gives a square two units
// wide.
const char* kParticleVertex = R"(#version 330 core
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 iPositionSize;
layout(location = 2) in vec4 iColor;
uniform mat4 uViewProjection;
uniform vec3 uRight;
uniform vec3 uUp;
out vec2 vCorner;
out vec4 vColor;
void main() {
    vec3 world = iPositionSize.xyz + (uRight * aCorner.x + uUp * aCorner.y) * iPositionSize.w;
    vCorner = aCorner;
    vColor = iColor;
    gl_Position = uViewProjection * vec4(world, 1.0);
}
)";

// The doubled distance from the middle is 1 at the middle of an edge and about 1.41 in a corner,
// which turns the square into a disc: full alpha up to 0.55, fading to none at 1. Pixels that
// would add next to nothing are dropped before blending.
const char* kParticleFragment = R"(#version 330 core
in vec2 vCorner;
in vec4 vColor;
out vec4 oColor;
void main() {
    float r = length(vCorner) * 2.0;
    float a = vColor.a * (1.0 - smoothstep(0.55, 1.0, r));
    if (a <= 0.002) discard;
    oColor = vec4(vColor.rgb, a);
}
)";

// Positions are in pixels with y growing upwards from the bottom left. On a screen 800 wide, x = 0
// becomes -1, 400 becomes 0 and 800 becomes 1. Depth is constant, so the order of drawing decides
// what lies on top.
const char* kUiVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// One product serves each kind of draw: the atlas samples as white with coverage in alpha, so text
// takes the vertex colour, while pictures and targets are tinted by it.
const char* kUiFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
out vec4 oColor;
uniform sampler2D uTexture;
void main() { oColor = texture(uTexture, vUv) * vColor; }
)";

} // namespace

// Returns null with the reason in error when init fails. The half-made renderer is then destroyed
// on the way out, so the destructor has to cope with whatever init had not reached.
std::unique_ptr<GlRenderer> GlRenderer::create(std::string& error) {
    std::unique_ptr<GlRenderer> r(new GlRenderer());
    if (!r->init(error)) return nullptr;
    return r;
}

GlRenderer::~GlRenderer() {
    // Without loaded functions there is nothing to call, and nothing to delete either: init
    // creates its first object after load has succeeded.
    if (!gl_.DeleteBuffers) return;
    // GL ignores the name 0 in its delete calls, so objects that were not made, such as the
    // multisampled ones when anti-aliasing is off, need no test of their own.
    for (auto& m : meshes_) {
        gl_.DeleteVertexArrays(1, &m.vao);
        gl_.DeleteBuffers(1, &m.vertices);
        gl_.DeleteBuffers(1, &m.indices);
    }
    GLuint buffers[] = {instanceBuffer_, drawnBuffer_, particleCorners_, particleBuffer_, uiBuffer_};
    gl_.DeleteBuffers(5, buffers);
    GLuint vaos[] = {particleVao_, uiVao_};
    gl_.DeleteVertexArrays(2, vaos);
    // picture returns white_ without storing it in this map, so the white texture is deleted once,
    // in the list further down.
    for (auto& [p, t] : pictures_) gl_.DeleteTextures(1, &t.id);
    for (auto& [n, t] : targets_) {
        gl_.DeleteFramebuffers(1, &t.fbo);
        gl_.DeleteTextures(1, &t.color);
        gl_.DeleteRenderbuffers(1, &t.depth);
    }
    GLuint textures[] = {white_, glyphTexture_, resolveColor_, shadowMap_, instanceTexture_};
    gl_.DeleteTextures(5, textures);
    GLuint fbos[] = {msFbo_, resolveFbo_, shadowFbo_};
    gl_.DeleteFramebuffers(3, fbos);
    GLuint rbs[] = {msColor_, msDepth_, resolveDepth_};
    gl_.DeleteRenderbuffers(3, rbs);
    for (GLuint p : {meshProgram_, shadowProgram_, particleProgram_, uiProgram_}) gl_.DeleteProgram(p);
}

// Compiles and links a program, or returns 0 with the driver's log in error. Whatever was made
// before a failure is deleted here, so a caller has nothing to tidy up; on success the caller owns
// the program.
GLuint GlRenderer::program(const char* vs, const char* fs, std::string& error) {
    auto compile = [&](GLenum kind, const char* src) -> GLuint {
        GLuint s = gl_.CreateShader(kind);
        gl_.ShaderSource(s, 1, &src, nullptr);
        gl_.CompileShader(s);
        GLint ok = 0;
        gl_.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            // GetShaderInfoLog cuts the text to the size given and ends it with a zero. Filling
            // the array first keeps it a valid empty string if the driver writes nothing.
            char log[2048] = {};
            gl_.GetShaderInfoLog(s, sizeof log, nullptr, log);
            error = std::string("a shader did not compile: ") + log;
            gl_.DeleteShader(s);
            return 0;
        }
        return s;
    };
    GLuint v = compile(GL_VERTEX_SHADER, vs);
    if (!v) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs);
    if (!f) {
        gl_.DeleteShader(v);
        return 0;
    }
    GLuint p = gl_.CreateProgram();
    gl_.AttachShader(p, v);
    gl_.AttachShader(p, f);
    gl_.LinkProgram(p);
    // The shaders are still attached, so GL marks them now and frees them together with the
    // program. Deleting them before the link check covers success and failure alike.
    gl_.DeleteShader(v);
    gl_.DeleteShader(f);
    GLint ok = 0;
    gl_.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gl_.GetProgramInfoLog(p, sizeof log, nullptr, log);
        error = std::string("a shader program did not link: ") + log;
        gl_.DeleteProgram(p);
        return 0;
    }
    return p;
}

// Asks the driver once per program and name and remembers the answer, as drawView sets many
// uniforms for each view. A uniform the driver dropped as unused gives -1, which is remembered too
// and which the Uniform calls ignore. Locations hold for one program, hence the outer key.
GLint GlRenderer::uniform(GLuint p, const char* name) {
    auto& forProgram = uniforms_[p];
    auto it = forProgram.find(name);
    if (it != forProgram.end()) return it->second;
    GLint loc = gl_.GetUniformLocation(p, name);
    forProgram.emplace(name, loc);
    return loc;
}

bool GlRenderer::init(std::string& error) {
    if (!gl_.load(error)) return false;
    auto str = [this](GLenum e) {
        const GLubyte* s = gl_.GetString(e);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    description_ = str(GL_RENDERER) + ", OpenGL " + str(GL_VERSION);
    GLint major = 0, minor = 0;
    gl_.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl_.GetIntegerv(GL_MINOR_VERSION, &minor);
    // Folds the version into one number: 3.2 gives 32 and is refused, 3.3 gives 33, 4.1 gives 41.
    // If the driver does not answer the queries, both parts stay 0 and it is refused as well.
    if (major * 10 + minor < 33) {
        error = "OpenGL 3.3 is needed, the driver gives " + str(GL_VERSION);
        return false;
    }
    if (!(meshProgram_ = program(kMeshVertex, kMeshFragment, error))) return false;
    if (!(shadowProgram_ = program(kShadowVertex, kShadowFragment, error))) return false;
    if (!(particleProgram_ = program(kParticleVertex, kParticleFragment, error))) return false;
    if (!(uiProgram_ = program(kUiVertex, kUiFragment, error))) return false;
    gl_.GetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
    // Both extensions share the same enum values. Later code sets anisotropy on a texture only
    // while maxAnisotropy_ is above zero, since the parameter is a GL error on a driver that lacks
    // it.
    if (gl_.hasExtension("GL_EXT_texture_filter_anisotropic") || gl_.hasExtension("GL_ARB_texture_filter_anisotropic"))
        gl_.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAnisotropy_);

    GLint texels = 0;
    gl_.GetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &texels);
    // The division rounds down, so a record that would not fit whole is not counted: 65536 texels,
    // the least OpenGL 3.3 allows, give 7281 instances.
    maxInstances_ = static_cast<size_t>(std::max(texels, 0)) / kTexelsPerInstance;
    gl_.GenBuffers(1, &instanceBuffer_);
    gl_.BindBuffer(GL_TEXTURE_BUFFER, instanceBuffer_);
    // Room for one record gives the buffer storage before the texture is tied to it. The tie is to
    // the buffer object, not to its present storage, so submit can call BufferData with another
    // size and the texture follows.
    gl_.BufferData(GL_TEXTURE_BUFFER, sizeof(MeshInstance), nullptr, GL_STREAM_DRAW);
    gl_.GenTextures(1, &instanceTexture_);
    gl_.BindTexture(GL_TEXTURE_BUFFER, instanceTexture_);
    gl_.TexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, instanceBuffer_);
    gl_.BindTexture(GL_TEXTURE_BUFFER, 0);
    gl_.BindBuffer(GL_TEXTURE_BUFFER, 0);
    gl_.GenBuffers(1, &drawnBuffer_);
    for (int s = 0; s < kMeshShapeCount; ++s) {
        MeshData d = buildMesh(static_cast<MeshShape>(s), kRoundSegments);
        std::vector<float> v;
        // Eight floats per vertex: position, normal and uv side by side, in the order the
        // attribute offsets below expect.
        v.reserve(d.positions.size() * 8);
        for (size_t i = 0; i < d.positions.size(); ++i) {
            v.insert(v.end(), {d.positions[i].x, d.positions[i].y, d.positions[i].z, d.normals[i].x, d.normals[i].y, d.normals[i].z,
                               d.uvs[i].x, d.uvs[i].y});
        }
        Mesh& m = meshes_[s];
        gl_.GenVertexArrays(1, &m.vao);
        // The vertex array records the element buffer and the attribute pointers set while it is
        // bound, so it has to be bound before them. drawBatch then gets the whole shape back with
        // one bind.
        gl_.BindVertexArray(m.vao);
        gl_.GenBuffers(1, &m.vertices);
        gl_.BindBuffer(GL_ARRAY_BUFFER, m.vertices);
        gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
        gl_.GenBuffers(1, &m.indices);
        gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indices);
        gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.indices.size() * sizeof(uint32_t)), d.indices.data(),
                       GL_STATIC_DRAW);
        m.indexCount = static_cast<GLsizei>(d.indices.size());
        // A vertex takes 32 bytes; the normal starts at byte 12 and the uv at byte 24.
        GLsizei stride = 8 * sizeof(float);
        gl_.EnableVertexAttribArray(kPos);
        gl_.VertexAttribPointer(kPos, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        gl_.EnableVertexAttribArray(kNormal);
        gl_.VertexAttribPointer(kNormal, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
        gl_.EnableVertexAttribArray(kUv);
        gl_.VertexAttribPointer(kUv, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
        // The divisor of 1 steps this attribute once per instance instead of once per vertex. Its
        // pointer is not set here, because it differs for each batch and drawBatch supplies it.
        gl_.EnableVertexAttribArray(kIndex);
        gl_.VertexAttribDivisor(kIndex, 1);
    }

    // Particles: one quad of corners, and the particles as instances.
    gl_.GenVertexArrays(1, &particleVao_);
    gl_.BindVertexArray(particleVao_);
    // Bottom left, bottom right, top left, top right: in this order four corners form the two
    // triangles of a strip, with no index buffer.
    const float corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    gl_.GenBuffers(1, &particleCorners_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, particleCorners_);
    gl_.BufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    gl_.EnableVertexAttribArray(0);
    gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl_.GenBuffers(1, &particleBuffer_);
    // As with the mesh index, the pointers for these two attributes are set at drawing time,
    // because each view starts at its own place in the shared particle buffer.
    gl_.EnableVertexAttribArray(1);
    gl_.VertexAttribDivisor(1, 1);
    gl_.EnableVertexAttribArray(2);
    gl_.VertexAttribDivisor(2, 1);

    gl_.GenVertexArrays(1, &uiVao_);
    gl_.BindVertexArray(uiVao_);
    gl_.GenBuffers(1, &uiBuffer_);
    // VertexAttribPointer captures the buffer bound at that moment, so this bind has to come
    // before the pointers, even though the buffer gets its storage later in drawUi.
    gl_.BindBuffer(GL_ARRAY_BUFFER, uiBuffer_);
    gl_.EnableVertexAttribArray(0);
    gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(offsetof(UiVertex, x)));
    gl_.EnableVertexAttribArray(1);
    gl_.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(offsetof(UiVertex, u)));
    gl_.EnableVertexAttribArray(2);
    // GL_TRUE scales each byte to the range 0 to 1, so 255 reaches the shader as 1.0 and a colour
    // fits in four bytes.
    gl_.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex), reinterpret_cast<void*>(offsetof(UiVertex, color)));
    gl_.BindVertexArray(0);

    const uint8_t whitePixel[4] = {255, 255, 255, 255};
    gl_.GenTextures(1, &white_);
    gl_.BindTexture(GL_TEXTURE_2D, white_);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, whitePixel);
    // The default minifying filter expects mipmaps. With a single level the texture would count as
    // incomplete and would not sample as white.
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // The glyph atlas is one channel; swizzled so that sampling gives white with the coverage as
    // alpha, and the interface shader needs no second path for text.
    gl_.GenTextures(1, &glyphTexture_);
    gl_.BindTexture(GL_TEXTURE_2D, glyphTexture_);
    // Reserves storage without contents; drawUi fills it from the glyph atlas.
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, GlyphAtlas::kSize, GlyphAtlas::kSize, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);

    // Sampler units are stored in the program, so setting them once is enough: 0 for pictures and
    // interface textures, 1 for the shadow map, 2 for the instances. The mesh program's three
    // samplers have different types, and GL refuses to draw when samplers of different types share
    // a unit, as they would at their default of 0.
    gl_.UseProgram(meshProgram_);
    gl_.Uniform1i(uniform(meshProgram_, "uPicture"), 0);
    gl_.Uniform1i(uniform(meshProgram_, "uShadowMap"), 1);
    gl_.Uniform1i(uniform(meshProgram_, "uInstances"), 2);
    gl_.UseProgram(shadowProgram_);
    gl_.Uniform1i(uniform(shadowProgram_, "uInstances"), 2);
    gl_.UseProgram(uiProgram_);
    gl_.Uniform1i(uniform(uiProgram_, "uTexture"), 0);
    gl_.UseProgram(0);
    return true;
}

// Gives the screen its framebuffers: a plain one whose texture holds the finished image, and, with
// anti-aliasing, a multisampled one that is drawn into and later resolved to the first. It returns
// early when the size and sample count in use already match.
void GlRenderer::ensureFramebuffers(int width, int height, int samples) {
    // A request for 16 samples on a driver with at most 8 becomes 8. One sample is the same as
    // none and becomes 0, so that samples_ > 0 can mean that the multisampled framebuffer exists.
    samples = std::clamp(samples, 0, maxSamples_);
    if (samples == 1) samples = 0;
    if (width == width_ && height == height_ && samples == samples_) return;
    width_ = width, height_ = height, samples_ = samples;
    GLuint fbos[] = {msFbo_, resolveFbo_};
    gl_.DeleteFramebuffers(2, fbos);
    GLuint rbs[] = {msColor_, msDepth_, resolveDepth_};
    gl_.DeleteRenderbuffers(3, rbs);
    gl_.DeleteTextures(1, &resolveColor_);
    // Clearing the names matters when the new setting has no anti-aliasing: the multisampled ones
    // are not made again below, and a stale name could be deleted a second time after GL has
    // reused it.
    msFbo_ = msColor_ = msDepth_ = resolveFbo_ = resolveColor_ = resolveDepth_ = 0;

    gl_.GenFramebuffers(1, &resolveFbo_);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
    gl_.GenTextures(1, &resolveColor_);
    gl_.BindTexture(GL_TEXTURE_2D, resolveColor_);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolveColor_, 0);
    gl_.GenRenderbuffers(1, &resolveDepth_);
    gl_.BindRenderbuffer(GL_RENDERBUFFER, resolveDepth_);
    // With 0 samples this call is the same as plain renderbuffer storage, so the function table
    // needs no second entry for it.
    gl_.RenderbufferStorageMultisample(GL_RENDERBUFFER, 0, GL_DEPTH_COMPONENT24, width, height);
    gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, resolveDepth_);

    if (samples > 0) {
        gl_.GenFramebuffers(1, &msFbo_);
        gl_.BindFramebuffer(GL_FRAMEBUFFER, msFbo_);
        gl_.GenRenderbuffers(1, &msColor_);
        gl_.BindRenderbuffer(GL_RENDERBUFFER, msColor_);
        gl_.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
        gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColor_);
        gl_.GenRenderbuffers(1, &msDepth_);
        gl_.BindRenderbuffer(GL_RENDERBUFFER, msDepth_);
        gl_.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
        gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msDepth_);
        if (gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            // The driver refused this many samples: draw without anti-aliasing.
            if (log_) log_("anti-aliasing with " + std::to_string(samples) + " samples is not available; drawing without");
            gl_.DeleteFramebuffers(1, &msFbo_);
            GLuint ms[] = {msColor_, msDepth_};
            gl_.DeleteRenderbuffers(2, ms);
            msFbo_ = msColor_ = msDepth_ = 0;
            // samples_ records what exists rather than what was asked for, because submit and
            // framebufferSamples choose the framebuffer by it.
            samples_ = 0;
        }
    }
    gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Asks the driver instead of returning samples_, since a driver may give more samples than
// requested. GL_SAMPLES describes the framebuffer bound for drawing, so the screen's is bound for
// the query and the earlier binding put back. Before the first submit there is none to ask, and
// the answer is 0.
int GlRenderer::framebufferSamples() {
    if (!submitted_) return 0;
    GLint previous = 0, samples = 0;
    gl_.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, samples_ > 0 ? msFbo_ : resolveFbo_);
    gl_.GetIntegerv(GL_SAMPLES, &samples);
    gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    return samples;
}

// Reads the layer count from the texture itself. It can exceed the cascades of the current frame,
// because ensureShadowMap keeps a map with layers to spare; 0 means no map has been made yet.
int GlRenderer::shadowMapLayers() {
    if (!shadowMap_) return 0;
    GLint previous = 0, layers = 0;
    gl_.GetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &previous);
    gl_.BindTexture(GL_TEXTURE_2D_ARRAY, shadowMap_);
    gl_.GetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_DEPTH, &layers);
    gl_.BindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(previous));
    return layers;
}

// At the same resolution the map grows but does not shrink: a frame with two cascades reuses a map
// of four layers. A new resolution remakes it with as many layers as are needed now. The
// framebuffer is left without an attachment, as drawShadows attaches one layer at a time.
void GlRenderer::ensureShadowMap(int resolution, int cascades) {
    if (resolution == shadowResolution_ && cascades <= shadowLayers_) return;
    gl_.DeleteTextures(1, &shadowMap_);
    gl_.DeleteFramebuffers(1, &shadowFbo_);
    shadowResolution_ = resolution;
    shadowLayers_ = cascades;
    gl_.GenTextures(1, &shadowMap_);
    gl_.BindTexture(GL_TEXTURE_2D_ARRAY, shadowMap_);
    gl_.TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_DEPTH_COMPONENT24, resolution, resolution, cascades, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                   nullptr);
    gl_.TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_.TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // In this mode a lookup returns the result of testing the reference against the stored depth,
    // 1 for lit, which is what sampler2DArrayShadow needs. With linear filtering the results of
    // neighbouring texels can be blended, which softens the edge.
    gl_.TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    gl_.TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    gl_.GenFramebuffers(1, &shadowFbo_);
}

// Finds the framebuffer of a named target, or makes it. A name seen for the first time has fbo 0
// and falls through to the creation below, as does a change of size, where the deletes then free
// the old objects. When it makes one it leaves that framebuffer bound, so callers bind what they
// need afterwards.
GlRenderer::Target& GlRenderer::target(const RenderTarget& rt) {
    Target& t = targets_[rt.name];
    if (t.fbo && t.width == rt.width && t.height == rt.height) return t;
    gl_.DeleteFramebuffers(1, &t.fbo);
    gl_.DeleteTextures(1, &t.color);
    gl_.DeleteRenderbuffers(1, &t.depth);
    t.width = rt.width, t.height = rt.height;
    gl_.GenFramebuffers(1, &t.fbo);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    gl_.GenTextures(1, &t.color);
    gl_.BindTexture(GL_TEXTURE_2D, t.color);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    gl_.GenRenderbuffers(1, &t.depth);
    gl_.BindRenderbuffer(GL_RENDERBUFFER, t.depth);
    gl_.RenderbufferStorageMultisample(GL_RENDERBUFFER, 0, GL_DEPTH_COMPONENT24, t.width, t.height);
    gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    return t;
}

// Returns the texture of a picture, loading it at first use. A loaded picture comes back bound to
// the active unit, but white_ is returned unbound, so callers bind the result themselves. The
// cache goes by the address of the Picture: two objects naming the same file get a texture each.
GLuint GlRenderer::picture(const Picture* p, bool repeat) {
    if (!p || p->file.empty()) return white_;
    auto it = pictures_.find(p);
    if (it == pictures_.end()) {
        Texture t;
        int w = 0, h = 0, n = 0;
        // Failures are remembered by file name, so a bad file is neither opened again nor logged
        // again, even through another Picture object. The 4 makes stb_image deliver four channels
        // whatever the file holds, which the size computed below relies on.
        unsigned char* data = badPictures_.count(p->file) ? nullptr : stbi_load(p->file.c_str(), &w, &h, &n, 4);
        if (!data) {
            if (!badPictures_[p->file] && log_) log_("cannot read the picture " + p->file + "; it shows white");
            badPictures_[p->file] = true;
            return white_;
        }
        // Rows go in bottom first, so that v = 0 is the bottom of the picture everywhere.
        std::vector<unsigned char> flipped(size_t(w) * size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            std::memcpy(&flipped[size_t(y) * size_t(w) * 4], data + size_t(h - 1 - y) * size_t(w) * 4, size_t(w) * 4);
        stbi_image_free(data);
        gl_.GenTextures(1, &t.id);
        gl_.BindTexture(GL_TEXTURE_2D, t.id);
        gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
        gl_.GenerateMipmap(GL_TEXTURE_2D);
        // A full chain halves the larger side until it is 1. A side of 256 gives 1 + 8 = 9 levels,
        // and 300 gives 1 + floor(8.23), also 9.
        t.levels = 1 + static_cast<int>(std::floor(std::log2(std::max(w, h))));
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // The base level has to be one that exists, or the texture is incomplete. With 9 levels a
        // limit of 12 is cut to 8, the 1 x 1 image.
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, std::clamp(textureLimit_, 0, t.levels - 1));
        if (maxAnisotropy_ > 0 && anisotropy_ > 0) gl_.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, anisotropy_);
        it = pictures_.emplace(p, t).first;
    }
    gl_.BindTexture(GL_TEXTURE_2D, it->second.id);
    // Wrapping is a property of the texture, not of the draw. The same picture can repeat on a
    // mesh and be clamped in the interface, so the mode is set at each use.
    GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return it->second.id;
}

// Carries changed settings over to pictures that are already loaded; picture applies the stored
// values to those loaded later. When neither value has changed it returns before touching a
// texture.
void GlRenderer::applyTextureSettings(const QualityLevel& q) {
    // The texture limit skips the finest mip levels; anisotropy follows the quality's switch.
    float aniso = 1;
    if (maxAnisotropy_ > 0) {
        // Enable asks for 4 and ForceEnable for 16, each cut to the driver's maximum: with a
        // maximum of 8, ForceEnable gives 8. Other settings leave it at 1, which means no
        // anisotropy.
        if (q.anisotropicFiltering == AnisotropicFiltering::Enable) aniso = std::min(4.0f, maxAnisotropy_);
        if (q.anisotropicFiltering == AnisotropicFiltering::ForceEnable) aniso = std::min(16.0f, maxAnisotropy_);
    }
    int limit = std::max(0, q.textureLimit);
    if (limit == textureLimit_ && aniso == anisotropy_) return;
    textureLimit_ = limit;
    anisotropy_ = aniso;
    for (auto& [p, t] : pictures_) {
        gl_.BindTexture(GL_TEXTURE_2D, t.id);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, std::clamp(limit, 0, t.levels - 1));
        if (maxAnisotropy_ > 0) gl_.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, aniso);
    }
}

// Draws one shape range.count times with a single call. The batch is a run in the list of instance
// numbers, and each number leads the shader to its record, so shadow layers and views can pick the
// same records in different selections without copying them.
void GlRenderer::drawBatch(const MeshBatch& range) {
    const Mesh& m = meshes_[static_cast<int>(range.shape)];
    gl_.BindVertexArray(m.vao);
    gl_.BindBuffer(GL_ARRAY_BUFFER, drawnBuffer_);
    // OpenGL 3.3 has no base instance, so the start of the run is given as a byte offset: first =
    // 10 starts 40 bytes in. The integer form of the call is needed because the shader declares a
    // uint; the other form would convert the numbers to floats. It captures drawnBuffer_, bound
    // just above.
    gl_.VertexAttribIPointer(kIndex, 1, GL_UNSIGNED_INT, sizeof(uint32_t),
                             reinterpret_cast<void*>(size_t(range.first) * sizeof(uint32_t)));
    gl_.DrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(range.count));
    ++drawCalls_;
}

// Fills one layer of the shadow map per cascade with the depth of its casters. It has to run
// before the views, whose shader samples the map, and it leaves its own framebuffer and viewport
// set.
void GlRenderer::drawShadows(const FrameList& f) {
    if (f.shadow.cascades == 0) return;
    ensureShadowMap(f.shadow.resolution, f.shadow.cascades);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    // The default draw buffer names a colour attachment, which this framebuffer does not have;
    // left so, a driver may treat the framebuffer as incomplete.
    gl_.DrawBuffer(GL_NONE);
    gl_.ReadBuffer(GL_NONE);
    gl_.Viewport(0, 0, f.shadow.resolution, f.shadow.resolution);
    gl_.UseProgram(shadowProgram_);
    gl_.Enable(GL_DEPTH_TEST);
    gl_.DepthMask(GL_TRUE);
    gl_.Disable(GL_BLEND);
    gl_.Enable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depths away from the light, more so for surfaces steep to it, so that a
    // surface does not shadow itself through rounding. It works together with the normal offset
    // and the small depth bias in the mesh shader, and is switched off after the loop so that the
    // views' own depths do not shift.
    gl_.PolygonOffset(2.0f, 4.0f);
    for (int c = 0; c < f.shadow.cascades; ++c) {
        // The layer is attached before the clear, since Clear acts on whatever is attached at that
        // moment.
        gl_.FramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, shadowMap_, 0, c);
        gl_.Clear(GL_DEPTH_BUFFER_BIT);
        gl_.UniformMatrix4fv(uniform(shadowProgram_, "uViewProjection"), 1, GL_FALSE, f.shadow.lightViewProjection[c].m);
        for (const MeshBatch& b : f.shadow.casters[c]) drawBatch(b);
    }
    gl_.Disable(GL_POLYGON_OFFSET_FILL);
}

// Draws one camera's picture into the framebuffer that submit has bound. Opaque batches come first
// and write depth; transparent ones and then particles are tested against that depth but do not
// write it. Blending depends on order, and batches are drawn as listed, so the frame has to bring
// the transparent ones in the order they should be layered.
void GlRenderer::drawView(const FrameList& f, const View& v) {
    gl_.Viewport(v.x, v.y, v.width, v.height);
    gl_.Enable(GL_SCISSOR_TEST);
    // Clear ignores the viewport but obeys the scissor box. Without it, a small view in one corner
    // would wipe the whole framebuffer.
    gl_.Scissor(v.x, v.y, v.width, v.height);
    // Clear obeys the depth mask too; with the mask off, the old depths would stay and hide the
    // new view.
    gl_.DepthMask(GL_TRUE);
    if (v.clearColor) {
        gl_.ClearColor(v.clear.r, v.clear.g, v.clear.b, 1);
        gl_.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        // Depth goes even when the colours stay, so a view laid over an earlier one draws on top
        // of it instead of being hidden behind its geometry.
        gl_.Clear(GL_DEPTH_BUFFER_BIT);
    }
    gl_.Disable(GL_SCISSOR_TEST);
    Mat4 vp = multiply(v.projection, v.view);

    gl_.UseProgram(meshProgram_);
    GLuint p = meshProgram_;
    gl_.UniformMatrix4fv(uniform(p, "uViewProjection"), 1, GL_FALSE, vp.m);
    gl_.Uniform3f(uniform(p, "uAmbient"), f.ambient.r, f.ambient.g, f.ambient.b);
    gl_.Uniform1i(uniform(p, "uSunOn"), f.sun.present ? 1 : 0);
    gl_.Uniform3f(uniform(p, "uSunDirection"), f.sun.direction.x, f.sun.direction.y, f.sun.direction.z);
    gl_.Uniform3f(uniform(p, "uSunColor"), f.sun.color.r, f.sun.color.g, f.sun.color.b);
    // With 0 cascades the shader treats the sun as unshadowed before it touches the map, so a view
    // without shadows needs none of the uniforms below.
    int cascades = v.shadows ? f.shadow.cascades : 0;
    gl_.Uniform1i(uniform(p, "uCascades"), cascades);
    if (cascades > 0) {
        // Passes the cascades' matrices as one run of floats, which relies on each Mat4 being
        // sixteen floats with no padding between neighbours.
        gl_.UniformMatrix4fv(uniform(p, "uLightViewProjection"), cascades, GL_FALSE, f.shadow.lightViewProjection[0].m);
        gl_.Uniform4fv(uniform(p, "uSplits"), 1, f.shadow.splitFar);
        gl_.Uniform1f(uniform(p, "uShadowStrength"), f.sun.strength);
        gl_.Uniform1i(uniform(p, "uSoftShadows"), f.sun.shadows == LightShadows::Soft ? 1 : 0);
        gl_.ActiveTexture(GL_TEXTURE1);
        gl_.BindTexture(GL_TEXTURE_2D_ARRAY, shadowMap_);
        // Binding acts on the active unit, and the picture binds that follow expect unit 0. Left
        // on unit 1, they would not reach uPicture.
        gl_.ActiveTexture(GL_TEXTURE0);
    }
    gl_.Uniform3f(uniform(p, "uEye"), v.eye.x, v.eye.y, v.eye.z);
    gl_.Uniform3f(uniform(p, "uForward"), v.forward.x, v.forward.y, v.forward.z);
    float lp[kMaxLocalLights * 4] = {}, ld[kMaxLocalLights * 4] = {}, lc[kMaxLocalLights * 4] = {};
    // Lights beyond kMaxLocalLights are left out by position in the list, so the ones that matter
    // most have to come first. The fourth float of each vec4 carries the range and the two cone
    // cosines.
    int n = static_cast<int>(std::min(f.lights.size(), size_t(kMaxLocalLights)));
    for (int i = 0; i < n; ++i) {
        const LocalLight& l = f.lights[size_t(i)];
        float* a = lp + i * 4;
        float* b = ld + i * 4;
        float* c = lc + i * 4;
        a[0] = l.position.x, a[1] = l.position.y, a[2] = l.position.z, a[3] = l.range;
        b[0] = l.direction.x, b[1] = l.direction.y, b[2] = l.direction.z, b[3] = l.cosOuter;
        c[0] = l.color.r, c[1] = l.color.g, c[2] = l.color.b, c[3] = l.cosInner;
    }
    gl_.Uniform1i(uniform(p, "uLightCount"), n);
    if (n > 0) {
        gl_.Uniform4fv(uniform(p, "uLightPosition"), n, lp);
        gl_.Uniform4fv(uniform(p, "uLightDirection"), n, ld);
        gl_.Uniform4fv(uniform(p, "uLightColor"), n, lc);
    }

    gl_.Enable(GL_DEPTH_TEST);
    gl_.DepthFunc(GL_LESS);
    gl_.Disable(GL_BLEND);
    GLint hasPicture = uniform(p, "uHasPicture");
    for (const MeshBatch& b : v.opaque) {
        gl_.Uniform1i(hasPicture, b.picture ? 1 : 0);
        gl_.BindTexture(GL_TEXTURE_2D, picture(b.picture, true));
        drawBatch(b);
    }
    if (!v.transparent.empty()) {
        gl_.Enable(GL_BLEND);
        // Colours mix by the source's alpha, while alpha itself uses a factor of one. Half-clear
        // glass over an opaque background gives 0.5 + 1 * 0.5 = 1 and stays opaque. With the
        // colour factors it would be 0.5 * 0.5 + 0.5 = 0.75, and a target shown in the interface
        // would let the background through.
        gl_.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // If transparent surfaces wrote depth, one drawn early could hide another behind it that
        // comes later in the list.
        gl_.DepthMask(GL_FALSE);
        for (const MeshBatch& b : v.transparent) {
            gl_.Uniform1i(hasPicture, b.picture ? 1 : 0);
            gl_.BindTexture(GL_TEXTURE_2D, picture(b.picture, true));
            drawBatch(b);
        }
    }
    if (v.particleCount > 0) {
        // Blending and the depth mask are set again because the transparent branch is skipped when
        // its list is empty.
        gl_.Enable(GL_BLEND);
        gl_.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl_.DepthMask(GL_FALSE);
        gl_.UseProgram(particleProgram_);
        gl_.UniformMatrix4fv(uniform(particleProgram_, "uViewProjection"), 1, GL_FALSE, vp.m);
        gl_.Uniform3f(uniform(particleProgram_, "uRight"), v.right.x, v.right.y, v.right.z);
        gl_.Uniform3f(uniform(particleProgram_, "uUp"), v.up.x, v.up.y, v.up.z);
        gl_.BindVertexArray(particleVao_);
        gl_.BindBuffer(GL_ARRAY_BUFFER, particleBuffer_);
        // The views share one particle buffer, so both pointers start at this view's first
        // particle, the colour a fixed number of bytes further on.
        size_t base = size_t(v.particleFirst) * sizeof(ParticleInstance);
        gl_.VertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance), reinterpret_cast<void*>(base));
        gl_.VertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance),
                                reinterpret_cast<void*>(base + offsetof(ParticleInstance, color)));
        gl_.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(v.particleCount));
        ++drawCalls_;
    }
    gl_.DepthMask(GL_TRUE);
}

// Brings the glyph texture up to date, then draws the interface over the finished views in list
// order. The upload stands before the early return, so changes to the atlas are taken up even in a
// frame without interface draws.
void GlRenderer::drawUi(const FrameList& f, GlyphAtlas& glyphs) {
    if (glyphs.generation() != glyphGeneration_) {
        glyphGeneration_ = glyphs.generation();
        gl_.BindTexture(GL_TEXTURE_2D, glyphTexture_);
        // The atlas has one byte per pixel with rows packed tightly. GL's default assumes rows
        // padded to multiples of four bytes, which would skew the image for widths that are not.
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GlyphAtlas::kSize, GlyphAtlas::kSize, GL_RED, GL_UNSIGNED_BYTE, glyphs.pixels().data());
        glyphs.clean();
    } else if (glyphs.dirty()) {
        gl_.BindTexture(GL_TEXTURE_2D, glyphTexture_);
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The bottom row is exclusive: top 10 and bottom 14 upload four rows, read from 10 * kSize
        // bytes into the pixels. Full-width rows keep the source contiguous.
        int top = glyphs.dirtyTop(), rows = glyphs.dirtyBottom() - top;
        gl_.TexSubImage2D(GL_TEXTURE_2D, 0, 0, top, GlyphAtlas::kSize, rows, GL_RED, GL_UNSIGNED_BYTE,
                          glyphs.pixels().data() + size_t(top) * GlyphAtlas::kSize);
        glyphs.clean();
    }
    if (f.uiDraws.empty()) return;
    gl_.Viewport(0, 0, f.screen.width, f.screen.height);
    // With the test off, depth is neither compared nor written, so the views' geometry cannot hide
    // the interface.
    gl_.Disable(GL_DEPTH_TEST);
    gl_.Enable(GL_BLEND);
    gl_.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl_.UseProgram(uiProgram_);
    gl_.Uniform2f(uniform(uiProgram_, "uScreen"), static_cast<float>(f.screen.width), static_cast<float>(f.screen.height));
    gl_.BindVertexArray(uiVao_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, uiBuffer_);
    // The vertices of all draws go up at once, and each draw below picks its run by first and
    // count.
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(f.uiVertices.size() * sizeof(UiVertex)), f.uiVertices.data(), GL_STREAM_DRAW);
    for (const UiDraw& d : f.uiDraws) {
        switch (d.kind) {
        case UiTextureKind::Atlas: gl_.BindTexture(GL_TEXTURE_2D, glyphTexture_); break;
        case UiTextureKind::Picture: gl_.BindTexture(GL_TEXTURE_2D, picture(d.picture, d.repeat)); break;
        case UiTextureKind::Target: {
            // Uses find rather than target, so that drawing does not create anything; submit has
            // made the frame's listed targets by now. A negative index or an unknown name shows
            // white.
            auto it = d.target >= 0 ? targets_.find(f.targets[size_t(d.target)].name) : targets_.end();
            gl_.BindTexture(GL_TEXTURE_2D, it != targets_.end() ? it->second.color : white_);
            break;
        }
        }
        gl_.DrawArrays(GL_TRIANGLES, static_cast<GLint>(d.first), static_cast<GLsizei>(d.count));
        ++drawCalls_;
    }
    gl_.Disable(GL_BLEND);
    gl_.Enable(GL_DEPTH_TEST);
}

// Draws a whole frame and leaves it in the window's framebuffer without swapping buffers, which is
// up to the caller. State such as blending, depth mask and bound framebuffer is set again at each
// stage rather than assumed.
void GlRenderer::submit(const FrameList& f, GlyphAtlas& glyphs) {
    drawCalls_ = 0;
    // A framebuffer needs at least one pixel each way, and a window's size can be zero, for
    // example while minimised.
    int w = std::max(1, f.screen.width), h = std::max(1, f.screen.height);
    ensureFramebuffers(w, h, f.quality.antiAliasing);
    applyTextureSettings(f.quality);
    gl_.Disable(GL_CULL_FACE);  // planes and quads are single sheets seen from either side
    // The world is left-handed: a triangle whose outward side faces the eye winds clockwise on
    // the screen. The lit shader turns the normal of a sheet seen from behind.
    gl_.FrontFace(GL_CW);

    // Instances past what the buffer texture holds read as zeros, which draw nothing.
    size_t instances = f.instances.size();
    if (instances > maxInstances_) {
        // The flag lets this message through once instead of on each frame over the limit.
        if (!warnedInstances_ && log_)
            log_("the frame has " + std::to_string(instances) + " mesh instances, the driver's buffer textures hold " +
                 std::to_string(maxInstances_) + "; the rest are not drawn");
        warnedInstances_ = true;
        instances = maxInstances_;
    }
    // Never empty: a buffer texture over no storage is not complete on every driver.
    gl_.BindBuffer(GL_TEXTURE_BUFFER, instanceBuffer_);
    gl_.BufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(std::max<size_t>(instances, 1) * sizeof(MeshInstance)),
                   instances > 0 ? f.instances.data() : nullptr, GL_STREAM_DRAW);
    gl_.BindBuffer(GL_TEXTURE_BUFFER, 0);
    // Unit 2 is the one both mesh programs were given for uInstances. The binding stays in place
    // for the whole frame, shadows and views alike.
    gl_.ActiveTexture(GL_TEXTURE2);
    gl_.BindTexture(GL_TEXTURE_BUFFER, instanceTexture_);
    gl_.ActiveTexture(GL_TEXTURE0);
    gl_.BindBuffer(GL_ARRAY_BUFFER, drawnBuffer_);
    // BufferData with fresh contents lets the driver hand out new storage while the GPU may still
    // be reading the previous frame's, so the upload need not wait.
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::max<size_t>(f.drawn.size(), 1) * sizeof(uint32_t)),
                   f.drawn.empty() ? nullptr : f.drawn.data(), GL_STREAM_DRAW);
    gl_.BindBuffer(GL_ARRAY_BUFFER, particleBuffer_);
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(f.particles.size() * sizeof(ParticleInstance)), f.particles.data(),
                   GL_STREAM_DRAW);

    drawShadows(f);
    // Without anti-aliasing the views draw straight into the resolve framebuffer, and the first of
    // the two copies at the end falls away.
    GLuint screenFbo = samples_ > 0 ? msFbo_ : resolveFbo_;
    // Until a camera draws, the screen shows black (a scene without cameras shows its interface).
    gl_.BindFramebuffer(GL_FRAMEBUFFER, screenFbo);
    gl_.Viewport(0, 0, w, h);
    gl_.ClearColor(0, 0, 0, 1);
    gl_.DepthMask(GL_TRUE);
    gl_.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const View& v : f.views) {
        // A negative target means the screen. The framebuffer is bound for each view, because the
        // view before may have used another and target can leave a new one bound.
        if (v.target >= 0) {
            Target& t = target(f.targets[size_t(v.target)]);
            gl_.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        } else {
            gl_.BindFramebuffer(GL_FRAMEBUFFER, screenFbo);
        }
        drawView(f, v);
    }
    // Render targets that no raw image shows any more are let go.
    for (auto it = targets_.begin(); it != targets_.end();) {
        bool wanted = std::any_of(f.targets.begin(), f.targets.end(), [&](const RenderTarget& t) { return t.name == it->first; });
        if (wanted) {
            ++it;
            continue;
        }
        gl_.DeleteFramebuffers(1, &it->second.fbo);
        gl_.DeleteTextures(1, &it->second.color);
        gl_.DeleteRenderbuffers(1, &it->second.depth);
        // erase returns the entry after the removed one, which keeps the loop valid; advancing the
        // erased iterator would not be.
        it = targets_.erase(it);
    }
    // A raw image naming a target no camera drew this frame shows it cleared.
    for (const RenderTarget& rt : f.targets) {
        // Also makes targets that no view asked for, so that drawUi finds them by name.
        Target& t = target(rt);
        // Compares names and not indexes, because targets_ goes by name: two list entries with the
        // same name share one texture, and clearing for the second would wipe what a view drew
        // through the first.
        bool drawn = std::any_of(f.views.begin(), f.views.end(), [&](const View& v) { return v.target >= 0 && f.targets[size_t(v.target)].name == rt.name; });
        if (!drawn) {
            gl_.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
            gl_.ClearColor(0, 0, 0, 1);
            gl_.Clear(GL_COLOR_BUFFER_BIT);
        }
    }

    // The loop above may have left a target's framebuffer bound; without this the interface would
    // be drawn into it.
    gl_.BindFramebuffer(GL_FRAMEBUFFER, screenFbo);
    drawUi(f, glyphs);

    if (samples_ > 0) {
        // This copy averages the samples of each pixel. Resolving needs source and destination
        // rectangles of equal size, which holds because both framebuffers were made with the same
        // width and height. It also gives readPixels an image it can read, as ReadPixels does not
        // work on a multisampled framebuffer.
        gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, msFbo_);
        gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
        gl_.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo_);
    // Framebuffer 0 is the window. The image goes there as a copy even without anti-aliasing, so
    // that the resolve framebuffer keeps it after the swap, when the window's own contents may be
    // undefined.
    gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl_.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_.BindVertexArray(0);
    // From here on framebufferSamples and readPixels have framebuffers to look at.
    submitted_ = true;
}

// Copies the last submitted frame, interface included, as RGBA rows from top to bottom. Before the
// first submit it returns false and leaves the arguments as they were. ReadPixels into plain
// memory waits until the GPU has finished drawing, so this is costly within a running frame loop.
bool GlRenderer::readPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
    if (!submitted_) return false;
    width = width_, height = height_;
    std::vector<uint8_t> rows(size_t(width_) * size_t(height_) * 4);
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo_);
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_.ReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    rgba.resize(rows.size());
    const size_t stride = size_t(width_) * 4;
    // GL delivers the bottom row first. With a height of 3, rows 2, 1 and 0 of the source become
    // rows 0, 1 and 2 of the result.
    for (int y = 0; y < height_; ++y) std::memcpy(&rgba[size_t(y) * stride], &rows[size_t(height_ - 1 - y) * stride], stride);
    // The picture is opaque; the alpha written by blending says nothing.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return true;
}

} // namespace cb::desktop
