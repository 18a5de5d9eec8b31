#include "desktop/frame_builder.h"

#include "desktop/frame_math.h"
#include "platform/core/game.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace cb::desktop {

void FrameList::clear() {
    lights.clear();
    instances.clear();
    opaque.clear();
    particles.clear();
    targets.clear();
    views.clear();
    uiVertices.clear();
    uiDraws.clear();
    sun = {};
    shadow.cascades = 0;
    pointerImageShown = false;
}

size_t FrameList::drawCalls() const {
    size_t casterBatches = 0;
    for (auto& b : opaque)
        if (b.casters > 0) ++casterBatches;
    size_t n = casterBatches * static_cast<size_t>(shadow.cascades);
    for (auto& v : views) n += opaque.size() + v.transparent.size() + (v.particleCount > 0 ? 1 : 0);
    return n + uiDraws.size();
}

FrameBuilder::FrameBuilder() : glyphs_(std::make_unique<GlyphAtlas>(Font::interfaceFont())) {}
FrameBuilder::~FrameBuilder() = default;

namespace {

// The object's placement in the world, composed through its parents (so nested non-uniform
// scales shear as they would).
Mat4 objectMatrix(const SceneObject& o, const SceneObject*& cachedParent, Mat4& cachedParentMatrix) {
    Mat4 local = trs(o.localPosition(), o.localRotation(), o.localScale());
    const SceneObject* p = o.parent();
    if (!p) return local;
    if (p != cachedParent) {
        const SceneObject* none = nullptr;
        Mat4 unused;
        cachedParentMatrix = objectMatrix(*p, none, unused);
        cachedParent = p;
    }
    return multiply(cachedParentMatrix, local);
}

void copyColor(float* out, Color c) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

} // namespace

void FrameBuilder::build(Game& game, FrameList& out, double timeSeconds) {
    Game::Scope scope(game);
    out.clear();
    out.screen = game.screen();
    out.quality = QualitySettings::of(game);
    out.ambient = RenderSettings::of(game).ambientLight;

    elements_.clear();
    if (EventSystem* es = EventSystem::of(game)) es->collectElements(elements_);
    // Render targets: cameras whose object a raw image names, at the largest size shown.
    for (const UiElement& e : elements_) {
        auto* raw = e.object->getComponent<RawImage>();
        if (!raw || !raw->isActiveAndEnabled() || raw->texture.empty()) continue;
        SceneObject* camObject = game.world().find(raw->texture);
        Camera* cam = camObject ? camObject->getComponent<Camera>() : nullptr;
        if (!cam || !cam->enabled()) continue;
        int w = std::clamp(static_cast<int>(std::lround(e.rect.width)), 1, 2048);
        int h = std::clamp(static_cast<int>(std::lround(e.rect.height)), 1, 2048);
        auto it = std::find_if(out.targets.begin(), out.targets.end(), [&](const RenderTarget& t) { return t.name == raw->texture; });
        if (it == out.targets.end()) out.targets.push_back({raw->texture, w, h});
        else it->width = std::max(it->width, w), it->height = std::max(it->height, h);
    }

    buildWorld(game, out);
    buildViews(game, out);
    buildUi(game, out, timeSeconds);
}

void FrameBuilder::buildWorld(Game& game, FrameList& out) {
    World& world = game.world();
    for (auto& g : groups_) g.casters = g.others = 0;
    seeThrough_.clear();

    const RenderSettings& render = RenderSettings::of(game);
    const bool swapping = !render.colorSwaps.empty();

    // The renderers in creation order, into a list kept from frame to frame (no allocation once
    // it has grown to the scene's size).
    renderers_.clear();
    world.findObjectsOfType(renderers_);
    // First pass: each opaque renderer's batch, so that the second pass writes every instance
    // straight into its place in the frame's list.
    placed_.resize(renderers_.size());
    Group* last = nullptr;
    for (size_t i = 0; i < renderers_.size(); ++i) {
        const MeshRenderer* r = renderers_[i];
        const Material& mat = r->material;
        Placed& p = placed_[i];
        p.group = kSkip;
        if (mat.color.a < 1) {
            if (mat.color.a > 0) p.group = kSeeThrough;
            continue;
        }
        const Picture* pic = mat.picture.get();
        if (!last || last->shape != r->mesh || last->picture != pic) {
            last = nullptr;
            for (auto& g : groups_)
                if (g.shape == r->mesh && g.picture == pic) last = &g;
            if (!last) last = &groups_.emplace_back(Group{r->mesh, pic, 0, 0, 0, 0});
        }
        p.group = static_cast<uint32_t>(last - groups_.data());
        p.caster = r->castShadows;
        ++(p.caster ? last->casters : last->others);
    }
    uint32_t total = 0;
    for (auto& g : groups_) {
        g.nextCaster = total;
        g.nextOther = total + g.casters;
        uint32_t n = g.casters + g.others;
        if (n > 0) out.opaque.push_back(MeshBatch{g.shape, g.picture, total, n, g.casters});
        total += n;
    }
    out.instances.resize(total);

    // Second pass: placements. An object's matrix serves all its renderers, and a parent's all
    // its children.
    const SceneObject* cachedParent = nullptr;
    Mat4 cachedParentMatrix;
    const SceneObject* cachedObject = nullptr;
    Mat4 cachedObjectMatrix;
    for (size_t i = 0; i < renderers_.size(); ++i) {
        const Placed& p = placed_[i];
        if (p.group == kSkip) continue;
        const MeshRenderer* r = renderers_[i];
        const Material& mat = r->material;
        const SceneObject& o = r->object();
        if (&o != cachedObject) {
            cachedObjectMatrix = objectMatrix(o, cachedParent, cachedParentMatrix);
            cachedObject = &o;
        }
        Mat4 model = multiply(cachedObjectMatrix, trs(r->offset, r->rotation, r->size));
        MeshInstance local;
        MeshInstance& inst = p.group == kSeeThrough ? local
                             : p.caster            ? out.instances[groups_[p.group].nextCaster++]
                                                   : out.instances[groups_[p.group].nextOther++];
        std::copy(std::begin(model.m), std::end(model.m), inst.model);
        normalMatrix(model, inst.normal);
        copyColor(inst.color, swapping ? render.drawnColor(mat.color) : mat.color);
        inst.emission[0] = mat.emission.r * mat.emission.a;
        inst.emission[1] = mat.emission.g * mat.emission.a;
        inst.emission[2] = mat.emission.b * mat.emission.a;
        inst.flags = (mat.unlit ? 1.0f : 0.0f) + (r->receiveShadows ? 0.0f : 2.0f);
        if (p.group == kSeeThrough) seeThrough_.push_back({r->mesh, mat.picture.get(), transformPoint(model, {0, 0, 0}), local});
    }
    // Groups that stayed empty for a frame go, so a scene change does not keep old pictures.
    std::erase_if(groups_, [](const Group& g) { return g.casters == 0 && g.others == 0; });

    for (Light* l : world.findObjectsOfType<Light>()) {
        const SceneObject& o = l->object();
        Color c{l->color.r * l->intensity, l->color.g * l->intensity, l->color.b * l->intensity, 1};
        if (l->type == LightType::Directional) {
            if (out.sun.present) continue;  // the first one lights the scene
            out.sun = {true, o.forward(), c, l->shadows, std::clamp(l->shadowStrength, 0.0f, 1.0f)};
        } else if (out.lights.size() < static_cast<size_t>(kMaxLocalLights)) {
            LocalLight ll{o.position(), o.forward(), c, std::max(l->range, 0.01f)};
            if (l->type == LightType::Spot) {
                float half = std::clamp(l->spotAngle, 1.0f, 179.0f) * 0.5f * kDegToRad;
                ll.cosOuter = std::cos(half);
                ll.cosInner = std::cos(half * 0.8f);
            }
            out.lights.push_back(ll);
        }
    }

    particles_.clear();
    for (ParticleSystem* ps : world.findObjectsOfType<ParticleSystem>())
        for (const Particle& p : ps->particles()) {
            ParticleInstance pi{{p.position.x, p.position.y, p.position.z}, p.size, {}};
            copyColor(pi.color, p.color);
            particles_.push_back(pi);
        }
}

void FrameBuilder::buildViews(Game& game, FrameList& out) {
    std::vector<Camera*> cameras = game.world().findObjectsOfType<Camera>();
    Camera* main = Camera::mainOf(game);
    struct Entry {
        Camera* camera;
        int target;
    };
    std::vector<Entry> entries;
    for (Camera* c : cameras) {
        int target = -1;
        for (size_t i = 0; i < out.targets.size(); ++i)
            if (out.targets[i].name == c->object().name()) target = static_cast<int>(i);
        entries.push_back({c, target});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if ((a.target >= 0) != (b.target >= 0)) return a.target >= 0;
        return a.camera->depth < b.camera->depth;
    });

    for (const Entry& e : entries) {
        const Camera& c = *e.camera;
        View v;
        int tw = e.target >= 0 ? out.targets[size_t(e.target)].width : out.screen.width;
        int th = e.target >= 0 ? out.targets[size_t(e.target)].height : out.screen.height;
        float rx = std::clamp(c.rect.x, 0.0f, 1.0f), ry = std::clamp(c.rect.y, 0.0f, 1.0f);
        float rw = std::clamp(c.rect.width, 0.0f, 1.0f - rx), rh = std::clamp(c.rect.height, 0.0f, 1.0f - ry);
        v.x = static_cast<int>(std::lround(rx * static_cast<float>(tw)));
        v.y = static_cast<int>(std::lround(ry * static_cast<float>(th)));
        v.width = static_cast<int>(std::lround(rw * static_cast<float>(tw)));
        v.height = static_cast<int>(std::lround(rh * static_cast<float>(th)));
        if (v.width <= 0 || v.height <= 0) continue;
        const SceneObject& o = c.object();
        Vec3 eye = o.position();
        Quat q = c.viewRotation();
        v.eye = eye;
        v.right = q * Vec3::right();
        v.up = q * Vec3::up();
        v.forward = q * Vec3::forward();
        v.view = viewFrom(eye, q);
        float aspect = static_cast<float>(v.width) / static_cast<float>(v.height);
        v.projection = c.projection == Projection::Perspective
                           ? perspective(c.fieldOfViewFor(aspect), aspect, c.nearClip, c.farClip)
                           : orthographic(c.orthographicSize * aspect, c.orthographicSize, c.nearClip, c.farClip);
        v.clear = c.backgroundColor;
        v.clearColor = !c.clearDepthOnly;
        v.target = e.target;
        v.shadows = &c == main && e.target < 0;

        // See-through instances, back to front for this eye, in runs of the same shape and picture.
        order_.resize(seeThrough_.size());
        std::iota(order_.begin(), order_.end(), 0u);
        depths_.resize(seeThrough_.size());
        for (size_t i = 0; i < seeThrough_.size(); ++i) depths_[i] = (seeThrough_[i].centre - eye).dot(v.forward);
        std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) { return depths_[a] > depths_[b]; });
        for (uint32_t i : order_) {
            const SeeThrough& s = seeThrough_[i];
            if (v.transparent.empty() || v.transparent.back().shape != s.shape || v.transparent.back().picture != s.picture)
                v.transparent.push_back({s.shape, s.picture, static_cast<uint32_t>(out.instances.size()), 0, 0});
            out.instances.push_back(s.instance);
            ++v.transparent.back().count;
        }

        order_.resize(particles_.size());
        std::iota(order_.begin(), order_.end(), 0u);
        depths_.resize(particles_.size());
        for (size_t i = 0; i < particles_.size(); ++i) {
            const float* p = particles_[i].position;
            depths_[i] = (Vec3{p[0], p[1], p[2]} - eye).dot(v.forward);
        }
        std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) { return depths_[a] > depths_[b]; });
        v.particleFirst = static_cast<uint32_t>(out.particles.size());
        for (uint32_t i : order_) out.particles.push_back(particles_[i]);
        v.particleCount = static_cast<uint32_t>(particles_.size());

        if (v.shadows) buildShadows(c, v, out);
        out.views.push_back(std::move(v));
    }
}

void FrameBuilder::buildShadows(const Camera& cam, const View& view, FrameList& out) {
    const QualityLevel& q = out.quality;
    if (!out.sun.present || out.sun.shadows == LightShadows::None || q.shadowDistance <= 0) return;
    int cascades = q.shadowCascades >= 4 ? 4 : q.shadowCascades >= 2 ? 2 : 1;
    float nearD = std::max(cam.nearClip, 0.01f);
    float farD = std::min(cam.farClip, q.shadowDistance);
    if (farD <= nearD) return;

    Vec3 dir = out.sun.direction.normalized();
    if (dir.sqrLength() < 0.5f) return;
    Vec3 upHint = std::abs(dir.y) > 0.99f ? Vec3::forward() : Vec3::up();
    Quat lightRot = Quat::lookRotation(dir, upHint);
    Mat4 lightAtOrigin = viewFrom({0, 0, 0}, lightRot);
    float aspect = static_cast<float>(view.width) / static_cast<float>(std::max(view.height, 1));
    float tanHalf = std::tan(cam.fieldOfViewFor(aspect) * 0.5f * kDegToRad);
    // Casters up to this far behind a cascade's box (towards the light) still throw into it.
    constexpr float kCasterReach = 60;
    const int res = out.shadow.resolution;

    float start = nearD;
    for (int i = 0; i < cascades; ++i) {
        float f = static_cast<float>(i + 1) / static_cast<float>(cascades);
        float logSplit = nearD * std::pow(farD / nearD, f);
        float uniform = nearD + (farD - nearD) * f;
        float end = i + 1 == cascades ? farD : 0.75f * logSplit + 0.25f * uniform;

        Vec3 corners[8];
        int k = 0;
        for (float d : {start, end}) {
            float hh = cam.projection == Projection::Perspective ? d * tanHalf : cam.orthographicSize;
            float hw = hh * aspect;
            for (float sy : {-1.0f, 1.0f})
                for (float sx : {-1.0f, 1.0f}) corners[k++] = view.eye + view.forward * d + view.right * (hw * sx) + view.up * (hh * sy);
        }

        Vec3 centre;
        float halfW, halfH, depth;
        if (q.shadowProjection == ShadowProjection::StableFit) {
            // A sphere about the slice: its size never changes as the camera turns, and its centre
            // moves in whole texels, so shadow edges stand still.
            Vec3 sum;
            for (auto& c : corners) sum += c;
            centre = sum / 8.0f;
            float radius = 0;
            for (auto& c : corners) radius = std::max(radius, distance(c, centre));
            radius = std::ceil(radius * 16.0f) / 16.0f;
            halfW = halfH = radius;
            depth = radius;
            float texel = 2 * radius / static_cast<float>(res);
            Vec3 ls = transformPoint(lightAtOrigin, centre);
            ls.x = std::floor(ls.x / texel) * texel;
            ls.y = std::floor(ls.y / texel) * texel;
            centre = lightRot * ls;
        } else {
            // The tightest box about the slice in the light's space.
            Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
            for (auto& c : corners) {
                Vec3 p = transformPoint(lightAtOrigin, c);
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
            centre = lightRot * ((lo + hi) * 0.5f);
            halfW = (hi.x - lo.x) * 0.5f;
            halfH = (hi.y - lo.y) * 0.5f;
            depth = (hi.z - lo.z) * 0.5f;
        }
        Vec3 eye = centre - dir * (depth + kCasterReach);
        Mat4 lv = viewFrom(eye, lightRot);
        Mat4 lp = orthographic(halfW, halfH, 0, 2 * depth + kCasterReach);
        out.shadow.lightViewProjection[i] = multiply(lp, lv);
        out.shadow.splitFar[i] = end;
        start = end;
    }
    out.shadow.cascades = cascades;
}

} // namespace cb::desktop
