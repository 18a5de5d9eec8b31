// Links opened from the game: what is refused before anything runs, what is handed over, and how
// a failing opener is reported.

#include "desktop/link_opener.h"
#include "platform/core/device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace cb::desktop {
namespace {

// Checks how LinkOpener treats a link from open() to the end of the child it starts. The opener
// takes its log, its spawner and, in the last test, a reporter as callables, so the first two
// tests record the argument lists in a Recorder and start no process. The last test first fakes a
// failed start, then runs real shell children, whose outcome arrives only through repeated reap()
// calls after open() has returned.
struct Recorder {
    std::vector<std::vector<std::string>> spawned;
    std::vector<std::string> log;
    // Both lambdas hold this object's address, so a Recorder must stay where it was built. The two
    // vectors stand before the opener so that they are constructed first and destroyed last.
    LinkOpener opener{[this](std::string l) { log.push_back(std::move(l)); },
                      [this](const std::vector<std::string>& argv, std::string&) -> pid_t {
                          spawned.push_back(argv);
                          // Zero still counts as a start, so open() returns true; the failing
                          // spawner in the last test returns -1.
                          return 0;  // no real child
                      }};
};

TEST(LinkOpener, RefusesOtherSchemesAndShellCharactersWithoutRunningAnything) {
    struct Row {
        const char* link;
        const char* why;
    } rows[] = {
        {"", "nothing to open"},
        {"javascript:alert(1)", "a script, not a page"},
        {"file:///etc/passwd", "a local file"},
        {"ftp://example.org/x", "another network scheme"},
        {"mailto:someone@example.org", "hands over to a mail program"},
        {"data:text/html,hi", "inline content"},
        {"httpx://example.org", "a scheme that only starts like http"},
        {"//example.org", "no scheme at all"},
        {"-h", "an option for the opener"},
        {"https://", "no host"},
        {"https:///path", "no host before the path"},
        {"https://example.org/a;reboot", "command separator"},
        {"https://example.org/a|sh", "pipe"},
        {"https://example.org/`id`", "command substitution"},
        {"https://example.org/$(id)", "command substitution"},
        {"https://example.org/?a=1&b=2", "background operator"},
        {"https://example.org/a b", "space splits words"},
        {"https://example.org/a\nb", "newline"},
        {"https://example.org/\"x\"", "quotes"},
        {"https://example.org/'x'", "quotes"},
        {"https://example.org/<x>", "redirection"},
        {"https://example.org/a\\b", "escape"},
        {"https://example.org/%zz", "a broken escape"},
        {"https://example.org/%4", "a cut escape"},
        {"https://example.org/\xc3\xa9", "bytes outside ASCII"},
    };
    for (const Row& r : rows) {
        Recorder rec;
        EXPECT_FALSE(rec.opener.open(r.link)) << r.why;
        EXPECT_TRUE(rec.spawned.empty()) << r.why;
        // Stops the test here on a mismatch, since the next line indexes log[0].
        ASSERT_EQ(rec.log.size(), 1u) << r.why;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(rec.log[0].rfind("refused to open a link: ", 0), 0u) << rec.log[0];
    }
}

TEST(LinkOpener, HandsAValidLinkOverAsOneArgument) {
    for (const char* link : {"https://example.org/", "http://example.org", "HTTPS://Example.org/store/apps/details?id=org.game.x#top",
                             "https://user@example.org:8443/p/a_b-c~d.e+f,g=h%20i"}) {
        Recorder rec;
        EXPECT_TRUE(rec.opener.open(link)) << link;
        ASSERT_EQ(rec.spawned.size(), 1u);
        EXPECT_EQ(rec.spawned[0], (std::vector<std::string>{LinkOpener::kOpener, link}));
        // The message is evaluated only on failure, so front() is not called on an empty log.
        EXPECT_TRUE(rec.log.empty()) << rec.log.front();
    }
}

TEST(LinkOpener, AnOpenerThatCannotStartOrFailsIsLoggedAndReportedWithItsLink) {
    // All three openers below write to these two lists through references.
    std::vector<std::string> log, notOpened;
    auto logLine = [&log](std::string l) { log.push_back(std::move(l)); };
    auto report = [&notOpened](const std::string& link) { notOpened.push_back(link); };
    LinkOpener missing(logLine, [](const std::vector<std::string>&, std::string& error) -> pid_t {
        error = "No such file or directory";
        return -1;
    }, report);
    EXPECT_FALSE(missing.open("https://example.org"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("could not start xdg-open"), std::string::npos) << log[0];
    EXPECT_EQ(notOpened, std::vector<std::string>{"https://example.org"}) << "no opener: the link is reported";

    // A real child that exits with a failure (an opener with no browser behind it): the opener
    // reaps it without blocking, says so and reports the child's own link.
    log.clear();
    // A line left from the first opener would end the wait below before its first reap().
    notOpened.clear();
    LinkOpener failing(logLine, [](const std::vector<std::string>& argv, std::string& error) {
        // With sh -c, the argument after the script becomes $0, so the link is passed along
        // without affecting the exit status.
        return LinkOpener::spawnDirect({"sh", "-c", "exit 3", argv[1]}, error);
    }, report);
    // True means only that the child was started.
    EXPECT_TRUE(failing.open("https://example.org/a"));
    EXPECT_TRUE(notOpened.empty()) << "nothing is known before the child ends";
    // However slow a loaded machine starts the child, it ends; the bound only stops a hang.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The log line is the signal to stop, so the report checked afterwards must come from the same
    // reap() call.
    while (log.empty() && std::chrono::steady_clock::now() < giveUp) {
        failing.reap();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("exit status 3"), std::string::npos) << log[0];
    EXPECT_EQ(notOpened, std::vector<std::string>{"https://example.org/a"});

    // An opener that succeeds reports nothing.
    notOpened.clear();
    LinkOpener fine(logLine, [](const std::vector<std::string>& argv, std::string& error) {
        return LinkOpener::spawnDirect({"sh", "-c", "exit 0", argv[1]}, error);
    }, report);
    EXPECT_TRUE(fine.open("https://example.org/b"));
    // Success gives no signal to wait for, so the test polls for a fixed time, at most about 30
    // rounds of 10 ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        fine.reap();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(notOpened.empty());
}

} // namespace
} // namespace cb::desktop
