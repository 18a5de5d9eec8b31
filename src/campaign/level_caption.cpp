#include "campaign/level_caption.h"

#include "campaign/city_names.h"
#include "platform/core/reflection.h"

namespace cb {

void LevelCaption::describe(Describer<LevelCaption>& d) {
    d.field("title", &LevelCaption::title, "the level's title text")
        .field("withTitle", &LevelCaption::withTitle, "show the title after the level number");
}

void LevelCaption::update() {
    Text* own = object().getComponent<Text>();
    if (!own) return;
    const Text* t = title.get();
    // The title component sits on the title text; it stays readable while the start panel is
    // hidden, when a search of the active objects would no longer find it.
    const CityNames* names = t ? t->object().getComponent<CityNames>() : nullptr;
    const int32_t level = names ? names->nextLevell : 1;
    const std::string& name = t ? t->text : shownTitle_;
    // Written again only when something changed: the battle's panel does not rebuild its text
    // every frame.
    if (shown_ && level == shownLevel_ && (!withTitle || name == shownTitle_)) return;
    shown_ = true;
    shownLevel_ = level;
    if (withTitle) shownTitle_ = name;
    own->text = "LEVEL " + std::to_string(level) + (withTitle && !name.empty() ? "  " + name : "");
}

} // namespace cb
