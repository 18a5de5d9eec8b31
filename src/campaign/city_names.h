#pragma once
// Writes the campaign level's title (a country or city name) into the title text, from the
// stored level ("CurrentLevel"), right after the scene is created. A level text that is not a
// decimal number keeps the starting level 1, "SWEDEN".
// Relies on: `MissionTextName`, the title's text element (optional).

#include "platform/core/game.h"
#include "platform/ui/graphics.h"

namespace cb {

class CityNames : public Component {
public:
    static constexpr const char* kKind = "CityNames";
    static void describe(Describer<CityNames>& d);

    Ref<Text> MissionTextName;

    std::string unlockedLevell;  // the stored level text (run-time)
    int32_t nextLevell = 1;      // its value; stays 1 when the text is not a number (run-time)

    void start() override;
};

} // namespace cb
