/*
 * Holds the menus' page addresses and checks them as configuration. describe() names the four
 * fields and attaches checkLinks(), while of() gives menus read access through a template
 * reference.
 */
#include "frontend/link_settings.h"
#include "platform/core/reflection.h"

#include "platform/core/device.h"

namespace cb {

namespace {
void checkLinks(const LinkSettings& s, const RecordCheck& c) {
    // A link the device would refuse is a fault of the configuration, named where it stands.
    const std::pair<const char*, const std::string*> links[] = {{"storePage", &s.storePage},
                                                                {"developerPage", &s.developerPage},
                                                                {"developerPageQuit", &s.developerPageQuit},
                                                                {"privacyPolicy", &s.privacyPolicy}};
    // linkRefusal() returns an empty string for an acceptable link and otherwise the reason, which
    // is reported under the field's own name. The loop goes on after a fault, so one check can
    // report several links.
    for (auto& [name, link] : links)
        if (std::string why = linkRefusal(*link); !why.empty()) c.fault(name, why);
}
} // namespace

void LinkSettings::describe(Describer<LinkSettings>& d) {
    d.field("storePage", &LinkSettings::storePage, "the game's page in the app store")
        .field("developerPage", &LinkSettings::developerPage, "the maker's page of other games (main menu)")
        .field("developerPageQuit", &LinkSettings::developerPageQuit, "the maker's page of other games (quit screen)")
        .field("privacyPolicy", &LinkSettings::privacyPolicy, "the privacy policy page")
        .check(&checkLinks);
}

const LinkSettings& LinkSettings::of(const TemplateRef& links) {
    // Being static, the empty set outlives the call, so the returned reference stays valid and
    // callers need no null check, only a check for empty strings.
    static const LinkSettings kNone;
    if (!links || !links->root()) return kNone;
    const LinkSettings* s = links->root()->getComponent<LinkSettings>();
    return s ? *s : kNone;
}

} // namespace cb
