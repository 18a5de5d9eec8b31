/*
 * Pointer events drive two things here: the visibility of the "Stats" child, and a troop choice
 * parsed from the object's name at the moment of the press. start() looks up the child and the
 * manager, so a handler that runs before it does nothing.
 */
#include "campaign/button_stats.h"
#include "platform/core/reflection.h"

#include "campaign/character_manager.h"

#include <charconv>

namespace cb {

void buttonStats::describe(Describer<buttonStats>& d) {
    d.field("selectUnitOnClick", &buttonStats::selectUnitOnClick, "a press chooses the troop kind named by the object");
}

std::optional<int32_t> buttonStats::parseIndex(std::string_view name) {
    int32_t n = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    // from_chars stops without an error at the first character that is not a digit, so "12a"
    // yields 12 and only the end check rejects it; a number too large for int32 is reported
    // through ec.
    if (name.empty() || ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return n;
}

void buttonStats::start() {
    stats_ = object().findChild("Stats");
    showStats(false);
    if (selectUnitOnClick) manager_ = world().findObjectOfType<CharacterManager>();
}

void buttonStats::showStats(bool on) {
    if (SceneObject* s = stats_.get()) s->setActive(on);
}

void buttonStats::onPointerEnter(const PointerEvent&) { showStats(true); }
void buttonStats::onPointerExit(const PointerEvent&) { showStats(false); }
void buttonStats::onPointerUp(const PointerEvent&) { showStats(false); }

void buttonStats::onPointerDown(const PointerEvent&) {
    showStats(false);
    if (!selectUnitOnClick) return;
    CharacterManager* m = manager_.get();
    if (!m) return;
    if (auto index = parseIndex(object().name())) m->selectUnit(*index);
}

} // namespace cb
