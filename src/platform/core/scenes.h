#pragma once
// Scene loading: by name or by build index, taking effect at the end of the frame. A load
// replaces every object except those kept across loads; a scene that does not exist or whose
// file is faulty is refused with a log line and the current scene stays as it is.

#include <optional>
#include <string>
#include <vector>

namespace cb {

class Game;

class Scenes {
public:
    explicit Scenes(Game& game) : game_(game) {}

    // Requests a load at the end of the frame; the last request of a frame wins.
    void load(const std::string& name);
    void load(int buildIndex);
    // Loads at once (the first scene of a run, tests). Returns false when refused.
    bool loadNow(const std::string& name);

    const std::string& activeName() const { return activeName_; }
    // Position of the active scene in the build list, -1 when it is not in the list.
    int activeIndex() const { return activeIndex_; }
    const std::vector<std::string>& buildList() const;
    bool pending() const { return pending_.has_value(); }
    // How many loads have taken effect (tests and tools watch it).
    int loadCount() const { return loads_; }

    // The engine's side: applies a requested load.
    void applyPending();

private:
    Game& game_;
    std::optional<std::string> pending_;
    std::string activeName_;
    int activeIndex_ = -1;
    int loads_ = 0;
};

} // namespace cb
