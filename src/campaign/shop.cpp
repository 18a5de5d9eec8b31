/*
 * Sells troops for stored gems and pays out gems when a battle ends. The roster index ties
 * everything together: it selects the troop, its price, its stored unlock flag and the name of its
 * button. At the start one button is built per troop and entry 0 is selected; a click then
 * refreshes the stats and the unlock button, and a purchase changes the stored total and flag.
 * Meanwhile the frame step gathers gems for running time and, once the battle manager's shared
 * state reports an outcome, makes a single award.
 */
#include "campaign/shop.h"
#include "common/amounts.h"

#include "campaign/character.h"
#include "campaign/character_manager.h"
#include "campaign/manager.h"
#include "common/number_format.h"
#include "common/pref_keys.h"
#include "platform/core/reflection.h"
#include "platform/ui/controls.h"
#include "platform/world/navigation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace cb {

namespace {

int getInt(Game& g, std::string_view key) { return g.prefs().getInt(std::string(key)); }

void setShown(const Ref<SceneObject>& o, bool on) {
    if (SceneObject* p = o.get()) p->setActive(on);
}

// The picture of a button: the Image on it, else the first one below it.
Image* imageOf(const SceneObject& o) {
    if (auto* img = o.getComponent<Image>()) return img;
    return o.getComponentInChildren<Image>(true);
}

// The soldier of a troop template: on the template object itself, else on its first child.
const Character* soldierOf(const TemplateRef& t) {
    const SceneObject* root = t ? t->root() : nullptr;
    if (!root) return nullptr;
    if (auto* c = root->getComponent<Character>()) return c;
    const SceneObject* first = root->child(0);
    return first ? first->getComponent<Character>() : nullptr;
}

void setLabel(const Ref<Text>& label, std::string s) {
    if (Text* t = label.get()) t->text = std::move(s);
}

// The whole text must be a number that fits: "12" gives 12, while "12a", an empty text or an
// overflowing number gives -1, which is no roster index.
int32_t parseIndex(std::string_view s) {
    int32_t n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && p == s.data() + s.size() ? n : -1;
}

} // namespace

void Shop::describe(Describer<Shop>& d) {
    d.field("shopButton", &Shop::shopButton, "one shop button, copied per roster entry")
        .field("buttonPanel", &Shop::buttonPanel, "parent of the shop buttons")
        .field("unlockButton", &Shop::unlockButton, "the unlock button (an image and a text inside)")
        .field("unitPrice", &Shop::unitPrice, "price display; its text shows the price")
        .field("gemsLabel", &Shop::gemsLabel, "shows the stored gem total")
        .field("unitNameLabel", &Shop::unitNameLabel, "name of the selected troop")
        .field("damageLabel", &Shop::damageLabel, "damage of the selected troop")
        .field("healthLabel", &Shop::healthLabel, "lives of the selected troop")
        .field("rangeLabel", &Shop::rangeLabel, "engage distance of the selected troop")
        .field("speedLabel", &Shop::speedLabel, "speed of the selected troop")
        .field("unlockedColor", &Shop::unlockedColor, "unlock button colour for an unlocked entry")
        .field("unlockableColor", &Shop::unlockableColor, "unlock button colour when the gems suffice")
        .field("lockedColor", &Shop::lockedColor, "unlock button colour when the gems do not suffice")
        .field("gemAmount", &Shop::gemAmount, "gems per second of running game time (defeat award)")
        .within(0, kMaxGems)
        .field("maxDefeatGems", &Shop::maxDefeatGems, "largest defeat award")
        .within(0, kMaxGems)
        .field("gemsVictory", &Shop::gemsVictory, "victory award")
        .within(0, kMaxGems)
        .field("gemLabel", &Shop::gemLabel, "award display; its text shows the amount")
        .field("unitsButton", &Shop::unitsButton, "the start panel's button that opens the shop")
        .field("gemCounts", &Shop::gemCounts, "unlock price in gems per roster entry; below 1 is free")
        .within(-kMaxGems, kMaxGems)
        .field("selected", &Shop::selected, "roster index of the selected entry (run-time)")
        .field("gems", &Shop::gems, "gems earned in this battle, not yet awarded (run-time)")
        .within(0, kMaxGems)
        .field("assignedGems", &Shop::assignedGems, "the end-of-battle award has been made (run-time)")
        .operation("openPanel", &Shop::openPanel)
        .operation("closePanel", &Shop::closePanel)
        .operation("unlock", &Shop::unlock)
        .operation("updateGemsLabel", &Shop::updateGemsLabel)
        .operation("addGems", &Shop::addGems);
}

// An index outside the price list costs 0. With five troops and three prices, entries 3 and 4 are
// therefore free, and the start step unlocks them.
int32_t Shop::price(int32_t unit) const {
    if (unit < 0 || static_cast<size_t>(unit) >= gemCounts.size()) return 0;
    return gemCounts[static_cast<size_t>(unit)];
}

// Entry 0 needs no stored flag, so there is a usable troop even before anything has been saved.
bool Shop::unlocked(int32_t unit) const { return unit == 0 || getInt(game(), keys::unit(unit)) != 0; }

// Looked up by name among the children on each call, so renaming that child stops the panel from
// being opened or closed.
SceneObject* Shop::panel() const { return object().findChild(kPanelName); }

// ---------------------------------------------------------------------------------------------
// Start

void Shop::start() {
    // The roster comes from the commander. Without one the shop's object is destroyed, and the
    // return keeps the code below from using a null commander.
    CharacterManager* commander = world().findObjectOfType<CharacterManager>();
    if (!commander) {
        world().destroy(object());
        return;
    }
    manager = Ref<CharacterManager>(commander);
    Prefs& prefs = game().prefs();
    SceneObject* first = nullptr;
    for (size_t i = 0; i < commander->troops.size(); ++i) {
        const int32_t index = static_cast<int32_t>(i);
        SceneObject* copy = instantiate(shopButton, buttonPanel.get());
        if (!copy) break;  // no button template: nothing to build
        Image* picture = imageOf(*copy);
        if (picture) picture->picture = commander->troops[i].buttonImage;
        // Writes the unlock of a free entry into the preferences, so it stays unlocked even if its
        // price is raised later. This must come before the tint test below, which reads the same
        // flag.
        if (price(index) < 1) prefs.setInt(keys::unit(index), 1);
        if (index != 0 && prefs.getInt(keys::unit(index)) == 0 && picture) picture->setColor(kLockedTint);
        // The name carries the roster index; the click handler parses it back, so renaming a
        // button changes which troop it selects.
        copy->setName(std::to_string(index));
        if (Outline* o = copy->getComponentInChildren<Outline>(true)) outlines_.push_back(o);
        if (auto* b = copy->getComponent<Button>()) {
            // The handler holds a reference instead of a bare pointer and checks it at the click,
            // so a button that is gone selects nothing.
            Ref<SceneObject> self = copy->ref();
            b->clicked.add(*this, [this, self] {
                if (SceneObject* o = self.get()) changeSelection(parseIndex(o->name()), o);
            });
        }
        if (index == 0) first = copy;
    }
    // With an empty roster or no button template, first is still null; the selection then marks no
    // button.
    changeSelection(0, first);
    updateGemsLabel();
    if (SceneObject* p = panel()) p->setActive(false);
    setShown(gemLabel, false);
}

// ---------------------------------------------------------------------------------------------
// Selection and unlocking

void Shop::changeSelection(int32_t unit, SceneObject* button) {
    selected = unit;
    selectedButton = button ? button->ref() : Ref<SceneObject>();
    // All outlines go off before the chosen one goes on, so at most one button is marked.
    for (Outline* o : outlines_) o->setEnabled(false);
    if (button)
        if (Outline* o = button->getComponentInChildren<Outline>(true)) o->setEnabled(true);

    CharacterManager* commander = manager.get();
    // The range test protects the access to the roster: unit is -1 when a button's name did not
    // parse as a number.
    if (commander && unit >= 0 && static_cast<size_t>(unit) < commander->troops.size()) {
        const Troop& troop = commander->troops[static_cast<size_t>(unit)];
        if (troop.deployableTroops && troop.deployableTroops->root())
            setLabel(unitNameLabel, troop.deployableTroops->root()->name());
        if (const Character* soldier = soldierOf(troop.deployableTroops)) {
            setLabel(damageLabel, formatNumber(soldier->damage));
            setLabel(healthLabel, formatNumber(soldier->lives));
            setLabel(rangeLabel, formatNumber(soldier->minAttackDistance));
            if (const auto* agent = soldier->object().getComponent<NavMeshAgent>()) setLabel(speedLabel, formatNumber(agent->speed));
        }
    }

    Button* b = unlockButton ? unlockButton->getComponent<Button>() : nullptr;
    Image* look = unlockButton ? unlockButton->getComponent<Image>() : nullptr;
    // An unlocked entry needs no price comparison; returning here keeps the code below from
    // painting it as something still for sale.
    if (unlocked(unit)) {
        showUnlocked();
        return;
    }
    // A total equal to the price is enough: 50 gems buy an entry that costs 50.
    bool enough = getInt(game(), keys::kGems) >= price(unit);
    if (b) b->setInteractable(enough);
    if (look) look->setColor(enough ? unlockableColor : lockedColor);
    if (SceneObject* u = unlockButton.get()) setTextOf(*u, enough ? kUnlockableLabel : kLockedLabel);
    setShown(unitPrice, true);
    if (SceneObject* p = unitPrice.get()) setTextOf(*p, formatNumber(price(unit)));
}

// Shared by selection and purchase, so an entry just bought looks the same as one that was already
// unlocked. The disabled button also takes no second press.
void Shop::showUnlocked() {
    if (SceneObject* u = unlockButton.get()) {
        if (auto* b = u->getComponent<Button>()) b->setInteractable(false);
        if (auto* look = u->getComponent<Image>()) look->setColor(unlockedColor);
        setTextOf(*u, kUnlockedLabel);
    }
    setShown(unitPrice, false);
}

// Pays from the stored total only; gems gathered in the current battle do not count until they are
// awarded. With 120 stored and a price of 50, the total becomes 70, the label is refreshed and the
// flag is set to 1.
void Shop::unlock() {
    // The button is clickable only when the gems suffice; a call from elsewhere (a binding, a
    // script) must not buy an entry twice or run the total below zero either.
    const int32_t total = getInt(game(), keys::kGems);
    if (unlocked(selected) || total < price(selected)) return;
    Prefs& prefs = game().prefs();
    prefs.setInt(std::string(keys::kGems), total - price(selected));
    updateGemsLabel();
    prefs.setInt(keys::unit(selected), 1);
    showUnlocked();
    // Undoes the tint that the start step put on locked entries; without this the bought troop
    // would keep its locked look.
    if (SceneObject* sb = selectedButton.get())
        if (Image* picture = imageOf(*sb)) picture->setColor(Color::white());
}

void Shop::updateGemsLabel() { setLabel(gemsLabel, formatNumber(getInt(game(), keys::kGems))); }

// Credits the amount passed in, not the gathered gems, which are simply cleared: 100 stored plus
// 25 gives 125. Each call pays again; the once-only rule is kept by the flag in the frame step.
void Shop::addGems(int32_t gemCount) {
    if (SceneObject* g = gemLabel.get()) {
        g->setActive(true);
        setTextOf(*g, formatNumber(gemCount));
    }
    Prefs& prefs = game().prefs();
    prefs.setInt(std::string(keys::kGems), getInt(game(), keys::kGems) + gemCount);
    gems = 0;
}

void Shop::openPanel() {
    if (SceneObject* p = panel()) p->setActive(true);
}

void Shop::closePanel() {
    if (SceneObject* p = panel()) p->setActive(false);
}

// ---------------------------------------------------------------------------------------------
// Frame step

void Shop::update() {
    Clock& clock = game().clock();
    // 1. Gems for running time (the scene's own time: none for the frame of the load).
    if (clock.timeScale() > 0) gems += clock.sceneDeltaTime() * gemAmount;

    // 2. The award, once; a victory outranks a defeat decided in the same frame.
    const Manager::Shared& battle = Manager::shared();
    // The flag is what limits the award to one; without it, gems would be paid on every frame in
    // which an outcome is set.
    if (!assignedGems) {
        if (battle.victory) {
            addGems(gemsVictory);
            assignedGems = true;
        } else if (battle.gameOver) {
            // Drops the fraction and limits the value to the 32-bit range before the cast, because
            // converting an out-of-range double to an integer is undefined. The cap comes last:
            // 130.6 gathered with a cap of 100 pays 100, and 7.9 pays 7.
            double whole = std::trunc(static_cast<double>(gems));
            whole = std::clamp(whole, 0.0, static_cast<double>(std::numeric_limits<int32_t>::max()));
            addGems(std::min(maxDefeatGems, static_cast<int32_t>(whole)));
            assignedGems = true;
        }
    }

    // 3. The shop opens only before the fight.
    SceneObject* startPanel = battle.StartMenu.get();
    // A missing start panel counts as closed, so the button is hidden then too. This step only
    // ever hides the button and leaves a shop panel that is already open as it is.
    bool startShown = startPanel && startPanel->activeSelf();
    if (!startShown && unitsButton && unitsButton->activeSelf()) unitsButton->setActive(false);
}

} // namespace cb
