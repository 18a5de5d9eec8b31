// The scene and template loader on any bytes: the input is written as a scene and as a template
// of an asset folder whose other templates, controllers, pictures and sounds are the shipped
// ones, so a fuzzed scene can copy real templates and a fuzzed template can name them.

#include "fuzz_target.h"

#include "app/game_kinds.h"
#include "platform/core/assets.h"
#include "platform/engine.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path dir;
    Folder() {
        cb::registerEngineKinds();
        cb::registerGameKinds();
        dir = fs::temp_directory_path() / ("cb-fuzz-assets-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "scenes");
        fs::create_directories(dir / "templates");
        const fs::path shipped = CASTLE_ASSET_DIR;
        for (const char* sub : {"animation", "pictures", "sounds"})
            if (fs::exists(shipped / sub)) fs::create_directory_symlink(shipped / sub, dir / sub);
        for (const auto& e : fs::directory_iterator(shipped / "templates"))
            if (e.path().filename() != "fuzz.json") fs::create_symlink(e.path(), dir / "templates" / e.path().filename());
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void write(const fs::path& p, const uint8_t* data, size_t size) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    write(folder.dir / "scenes" / "fuzz.json", data, size);
    write(folder.dir / "templates" / "fuzz.json", data, size);
    cb::Assets assets(folder.dir.string());
    for (const auto& f : assets.checkScene("fuzz")) cb::fuzz::require(!f.message.empty(), "a scene fault says what is wrong");
    std::vector<cb::DataFault> faults;
    const cb::Template* t = assets.templateNamed("fuzz", &faults);
    cb::fuzz::require((t == nullptr) == !faults.empty(), "a template loads, or says why not");
    if (t) cb::fuzz::require(t->root() && t->objectCount() >= 1 && t->objectCount() <= cb::Assets::kMaxObjectsPerFile,
                             "a loaded template has a root and stays within the object budget");
    return 0;
}
