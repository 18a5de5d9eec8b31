#pragma once
// A unit button that shows its stats while the pointer rests on it and chooses its troop kind
// when pressed. The button's object is named with its roster index ("0", "1", ...); a name that
// is not a decimal integer leaves the button's stats pop-up working but selects nothing.
// Relies on: an optional child "Stats" (the pop-up) and, for selecting, the scene's
// CharacterManager.

#include "platform/core/game.h"
#include "platform/ui/pointer_events.h"

#include <optional>
#include <string_view>

namespace cb {

class CharacterManager;

class buttonStats : public Component,
                    public PointerEnterHandler,
                    public PointerExitHandler,
                    public PointerDownHandler,
                    public PointerUpHandler {
public:
    static constexpr const char* kKind = "buttonStats";
    static void describe(Describer<buttonStats>& d);

    bool selectUnitOnClick = true;

    void start() override;
    void onPointerEnter(const PointerEvent& e) override;
    void onPointerExit(const PointerEvent& e) override;
    void onPointerDown(const PointerEvent& e) override;
    void onPointerUp(const PointerEvent& e) override;

    SceneObject* stats() const { return stats_.get(); }

    // A whole text of decimal digits with an optional leading minus, within int32; nothing else.
    static std::optional<int32_t> parseIndex(std::string_view name);

private:
    void showStats(bool on);

    Ref<SceneObject> stats_;
    Ref<CharacterManager> manager_;
};

} // namespace cb
