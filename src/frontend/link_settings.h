#pragma once
// The outside links of the menus, as configuration: one template file (templates/frontend/links)
// holds this component with the four pages; the main menu and the quit screen name that template.
// Links are opened through the device's link opener, which takes http and https only.

#include "platform/core/game.h"

#include <string>

namespace cb {

class LinkSettings : public Component {
public:
    static constexpr const char* kKind = "LinkSettings";
    static void describe(Describer<LinkSettings>& d);

    std::string storePage;          // the game's page in the app store (rate, default share text)
    std::string developerPage;      // the maker's page of other games (main menu)
    std::string developerPageQuit;  // the same page as the quit screen holds it
    std::string privacyPolicy;      // the privacy policy page

    // The settings of a links template; an empty set when the template is missing or faulty.
    static const LinkSettings& of(const TemplateRef& links);
};

} // namespace cb
