// castle-rooms: the standalone room server.

#include "rooms/directory.h"
#include "rooms/lan_answer.h"
#include "rooms/server.h"

#include <arpa/inet.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The handler does no more than set this flag, a write the language permits inside a signal
// handler. The loop in main reads it between passes, so the whole shutdown runs as ordinary code.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

const char* kUsage =
    "usage: castle-rooms [options]\n"
    "\n"
    "The room service for castle-battle: matches players into rooms and relays their remote calls,\n"
    "state streams and networked objects over UDP.\n"
    "\n"
    "  --bind ADDR        address to listen on (default 0.0.0.0)\n"
    "  --port N           UDP port (default 27961; 0 picks a free one and prints it)\n"
    "  --max-rooms N      rooms open at once (default 2000)\n"
    "  --max-players N    connections at once (default and at most 4000: one ENet host serves\n"
    "                     4095; a value above is refused)\n"
    "  --grace SECONDS    how long a dropped player's seat is kept (default 20)\n"
    "  --max-per-address N  connections one address may hold at once (default 64)\n"
    "  --join-within SECONDS  how long a connection may stay outside any room after its hello\n"
    "                     or its last room (default 120)\n"
    "  --probe-port N     UDP port on which games on the local network find this server\n"
    "                     (default 27962; 0: not found that way; never when bound to loopback)\n"
    "  --stats-every SECONDS  print the counters every SECONDS (default: only when stopping)\n"
    "  --log FILE         append one line per room event to FILE (default: standard output)\n"
    "  --directory redis://HOST:PORT[/DB]\n"
    "                     make this node one of many sharing a Redis directory: rooms, seat\n"
    "                     reservations and private room codes across the nodes\n"
    "  --public-address HOST:PORT  where clients reach this node (needed with --directory;\n"
    "                     port 0: the port it listens on)\n"
    "  --create-local-below F  with --directory: new rooms stay on this node while it holds fewer\n"
    "                     connections than F x --max-players, then go to the least-loaded node\n"
    "                     (0 to 1, default 0.8)\n"
    "  --list             print the nodes and rooms of --directory as JSON lines, and exit\n"
    "  --version          print the version\n"
    "  --help             print this text\n";

// The whole string must be a decimal number within min and max: "80x" stops at the x and is
// refused, as are an empty string, a leading space or plus sign, and a value too big for a long.
// `out` may already hold an out-of-range value when this returns false, so use it only after true.
bool number(const std::string& s, long min, long max, long& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= min && out <= max;
}

// HOST:PORT with a host name or address and a port 0 to 65535.
bool publicAddressValid(const std::string& s) {
    // Split at the last colon. A host with a colon of its own then fails the character check
    // below, so "a:b:80" is refused, and so is an IPv6 literal.
    size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == s.size() || s.size() > cb::rooms::kMaxAddress) return false;
    for (size_t i = 0; i < colon; ++i) {
        char ch = s[i];
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '_')) return false;
    }
    // Parsed only to check its range. 0 passes because main puts the listening port in its place
    // once that is known.
    long port = 0;
    return number(s.substr(colon + 1), 0, 65535, port);
}

// The current time in UTC, to the second. It goes in front of each line written to the log.
std::string stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

} // namespace

// Exit codes: 2 for a command line that cannot be used, 1 when the directory listing, the log file
// or the server's open() fails, 0 otherwise. Options are read in order and the first bad one ends
// the program; a repeated option overwrites its earlier value.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    cb::rooms::ServerConfig config;
    std::string logFile;
    long statsEvery = 0;
    long probePort = cb::rooms::kLanProbePort;
    std::optional<cb::rooms::DirectoryUrl> directoryUrl;
    std::string publicAddress;
    bool list = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // Bound to the option itself, so messages still name it after value() has moved i on to
        // its argument.
        const std::string& a = args[i];
        // Takes the next argument and steps i past it, so the loop does not read the value as an
        // option. When none is left it prints the complaint itself, and callers only return 2.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                std::cerr << "castle-rooms: " << a << " needs a value\n";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        long n = 0;
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--version") {
            std::cout << "castle-rooms " << CASTLE_VERSION << " (protocol " << cb::rooms::kProtocolVersion << ")\n";
            return 0;
        } else if (a == "--bind") {
            if (!value(config.bind)) return 2;
        } else if (a == "--port") {
            if (!value(v)) return 2;
            if (!number(v, 0, 65535, n)) {
                std::cerr << "castle-rooms: --port takes 0 to 65535, got \"" << v << "\"\n";
                return 2;
            }
            config.port = static_cast<uint16_t>(n);
        } else if (a == "--max-rooms") {
            if (!value(v)) return 2;
            if (!number(v, 1, 1000000, n)) {
                std::cerr << "castle-rooms: --max-rooms takes 1 to 1000000, got \"" << v << "\"\n";
                return 2;
            }
            config.maxRooms = static_cast<size_t>(n);
        } else if (a == "--max-players") {
            if (!value(v)) return 2;
            // The bound here is far wider than the real limit on purpose: a well-formed count
            // above kMaxPlayers gets through to the next check, which explains why it cannot be
            // served, while text that is no number is refused here.
            if (!number(v, 1, 1000000000, n)) {
                std::cerr << "castle-rooms: --max-players takes a number of players from 1 to "
                          << cb::rooms::ServerConfig::kMaxPlayers << ", got \"" << v << "\"\n";
                return 2;
            }
            if (static_cast<size_t>(n) > cb::rooms::ServerConfig::kMaxPlayers) {
                std::cerr << "castle-rooms: --max-players " << n << " is more than this server can serve: "
                          << cb::rooms::maxPlayersReason() << "\n";
                return 2;
            }
            config.maxPlayers = static_cast<size_t>(n);
        } else if (a == "--grace") {
            if (!value(v)) return 2;
            if (!number(v, 0, 3600, n)) {
                std::cerr << "castle-rooms: --grace takes 0 to 3600 seconds, got \"" << v << "\"\n";
                return 2;
            }
            config.graceSeconds = static_cast<double>(n);
        } else if (a == "--max-per-address") {
            if (!value(v)) return 2;
            if (!number(v, 1, 4000, n)) {
                std::cerr << "castle-rooms: --max-per-address takes 1 to 4000, got \"" << v << "\"\n";
                return 2;
            }
            config.connectionsPerAddress = static_cast<size_t>(n);
        } else if (a == "--join-within") {
            if (!value(v)) return 2;
            if (!number(v, 1, 86400, n)) {
                std::cerr << "castle-rooms: --join-within takes 1 to 86400 seconds, got \"" << v << "\"\n";
                return 2;
            }
            config.joinSeconds = static_cast<double>(n);
        } else if (a == "--probe-port") {
            if (!value(v)) return 2;
            // Written straight into probePort. A 0 is kept and later means that no answerer is
            // made.
            if (!number(v, 0, 65535, probePort)) {
                std::cerr << "castle-rooms: --probe-port takes 0 to 65535, got \"" << v << "\"\n";
                return 2;
            }
        } else if (a == "--stats-every") {
            if (!value(v)) return 2;
            // The minimum is 1, which leaves 0 in statsEvery to mean that no periodic counters
            // were asked for.
            if (!number(v, 1, 86400, n)) {
                std::cerr << "castle-rooms: --stats-every takes 1 to 86400 seconds, got \"" << v << "\"\n";
                return 2;
            }
            statsEvery = n;
        } else if (a == "--log") {
            if (!value(logFile)) return 2;
        } else if (a == "--directory") {
            if (!value(v)) return 2;
            directoryUrl = cb::rooms::DirectoryUrl::parse(v);
            if (!directoryUrl) {
                std::cerr << "castle-rooms: --directory takes redis://HOST:PORT[/DB], got \"" << v << "\"\n";
                return 2;
            }
        } else if (a == "--public-address") {
            if (!value(publicAddress)) return 2;
            if (!publicAddressValid(publicAddress)) {
                std::cerr << "castle-rooms: --public-address takes HOST:PORT, got \"" << publicAddress << "\"\n";
                return 2;
            }
        } else if (a == "--create-local-below") {
            if (!value(v)) return 2;
            char* end = nullptr;
            double f = std::strtod(v.c_str(), &end);
            // An empty value needs its own test, because strtod reads nothing from it and leaves
            // `end` on the terminator with f at 0. The range is written as a negated "inside" test
            // so that "nan", which strtod accepts, is refused as well: every comparison with it is
            // false.
            if (v.empty() || *end != '\0' || !(f >= 0 && f <= 1)) {
                std::cerr << "castle-rooms: --create-local-below takes 0 to 1, got \"" << v << "\"\n";
                return 2;
            }
            config.createLocalBelow = f;
        } else if (a == "--list") {
            list = true;
        } else {
            std::cerr << "castle-rooms: unknown option \"" << a << "\"\n(castle-rooms --help lists the options)\n";
            return 2;
        }
    }
    // Decided after the whole command line is read, so --list and --directory may come in either
    // order. Listing returns before any server or node is set up, and uses a timeout of 2000 ms
    // rather than a node's default of 500.
    if (list) {
        if (!directoryUrl) {
            std::cerr << "castle-rooms: --list needs --directory redis://HOST:PORT[/DB]\n";
            return 2;
        }
        std::string error;
        if (!cb::rooms::listDirectory(*directoryUrl, 2000, std::cout, error)) {
            std::cerr << "castle-rooms: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (directoryUrl && publicAddress.empty()) {
        std::cerr << "castle-rooms: --directory needs --public-address HOST:PORT (where clients reach this node)\n";
        return 2;
    }
    std::ofstream logOut;
    if (!logFile.empty()) {
        // Appending keeps the lines of earlier runs.
        logOut.open(logFile, std::ios::app);
        if (!logOut) {
            std::cerr << "castle-rooms: cannot open the log file " << logFile << "\n";
            return 1;
        }
    }
    // logOut and this reference are declared before the server because the log callback writes
    // through them; locals are destroyed in reverse order, so they outlive it.
    std::ostream& out = logFile.empty() ? std::cout : logOut;
    // Flushed line by line, so each event can be read as soon as it is logged.
    config.log = [&out](std::string_view line) { out << stamp() << ' ' << line << '\n' << std::flush; };

    std::unique_ptr<cb::rooms::RedisDirectory> directory;
    if (directoryUrl) {
        cb::rooms::DirectoryConfig dc;
        dc.url = *directoryUrl;
        // Built before the server so that config can carry the pointer, but started only after
        // open(), when the port for the public address is known. This unique_ptr stays the owner,
        // and being declared first it outlives the server.
        directory = std::make_unique<cb::rooms::RedisDirectory>(dc);
        config.directory = directory.get();
    }
    cb::rooms::RoomServer server(config);
    if (!server.open()) {
        std::cerr << "castle-rooms: " << server.error() << "\n";
        return 1;
    }
    if (directory) {
        // Port 0 in the public address: the port the system gave.
        if (publicAddress.size() > 2 && publicAddress.compare(publicAddress.size() - 2, 2, ":0") == 0)
            publicAddress = publicAddress.substr(0, publicAddress.size() - 1) + std::to_string(server.port());
        // "host:0" has lost its last character by now and gained the real port, giving for example
        // "host:27961". An address ending in ":10" does not match ":0" and is used as given.
        directory->setPublicAddress(publicAddress);
        directory->start();
        out << stamp() << " castle-rooms node " << directory->nodeId() << " of " << directoryUrl->text() << ", public address "
            << publicAddress << '\n' << std::flush;
    }
    // Installed once the server is open; until then either signal has its default effect and ends
    // the process. Both lead to the same orderly shutdown.
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    out << stamp() << " castle-rooms " << CASTLE_VERSION << " listening on " << config.bind << ":" << server.port() << '\n'
        << std::flush;
    // Games on the local network find the server by a broadcast probe; one bound to loopback
    // serves this machine only, and is found there without one.
    std::unique_ptr<cb::rooms::LanAnswerer> answerer;
    in_addr bound{};
    // An empty bind counts as every address, like 0.0.0.0. inet_pton is then skipped and `bound`
    // stays zero.
    const bool anyAddress = config.bind == "0.0.0.0" || config.bind.empty();
    const bool parsed = anyAddress || inet_pton(AF_INET, config.bind.c_str(), &bound) == 1;
    const bool loopback = parsed && !anyAddress && (ntohl(bound.s_addr) >> 24) == 127;
    if (probePort > 0 && !loopback) {
        // bound.s_addr is passed on unconverted because the answerer wants network order. The port
        // comes from the server, not from config, so it is the real one after --port 0.
        answerer = std::make_unique<cb::rooms::LanAnswerer>(static_cast<uint16_t>(probePort), anyAddress || !parsed ? 0 : bound.s_addr,
                                                            server.port(), "castle-rooms " CASTLE_VERSION);
        std::string error;
        if (answerer->open(error)) {
            out << stamp() << " castle-rooms answers probes on UDP port " << probePort << '\n' << std::flush;
        } else {
            // Failing to bind the probe port is not fatal: players can still connect by address.
            // Dropping the answerer keeps the loop and the closing line from using it.
            out << stamp() << " castle-rooms not found by probes: " << error << '\n' << std::flush;
            answerer.reset();
        }
    }
    std::time_t nextStats = std::time(nullptr) + statsEvery;
    // One thread does it all in turn: server traffic, probes, then counters. A signal is noticed
    // when the current pass ends.
    while (!gStop) {
        server.pump(20);
        // The steady clock is used because the answerer works out its allowance from differences
        // between readings, which a change of the system's wall clock would distort.
        if (answerer)
            answerer->pump(std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
        // The next time is counted from the last due time, not from now, so late passes do not add
        // up: with 60, lines fall due 60, 120 and 180 seconds after the start. Without the test
        // for 0, a line would come out on every pass.
        if (statsEvery > 0 && std::time(nullptr) >= nextStats) {
            nextStats += statsEvery;
            out << stamp() << " castle-rooms counters: " << cb::rooms::statsLine(server.stats()) << '\n' << std::flush;
        }
    }
    if (directory) {
        // Out of the directory at once (nobody is sent here any more), then the players hear why
        // their connections end.
        cb::rooms::DirectoryRequest bye{cb::rooms::DirectoryRequest::Kind::Deregister};
        // Must be queued before stop(), which carries out what is waiting and then ends the
        // thread. The id stays 0, since nobody will read an answer.
        directory->request(std::move(bye));
        directory->stop();
        server.sayGoodbye("the server is shutting down");
        out << stamp() << " castle-rooms left the directory" << '\n' << std::flush;
    }
    // The final counters are printed with or without --stats-every. The line is put together in
    // pieces, with the newline last, so that the probe count appears only if an answerer was
    // running.
    out << stamp() << " castle-rooms stopping: " << cb::rooms::statsLine(server.stats());
    if (answerer) out << ", " << answerer->answered() << " probes answered";
    out << '\n' << std::flush;
    return 0;
}
