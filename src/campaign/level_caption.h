#pragma once
// The level's number on the start panel ("LEVEL 7") and, with `withTitle`, its number and title
// in the battle's panel ("LEVEL 7  UK"), so the player always knows which level is played. The
// number is the one the title component read (the level 1 of an unreadable level text); the
// title is copied from the title text once the title component has written it.
// Relies on: a Text on its object and the title text carrying the CityNames (each optional).

#include "platform/core/game.h"
#include "platform/ui/graphics.h"

namespace cb {

class LevelCaption : public Component {
public:
    static constexpr const char* kKind = "LevelCaption";
    static void describe(Describer<LevelCaption>& d);

    Ref<Text> title;         // the level's title text
    bool withTitle = false;  // also show the title after the number

    void update() override;

private:
    int32_t shownLevel_ = 0;
    std::string shownTitle_;
    bool shown_ = false;
};

} // namespace cb
