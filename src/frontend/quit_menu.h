#pragma once
// The quit screen (scene "quit"): quit at once, back to the main menu after 0.5 s, and the store
// and other-games pages after a 0.5 s pressed look. The back key does nothing here.
// Relies on: "MenuButton_01" (quit), "_02" (back), "_03" (rate), "_04" (more games) with
// colliders; `links`, the links template.

#include "frontend/menu_screen.h"

namespace cb {

class quitmenu : public MenuScreen {
public:
    static constexpr const char* kKind = "quitmenu";
    static void describe(Describer<quitmenu>& d);

    static constexpr float kWait = 0.5f;
    static constexpr Vec3 kBackPressed{6.8f, 0.001f, 2.2f};
    static constexpr Vec3 kRatePressed{6.4f, 0.001f, 2.0f}, kRateResting{6.0f, 0.001f, 1.8f};
    static constexpr Vec3 kMorePressed{13, 0.001f, 8.6f}, kMoreResting{12, 0.001f, 8.0f};

    TemplateRef links;

    // The link sequences, each with the link to open.
    void rateus(std::string link) { startSequence(linkSequence(std::move(link), kRatePressed, kRateResting)); }
    void moregame(std::string link) { startSequence(linkSequence(std::move(link), kMorePressed, kMoreResting)); }

    void awake() override { menuAwake(); }
    void start() override { menuStart(); }
    void update() override;

private:
    Sequence linkSequence(std::string link, Vec3 pressed, Vec3 resting);
};

} // namespace cb
