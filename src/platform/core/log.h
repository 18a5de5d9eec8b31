#pragma once
// The log line: the one output channel for messages meant for people (bad content, refused
// operations, room events). Lines are kept so that the headless dump can report "what was logged
// since the last dump", and echoed to a sink (standard error by default).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cb {

class Log {
public:
    using Sink = std::function<void(std::string_view)>;

    Log();

    void line(std::string text);

    // Every line logged since the previous call, oldest first.
    std::vector<std::string> takeRecent();
    const std::vector<std::string>& all() const { return lines_; }

    // Replaces where lines go besides the in-memory record; an empty sink keeps them quiet.
    void setSink(Sink sink) { sink_ = std::move(sink); }

private:
    std::vector<std::string> lines_;
    size_t taken_ = 0;
    Sink sink_;
};

} // namespace cb
