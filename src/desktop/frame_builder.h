#pragma once
// Builds a FrameList from a running game: every active mesh renderer as an instance, grouped
// per shape and picture (colour, emission and flags travel per instance, so a thousand figures
// of a few shapes take a few draws), see-through instances sorted back to front per view, the
// cameras' views (into the screen, or into a render target that a raw image shows), the first
// directional light with its shadow cascades (distance and count from the quality settings),
// spot and point lights, particles, and the interface. No GL here.

#include "desktop/frame.h"
#include "desktop/glyph_atlas.h"

#include <memory>
#include <vector>

namespace cb {
class Game;
class MeshRenderer;
class SceneObject;
struct UiElement;
} // namespace cb

namespace cb::desktop {

class FrameBuilder {
public:
    FrameBuilder();
    ~FrameBuilder();
    FrameBuilder(const FrameBuilder&) = delete;
    FrameBuilder& operator=(const FrameBuilder&) = delete;

    // Replaces `out` with the game's frame as it stands now (the game is made current here).
    // `timeSeconds` drives blinking (the text caret).
    void build(Game& game, FrameList& out, double timeSeconds = 0);

    GlyphAtlas& glyphs() { return *glyphs_; }

private:
    struct Group {
        MeshShape shape;
        const Picture* picture;
        uint32_t casters, others;         // instances this frame
        uint32_t nextCaster, nextOther;   // where the next one goes in the frame's list
    };
    // Where a renderer's instance goes this frame: a group (casters first), or none.
    static constexpr uint32_t kSkip = 0xffffffffu, kSeeThrough = 0xfffffffeu;
    struct Placed {
        uint32_t group = kSkip;
        bool caster = false;
    };
    struct SeeThrough {
        MeshShape shape;
        const Picture* picture;
        Vec3 centre;
        MeshInstance instance;
    };

    void buildWorld(Game& game, FrameList& out);
    void buildViews(Game& game, FrameList& out);
    void buildShadows(const Camera& main, const View& view, FrameList& out);
    void buildUi(Game& game, FrameList& out, double timeSeconds);

    std::unique_ptr<GlyphAtlas> glyphs_;
    std::vector<Group> groups_;
    std::vector<MeshRenderer*> renderers_;
    std::vector<Placed> placed_;
    std::vector<SeeThrough> seeThrough_;
    std::vector<ParticleInstance> particles_;
    std::vector<UiElement> elements_;
    std::vector<uint32_t> order_;
    std::vector<float> depths_;
};

} // namespace cb::desktop
