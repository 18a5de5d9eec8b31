// The layering of src/, checked on the sources themselves:
//  - a file includes headers of its own library and of the libraries that library links (directly
//    or through them), as CMake's link lines say (include_rules.txt, written at configure time);
//  - the online battle, the campaign and the shared battle library never reach one another;
//  - no two headers include each other, nor does any longer chain of headers come back round;
//  - third-party headers stay inside the libraries that wrap them, and never in an engine header;
//  - the headers every component file includes stay light (no JSON library).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kSrc = std::string(CASTLE_SOURCE_DIR) + "/src/";

struct Library {
    std::string name;
    std::string dir;  // relative to src/, "" for none
    std::vector<std::string> links;
};

struct Include {
    std::string target;  // as written between the quotes or angle brackets
    bool quoted;
    int line;
};

struct SourceFile {
    std::string path;  // relative to src/: "platform/core/scene.h"
    std::vector<Include> includes;
    bool header() const { return path.ends_with(".h"); }
    std::string dir() const { return fs::path(path).parent_path().string(); }
};

std::map<std::string, Library> readRules() {
    std::map<std::string, Library> out;
    std::ifstream in(CASTLE_INCLUDE_RULES);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        Library lib;
        std::string dir;
        if (!(s >> lib.name >> dir)) continue;
        lib.dir = dir.starts_with(kSrc) ? dir.substr(kSrc.size()) : dir;
        for (std::string l; s >> l;) lib.links.push_back(l);
        out[lib.name] = lib;
    }
    return out;
}

std::vector<SourceFile> readSources() {
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<SourceFile> out;
    for (auto& e : fs::recursive_directory_iterator(kSrc)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        SourceFile f;
        f.path = fs::relative(e.path(), kSrc).generic_string();
        std::ifstream in(e.path());
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
            std::smatch m;
            if (std::regex_search(line, m, kInclude)) f.includes.push_back({m[2].str(), m[1].str() == "\"", n});
        }
        out.push_back(std::move(f));
    }
    std::sort(out.begin(), out.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return out;
}

// Every library `name` may use: itself and what its link line reaches.
std::set<std::string> reach(const std::map<std::string, Library>& libs, const std::string& name) {
    std::set<std::string> seen;
    std::function<void(const std::string&)> visit = [&](const std::string& n) {
        if (!seen.insert(n).second) return;
        auto it = libs.find(n);
        if (it != libs.end())
            for (auto& l : it->second.links) visit(l);
    };
    visit(name);
    return seen;
}

const Library* owner(const std::map<std::string, Library>& libs, const std::string& dir) {
    for (auto& [n, l] : libs)
        if (l.dir == dir) return &l;
    return nullptr;
}

class Layering : public ::testing::Test {
protected:
    void SetUp() override {
        libs = readRules();
        ASSERT_FALSE(libs.empty()) << "no rules in " << CASTLE_INCLUDE_RULES;
        files = readSources();
        ASSERT_GT(files.size(), 50u) << "the sources were not found under " << kSrc;
    }
    std::map<std::string, Library> libs;
    std::vector<SourceFile> files;
};

TEST_F(Layering, EverySourceFolderIsOneLibrary) {
    std::vector<std::string> orphans;
    for (auto& f : files)
        if (!owner(libs, f.dir())) orphans.push_back(f.path);
    EXPECT_TRUE(orphans.empty()) << "files in a folder that no library builds: " << ::testing::PrintToString(orphans);
}

// Libraries that must never reach one another, whatever their link lines say.
struct Apart {
    const char* from;
    const char* to;
    const char* why;
};
const std::vector<Apart> kApart = {
    {"online", "campaign", "the two battles share their soldiers through battle/, not through each other"},
    {"campaign", "online", "the campaign runs without the room service and the online battle"},
    {"battle", "campaign", "the shared soldier pieces know neither battle"},
    {"battle", "online", "the shared soldier pieces know neither battle"},
};

// Every quoted include of `files` that its library may not make: one outside what its link line
// reaches, or one into a library the `apart` rows keep it from.
std::vector<std::string> includeFaults(const std::map<std::string, Library>& libs, const std::vector<SourceFile>& files,
                                       const std::vector<Apart>& apart) {
    std::vector<std::string> faults;
    for (auto& f : files) {
        const Library* lib = owner(libs, f.dir());
        if (!lib) continue;
        std::set<std::string> allowed = reach(libs, lib->name);
        for (auto& inc : f.includes) {
            if (!inc.quoted) continue;
            std::string dir = fs::path(inc.target).parent_path().generic_string();
            const Library* target = owner(libs, dir);
            const std::string at = f.path + ":" + std::to_string(inc.line) + ": ";
            if (!target) {
                // Quoted includes name a header of ours by its path from src/ (tools/ is not a library).
                if (!fs::exists(kSrc + inc.target))
                    faults.push_back(at + "\"" + inc.target + "\" is not a header under src/");
                continue;
            }
            if (!allowed.count(target->name))
                faults.push_back(at + lib->name + " includes \"" + inc.target + "\" of " + target->name +
                                 ", which it does not link");
            for (auto& a : apart)
                if (lib->name == a.from && target->name == a.to)
                    faults.push_back(at + lib->name + " includes \"" + inc.target + "\" of " + target->name + " (" +
                                     a.why + ")");
        }
    }
    return faults;
}

TEST_F(Layering, IncludesFollowTheLinkLines) {
    std::vector<std::string> faults = includeFaults(libs, files, kApart);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST_F(Layering, TheTwoBattlesStayApart) {
    for (auto& a : kApart) {
        ASSERT_TRUE(libs.count(a.from)) << a.from << " is not a library";
        ASSERT_TRUE(libs.count(a.to)) << a.to << " is not a library";
        EXPECT_FALSE(reach(libs, a.from).count(a.to)) << a.from << " links " << a.to << ": " << a.why;
    }
}

TEST_F(Layering, AForbiddenIncludeIsAFault) {
    struct Case {
        const char* file;
        const char* include;
        bool onlineLinksCampaign;  // a made-up link line that lets online reach the campaign again
        bool fault;
        const char* why;
    };
    const Case cases[] = {
        {"online/x.cpp", "campaign/y.h", false, true, "online does not link the campaign"},
        {"online/x.cpp", "campaign/y.h", true, true, "even linked, the online battle may not include the campaign"},
        {"online/x.h", "campaign/character.h", true, true, "headers count as much as sources"},
        {"campaign/x.cpp", "online/unit.h", true, true, "nor the campaign the online battle"},
        {"battle/x.cpp", "campaign/y.h", true, true, "the shared pieces know neither battle"},
        {"online/x.cpp", "battle/bow.h", false, false, "both battles use the shared pieces"},
        {"campaign/x.cpp", "battle/bow.h", false, false, "both battles use the shared pieces"},
        {"online/x.cpp", "common/troop.h", false, false, "the roster entry is game-wide"},
    };
    for (const Case& c : cases) {
        std::map<std::string, Library> rules = libs;
        if (c.onlineLinksCampaign) rules["online"].links.push_back("campaign");
        SourceFile f;
        f.path = c.file;
        f.includes.push_back({c.include, true, 1});
        std::vector<std::string> faults = includeFaults(rules, {f}, kApart);
        EXPECT_EQ(!faults.empty(), c.fault) << c.file << " including " << c.include << ": " << c.why << "\n"
                                            << ::testing::PrintToString(faults);
    }
}

TEST_F(Layering, NoHeadersIncludeEachOther) {
    std::map<std::string, std::vector<std::string>> graph;
    for (auto& f : files)
        if (f.header())
            for (auto& inc : f.includes)
                if (inc.quoted && inc.target.ends_with(".h")) graph[f.path].push_back(inc.target);
    // Depth-first search for a way back to a header on the current chain.
    std::map<std::string, int> state;  // 1 on the chain, 2 done
    std::vector<std::string> chain, cycles;
    std::function<void(const std::string&)> visit = [&](const std::string& h) {
        state[h] = 1;
        chain.push_back(h);
        for (auto& next : graph[h]) {
            if (state[next] == 1) {
                auto from = std::find(chain.begin(), chain.end(), next);
                std::string c;
                for (auto it = from; it != chain.end(); ++it) c += *it + " -> ";
                cycles.push_back(c + next);
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        chain.pop_back();
        state[h] = 2;
    };
    for (auto& [h, _] : graph)
        if (state[h] == 0) visit(h);
    EXPECT_TRUE(cycles.empty()) << ::testing::PrintToString(cycles);
}

TEST_F(Layering, ThirdPartyHeadersStayInsideTheirLibraries) {
    struct Rule {
        const char* prefix;              // of the include between angle brackets
        std::vector<std::string> owners; // libraries whose .cpp files may include it
        const char* why;
    };
    const std::vector<Rule> rules = {
        {"btBullet", {"platform_world"}, "physics is the world library's private business"},
        {"bullet/", {"platform_world"}, "physics is the world library's private business"},
        {"Recast", {"platform_world"}, "navigation is the world library's private business"},
        {"Detour", {"platform_world"}, "navigation is the world library's private business"},
        {"sqlite3", {"platform_core"}, "the preferences store hides its database"},
        {"SDL", {"desktop"}, "the window, input and sound backends are the desktop device's"},
        {"GL/", {"desktop"}, "the renderer is the desktop device's"},
        {"enet/", {"rooms", "platform_rooms"}, "the transport stays inside the room service"},
        {"stb_", {"platform_ui", "desktop"}, "the font rasteriser and picture reader stay inside their users"},
    };
    std::vector<std::string> faults;
    for (auto& f : files) {
        const Library* lib = owner(libs, f.dir());
        for (auto& inc : f.includes) {
            if (inc.quoted) continue;
            for (auto& r : rules) {
                if (!inc.target.starts_with(r.prefix)) continue;
                bool ownerLib = lib && std::find(r.owners.begin(), r.owners.end(), lib->name) != r.owners.end();
                // Engine headers are the game's interface: no third-party type shows through them.
                bool engineHeader = f.header() && f.path.starts_with("platform/");
                if (!ownerLib || engineHeader)
                    faults.push_back(f.path + ":" + std::to_string(inc.line) + ": <" + inc.target + "> (" + r.why + ")");
            }
        }
    }
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST_F(Layering, ComponentHeadersStayLight) {
    // What every component's header includes must not pull in the JSON library: it is most of a
    // file's preprocessed text. Readers include reflection.h in their .cpp files instead.
    const char* light[] = {"platform/core/scene.h", "platform/core/describer.h", "platform/core/field_types.h",
                           "platform/core/clock.h", "platform/core/game.h"};
    std::map<std::string, const SourceFile*> byPath;
    for (auto& f : files) byPath[f.path] = &f;
    for (const char* h : light) {
        ASSERT_TRUE(byPath.count(h)) << h;
        std::set<std::string> seen;
        std::vector<std::string> heavy;
        std::function<void(const std::string&)> visit = [&](const std::string& p) {
            if (!seen.insert(p).second || !byPath.count(p)) return;
            for (auto& inc : byPath[p]->includes) {
                if (!inc.quoted && inc.target == "nlohmann/json.hpp") heavy.push_back(p);
                if (inc.quoted) visit(inc.target);
            }
        };
        visit(h);
        EXPECT_TRUE(heavy.empty()) << h << " pulls in the JSON library through " << ::testing::PrintToString(heavy);
    }
}

} // namespace
