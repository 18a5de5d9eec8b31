// The window's part of the command line: its options, and what happens where no window can open.

#include "app/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>

namespace cb {
namespace {

// Runs the command line in-process, with string streams in place of the terminal, so a test can
// check the exit code and the text written to each stream.
struct Outcome {
    int code;
    std::string out, err;
};

Outcome run(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = runCastleBattle(args, out, err);
    return {code, out.str(), err.str()};
}

// Clears a variable for the life of the object.
class Unset {
public:
    explicit Unset(const char* name) : name_(name) {
        // The value is copied before unsetenv, because the pointer from getenv need not stay valid
        // once the environment changes. A variable that is not set leaves old_ empty, which is
        // different from one set to an empty string.
        if (const char* v = std::getenv(name)) old_ = v;
        ::unsetenv(name);
    }
    ~Unset() {
        // A variable that was not set at the start stays unset.
        if (old_) ::setenv(name_, old_->c_str(), 1);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(WindowCommandLine, HelpListsTheWindowOptions) {
    Outcome help = run({"--help"});
    for (const char* option : {"--fullscreen", "--size", "--touch", "--screenshot", "--headless", "--demo"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST(WindowCommandLine, BadWindowOptionsAreNamed) {
    struct Row {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{"--size", "big"}, "--size takes WIDTHxHEIGHT"},
        {{"--size", "1280x"}, "--size takes WIDTHxHEIGHT"},
        {{"--size", "10x10"}, "--size takes WIDTHxHEIGHT"},
        {{"--size"}, "--size needs a value"},
        {{"--screenshot"}, "--screenshot needs a value"},
        {{"--headless", "--screenshot", "a.png"}, "--screenshot needs a window"},
        {{"--dump", "d.jsonl"}, "--dump needs --headless or a --script"},
    };
    // A faulty option ends with code 2, while a missing display below ends with code 1, so a
    // script can tell them apart.
    for (const Row& r : rows) {
        Outcome o = run(r.args);
        EXPECT_EQ(o.code, 2) << r.message;
        EXPECT_NE(o.err.find(r.message), std::string::npos) << o.err;
    }
}

TEST(WindowCommandLine, WithoutADisplayItSaysSoInOneLineAndSuggestsTheHeadlessDemo) {
    // All three go before the run: SDL_VIDEODRIVER could name a driver that needs no display. They
    // come back when the test ends.
    Unset display("DISPLAY"), wayland("WAYLAND_DISPLAY"), driver("SDL_VIDEODRIVER");
    Outcome o = run({"--prefs", ":memory:"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find("no display"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("castle-battle --headless --demo"), std::string::npos) << o.err;
}

} // namespace
} // namespace cb
