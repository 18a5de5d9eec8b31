#pragma once
// Says on a menu screen where a page is when no program could open its link (a desktop without
// a browser): the device has put the address on the clipboard, and `notice` shows it for
// kSeconds. Reports made before the screen started are not shown again.
// Relies on: `notice`, an object with a Text on itself or a child (scene data, optional).

#include "platform/core/game.h"

#include <string>

namespace cb {

class LinkNotice : public Component {
public:
    static constexpr const char* kKind = "LinkNotice";
    static void describe(Describer<LinkNotice>& d);

    static constexpr double kSeconds = 6.0;
    // What the notice says for a link.
    static std::string wording(const std::string& link);

    Ref<SceneObject> notice;

    void start() override;
    void update() override;

private:
    int seen_ = 0;
    double shownAt_ = 0;
    bool shown_ = false;
};

} // namespace cb
