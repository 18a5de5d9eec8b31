// castle-assetgen: writes the game's generated assets.
//
//   castle-assetgen sounds DIR   the sound clips as DIR/NAME.wav
//   castle-assetgen icon FILE    the application icon as a 256 x 256 PNG
//
// The files under assets/ come from this program (the regenerate-assets build target runs it
// there); the build also runs it into the build tree, and a test compares the two.

#include "synth.h"

#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

bool writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int usage() {
    std::cerr << "usage: castle-assetgen sounds DIR | castle-assetgen icon FILE\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    std::string what = argv[1];
    std::filesystem::path target = argv[2];
    if (what == "sounds") {
        std::error_code ec;
        std::filesystem::create_directories(target, ec);
        for (const auto& clip : cb::synth::allClips()) {
            auto file = target / (clip.name + ".wav");
            if (!writeFile(file, cb::synth::wavFile(clip.samples))) {
                std::cerr << "castle-assetgen: cannot write " << file << '\n';
                return 1;
            }
        }
        return 0;
    }
    if (what == "icon") {
        constexpr int kSize = 256;
        auto px = cb::synth::iconPixels(kSize);
        if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
        if (!stbi_write_png(target.c_str(), kSize, kSize, 4, px.data(), kSize * 4)) {
            std::cerr << "castle-assetgen: cannot write " << target << '\n';
            return 1;
        }
        return 0;
    }
    return usage();
}
