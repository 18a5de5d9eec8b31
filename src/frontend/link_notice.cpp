/*
 * Watches the device's count of links that could not be opened and shows the latest address for a
 * limited time. start() takes the current count as its baseline, and update() compares against it
 * each frame.
 */
#include "frontend/link_notice.h"

#include "platform/core/device.h"
#include "platform/core/reflection.h"
#include "platform/ui/graphics.h"

namespace cb {

void LinkNotice::describe(Describer<LinkNotice>& d) {
    d.field("notice", &LinkNotice::notice, "shows the address of a page that no program opened");
}

std::string LinkNotice::wording(const std::string& link) {
    return "No browser could open the page. Its address is on the clipboard:\n" + link;
}

void LinkNotice::start() {
    seen_ = device::unopenedLinks();
    if (SceneObject* o = notice.get()) o->setActive(false);
}

void LinkNotice::update() {
    SceneObject* o = notice.get();
    if (!o) return;
    const double now = game().clock().time();
    // A new report is tested before the timeout, so one that arrives while the notice is up
    // replaces the text and restarts the time.
    if (const int reports = device::unopenedLinks(); reports != seen_) {
        seen_ = reports;
        setTextOf(*o, wording(device::unopenedLink()));
        o->setActive(true);
        shown_ = true;
        shownAt_ = now;
    } else if (shown_ && now - shownAt_ >= kSeconds) {
        o->setActive(false);
        shown_ = false;
    }
}

} // namespace cb
