#pragma once
// The unit shop of a campaign battle: gems, the lasting currency, unlock troops of the battle
// commander's roster for good. The shop opens from the start panel before the fight; at the end
// of every battle it pays one award into the stored gem total (a fixed amount for a victory, an
// amount growing with the battle's running time for a defeat, capped).
// Stored values: "gems" (the total) and "unit" + i (1 = roster entry i unlocked; entry 0 always
// counts as unlocked). The commander gives a battle button only to unlocked entries while an
// object named "Unit shop" exists.
// Relies on: a CharacterManager in the scene (without one the shop removes its object), one price
// per roster entry, troop templates with a soldier component on themselves or their first child,
// a child "shop panel" of the shop's object, and the interface objects set on the scene (each
// optional).

#include "platform/core/game.h"
#include "platform/ui/graphics.h"

namespace cb {

class CharacterManager;

class Shop : public Component {
public:
    static constexpr const char* kKind = "Shop";
    static void describe(Describer<Shop>& d);

    static constexpr const char* kPanelName = "shop panel";
    static constexpr const char* kUnlockedLabel = "Unlocked";
    static constexpr const char* kLockedLabel = "Locked";
    static constexpr const char* kUnlockableLabel = "Unlock unit";
    static constexpr Color kLockedTint{0.7f, 0.7f, 0.7f, 1};

    // Set on the scene
    TemplateRef shopButton;        // one shop button, copied once per roster entry
    Ref<SceneObject> buttonPanel;  // parent of the shop buttons
    Ref<SceneObject> unlockButton; // a button with an image and a text inside
    Ref<SceneObject> unitPrice;    // price display; its text inside shows the price
    Ref<Text> gemsLabel;           // the stored gem total
    Ref<Text> unitNameLabel, damageLabel, healthLabel, rangeLabel, speedLabel;
    Color unlockedColor{0.3f, 0.7f, 0.35f, 1};
    Color unlockableColor{0.95f, 0.75f, 0.2f, 1};
    Color lockedColor{0.45f, 0.45f, 0.5f, 1};
    float gemAmount = 1;           // gems per second of running game time (the defeat award)
    int32_t maxDefeatGems = 50;    // largest defeat award
    int32_t gemsVictory = 100;     // victory award
    Ref<SceneObject> gemLabel;     // award display; its text inside shows the awarded amount
    Ref<SceneObject> unitsButton;  // opens the shop from the start panel
    std::vector<int32_t> gemCounts;  // unlock price per roster entry; below 1 is free

    // Run-time
    Ref<CharacterManager> manager;
    int32_t selected = 0;
    Ref<SceneObject> selectedButton;
    float gems = 0;                // earned in this battle, not yet awarded
    bool assignedGems = false;

    // Operations bound to the shop panel and the start panel
    void openPanel();
    void closePanel();
    void unlock();
    void updateGemsLabel();
    void addGems(int32_t gemCount);
    void changeSelection(int32_t unit, SceneObject* button);

    void start() override;
    void update() override;

    // The price of a roster entry; an entry beyond the price list costs nothing.
    int32_t price(int32_t unit) const;
    // Whether entry `unit` is unlocked: entry 0 always, any other when its stored key is not 0.
    bool unlocked(int32_t unit) const;

private:
    void showUnlocked();
    SceneObject* panel() const;
    std::vector<Outline*> outlines_;
};

} // namespace cb
