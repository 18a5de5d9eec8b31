#pragma once
// A line in the unit bar that says how to fill a page of unit buttons while the page is shown
// and holds none (the tank page before any of its units is unlocked), so an empty bar does not
// look broken.
// Relies on: `page`, the page of unit buttons (optional), and a Text on its own object.

#include "platform/core/game.h"

#include <string>

namespace cb {

class UnitPageHint : public Component {
public:
    static constexpr const char* kKind = "UnitPageHint";
    static void describe(Describer<UnitPageHint>& d);

    Ref<SceneObject> page;
    std::string hint;

    void update() override;

private:
    int shown_ = -1;  // -1 not written yet, 0 empty text, 1 the hint
};

} // namespace cb
