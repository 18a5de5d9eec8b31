#include "platform/core/log.h"

#include <cstdio>

namespace cb {

Log::Log()
    : sink_([](std::string_view text) {
          std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
      }) {}

void Log::line(std::string text) {
    if (sink_) sink_(text);
    // Keep memory bounded in long runs: drop lines that have already been reported.
    if (lines_.size() > 4096 && taken_ == lines_.size()) {
        lines_.clear();
        taken_ = 0;
    }
    lines_.push_back(std::move(text));
}

std::vector<std::string> Log::takeRecent() {
    std::vector<std::string> out(lines_.begin() + static_cast<std::ptrdiff_t>(taken_), lines_.end());
    taken_ = lines_.size();
    return out;
}

} // namespace cb
