// A fixed-seed mutation run for a fuzz target, for the normal test suite (no libFuzzer needed):
// every seed file runs once as it is, then mutants of the seeds (bytes flipped, inserted, removed,
// repeated, spliced with another seed, JSON punctuation and extreme numbers put in) run until
// --runs inputs have run. The same seed gives the same inputs, so a failure can be reproduced;
// the input that broke the target is written to --crash-file before it runs.
//
//   fuzz_NAME [--runs N] [--seed S] [--max-len BYTES] [--crash-file PATH] FILE-OR-FOLDER...

#include "fuzz_target.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* const kTokens[] = {"{", "}", "[", "]", ",", ":", "\"", "null", "true", "false", "0", "-1", "1e30", "-1e30",
                               "1e-40", "1e999", "2147483648", "-2147483649", "NaN", "\"\"", "{}", "[]", "\\u0000",
                               "\"template\"", "\"children\"", "\"kind\"", "\"name\"", "\"objects\"", "\"steps\"",
                               "int:", "float:", "string:", "..", "/", "*"};

std::string mutate(std::string s, const std::vector<std::string>& seeds, std::mt19937_64& rng, size_t maxLen) {
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        const size_t at = pick(s.size() + 1);
        switch (rng() % 8) {
        case 0:  // flip a bit
            if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << (rng() % 8));
            break;
        case 1:  // a random byte
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(rng()));
            break;
        case 2: {  // remove a run
            if (s.empty()) break;
            const size_t from = pick(s.size());
            s.erase(from, 1 + pick(std::min<size_t>(64, s.size() - from)));
            break;
        }
        case 3: {  // repeat a run
            if (s.empty()) break;
            const size_t from = pick(s.size());
            const std::string run = s.substr(from, 1 + pick(std::min<size_t>(256, s.size() - from)));
            const int times = 1 + static_cast<int>(rng() % 16);
            for (int t = 0; t < times && s.size() < maxLen; ++t) s.insert(at, run);
            break;
        }
        case 4:
        case 5:  // a JSON token or an extreme value
            s.insert(at, kTokens[pick(std::size(kTokens))]);
            break;
        case 6: {  // splice in part of another seed
            const std::string& other = seeds[pick(seeds.size())];
            if (other.empty()) break;
            const size_t from = pick(other.size());
            s.insert(at, other.substr(from, 1 + pick(std::min<size_t>(512, other.size() - from))));
            break;
        }
        default: {  // overwrite a digit run with another number
            if (s.empty()) break;
            size_t d = s.find_first_of("0123456789", pick(s.size()));
            if (d == std::string::npos) break;
            size_t end = s.find_first_not_of("0123456789.eE+-", d);
            s.replace(d, (end == std::string::npos ? s.size() : end) - d, std::to_string(static_cast<int64_t>(rng())));
            break;
        }
        }
    }
    if (s.size() > maxLen) s.resize(maxLen);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    long runs = 1000;
    uint64_t seed = 1;
    size_t maxLen = 1 << 20;
    std::string crashFile = "fuzz-crash.bin";
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--runs") runs = std::stol(next());
        else if (a == "--seed") seed = std::stoull(next());
        else if (a == "--max-len") maxLen = std::stoul(next());
        else if (a == "--crash-file") crashFile = next();
        else inputs.push_back(a);
    }
    std::vector<fs::path> files;
    for (const auto& in : inputs) {
        if (fs::is_directory(in)) {
            for (const auto& e : fs::recursive_directory_iterator(in))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (fs::is_regular_file(in)) {
            files.push_back(in);
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> seeds;
    for (const auto& f : files) seeds.push_back(readAll(f));
    if (seeds.empty()) seeds.push_back("");

    auto runOne = [&](const std::string& input) {
        {
            std::ofstream(crashFile, std::ios::binary | std::ios::trunc).write(input.data(), static_cast<std::streamsize>(input.size()));
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    };
    long done = 0;
    for (const auto& s : seeds) {
        runOne(s);
        ++done;
    }
    std::mt19937_64 rng(seed);
    std::string current = seeds[0];
    while (done < runs) {
        // Mostly mutants of mutants (deeper changes), now and then a fresh start from a seed.
        if (rng() % 4 == 0) current = seeds[static_cast<size_t>(rng() % seeds.size())];
        current = mutate(current, seeds, rng, maxLen);
        runOne(current);
        ++done;
    }
    std::error_code ec;
    fs::remove(crashFile, ec);
    std::cout << "ran " << done << " inputs (" << seeds.size() << " seeds, seed " << seed << ") with no fault\n";
    return 0;
}
