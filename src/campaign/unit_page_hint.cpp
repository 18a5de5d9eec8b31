/*
 * Works out at each update whether the page is shown and empty, and writes the text only when that
 * answer changes.
 */
#include "campaign/unit_page_hint.h"

#include "platform/core/reflection.h"
#include "platform/ui/graphics.h"

namespace cb {

void UnitPageHint::describe(Describer<UnitPageHint>& d) {
    d.field("page", &UnitPageHint::page, "the page of unit buttons")
        .field("hint", &UnitPageHint::hint, "what to do to fill the page, shown while it is shown and empty");
}

void UnitPageHint::update() {
    const SceneObject* p = page.get();
    const int show = p && p->activeInHierarchy() && p->childCount() == 0 ? 1 : 0;
    // The initial -1 matches neither answer, so the first update always writes.
    if (show == shown_) return;
    shown_ = show;
    setTextOf(object(), show ? hint : std::string());
}

} // namespace cb
