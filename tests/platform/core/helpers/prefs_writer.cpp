// Child program for the crash tests of the preferences store: opens the store at argv[1] and, frame
// after frame, writes a few values drawn from a generator seeded by argv[2], commits, and reports.
// It runs until killed (or for argv[3] frames).
//
// Standard output, one line per event, each sent with a single write(2):
//   writes N <op>...   printed before frame N's commit starts; ops are "c" (clear all),
//                      "i <key> <decimal>", "f <key> <bit pattern, hex>", "s <key> <text>" with keys
//                      and texts in hex, so that any byte survives the trip
//   frame N            printed once frame N's commit has returned
//   log <text>         a line the store logged (a healthy store logs nothing)

#include "platform/core/log.h"
#include "platform/core/prefs.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

void emit(std::string line) {
    line += '\n';
    const char* at = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::exit(3);  // the parent is gone
        at += n;
        left -= static_cast<size_t>(n);
    }
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;  // "-" keeps an empty field visible
}

// Keys overlap between frames and between runs, so values are overwritten and change kind.
const std::vector<std::string> kKeys = {
    "volume", "music", "player.name", "window.width", "window.height", "last-room",
    "a'); DROP TABLE prefs;--", "\" OR 1=1 --", "%_*", "", " ", "Burg 城 🏰", "ключ", "tab\there",
    "line\nbreak", "\xe2\x80\xae right-to-left", "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9",
};

// Pieces of text: quotes, SQL, multi-byte UTF-8, control bytes.
const std::vector<std::string> kPieces = {
    "a", "Z", "0", " ", "'", "\"", "\\", ";", "--", "%", "\n", "\t", "é", "城", "🏰", "\x01", "\x7f",
    "'); DELETE FROM prefs; --",
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: prefs_writer <store path> <seed> [frames]\n");
        return 2;
    }
    const std::string path = argv[1];
    std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
    const long frames = argc > 3 ? std::strtol(argv[3], nullptr, 10) : -1;

    cb::Log log;
    log.setSink([](std::string_view text) { emit("log " + hex(text)); });
    cb::Prefs prefs(path, log);

    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    for (long frame = 1; frames < 0 || frame <= frames; ++frame) {
        std::string line = "writes " + std::to_string(frame);
        if (pick(40) == 0) {
            prefs.clearAll();
            line += " c";
        }
        const size_t count = 1 + pick(5);
        for (size_t w = 0; w < count; ++w) {
            const std::string& key = kKeys[pick(kKeys.size())];
            switch (pick(3)) {
            case 0: {
                const auto v = static_cast<int32_t>(static_cast<uint32_t>(rng()));
                prefs.setInt(key, v);
                line += " i " + hex(key) + " " + std::to_string(v);
                break;
            }
            case 1: {
                // Any bit pattern, NaNs with payloads included.
                const auto bits = static_cast<uint32_t>(rng());
                prefs.setFloat(key, std::bit_cast<float>(bits));
                char buf[16];
                std::snprintf(buf, sizeof buf, "%08x", bits);
                line += " f " + hex(key) + " " + buf;
                break;
            }
            default: {
                // Mostly short; now and then long enough to spill over several database pages.
                std::string text;
                const size_t pieces = pick(20) == 0 ? 2000 + pick(3000) : pick(40);
                for (size_t p = 0; p < pieces; ++p) text += kPieces[pick(kPieces.size())];
                prefs.setString(key, text);
                line += " s " + hex(key) + " " + hex(text);
            }
            }
        }
        emit(line);
        prefs.commit();
        emit("frame " + std::to_string(frame));
    }
    return 0;
}
