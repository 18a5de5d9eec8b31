// The generated assets: the clips and the icon under assets/ are what the generator makes (the
// build runs it into the build tree), and the engine finds every clip with its length.

#include "platform/core/assets.h"
#include "platform/core/reflection.h"
#include "synth.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace cb {
namespace {

std::vector<uint8_t> readFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The samples of a 16-bit mono PCM file written by the generator (44-byte header).
std::vector<int16_t> samples(const std::vector<uint8_t>& wav) {
    std::vector<int16_t> out;
    if (wav.size() < 44 || std::memcmp(wav.data(), "RIFF", 4) != 0) return out;
    for (size_t i = 44; i + 1 < wav.size(); i += 2) out.push_back(static_cast<int16_t>(wav[i] | wav[i + 1] << 8));
    return out;
}

TEST(GeneratedAssets, CommittedClipsAreTheGeneratorsOutput) {
    Assets assets(CASTLE_ASSET_DIR);
    for (const auto& clip : synth::allClips()) {
        auto committed = samples(readFile(std::string(CASTLE_ASSET_DIR) + "/sounds/" + clip.name + ".wav"));
        auto built = samples(readFile(std::string(CASTLE_GENERATED_DIR) + "/sounds/" + clip.name + ".wav"));
        ASSERT_EQ(committed.size(), clip.samples.size()) << clip.name << ": run cmake --build BUILD --target regenerate-assets";
        ASSERT_EQ(built, clip.samples) << clip.name << ": the build's own run of the generator";
        // A maths library that rounds one ulp apart may move a sample by one step.
        int worst = 0;
        for (size_t i = 0; i < committed.size(); ++i) worst = std::max(worst, std::abs(committed[i] - clip.samples[i]));
        EXPECT_LE(worst, 2) << clip.name;

        const SoundClip* c = assets.clip(clip.name);
        ASSERT_TRUE(c) << clip.name;
        EXPECT_NEAR(c->lengthSeconds, static_cast<float>(clip.samples.size()) / synth::kSampleRate, 1e-4f) << clip.name;
    }
}

TEST(GeneratedAssets, EveryClipIsAudibleAndOnlyTheMusicLoops) {
    for (const auto& clip : synth::allClips()) {
        int peak = 0;
        for (int16_t v : clip.samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
        EXPECT_GT(peak, 16000) << clip.name;
        EXPECT_LT(peak, 32767) << clip.name << " never clips";
        EXPECT_EQ(clip.loops, clip.name == "music") << clip.name;
        if (!clip.loops) {
            EXPECT_LT(std::abs(clip.samples.back()), 64) << clip.name << " ends in silence";
        }
    }
}

TEST(GeneratedAssets, TheIconIsASquarePngWithRoundCorners) {
    int w = 0, h = 0, n = 0;
    for (std::string file : {std::string(CASTLE_ASSET_DIR) + "/pictures/icon.png", std::string(CASTLE_GENERATED_DIR) + "/icon.png"}) {
        unsigned char* px = stbi_load(file.c_str(), &w, &h, &n, 4);
        ASSERT_TRUE(px) << file;
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 256);
        EXPECT_EQ(px[3], 0) << "the corner is see-through";
        EXPECT_EQ(px[(128 * 256 + 128) * 4 + 3], 255) << "the middle is not";
        stbi_image_free(px);
    }
}

} // namespace
} // namespace cb
