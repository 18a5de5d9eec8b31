/*
 * Watches two values each frame and turns their changes into a short text on its own object. A
 * drop in the castle's strength or the bomb's charge reaching full goes through show(), which sets
 * the text and restarts a single countdown that update() runs down and then clears. The bomb is
 * checked after the castle, so when both happen in one frame the bomb's notice stays.
 */
#include "campaign/battle_notices.h"

#include "campaign/character_manager.h"
#include "campaign/manager.h"
#include "platform/core/reflection.h"
#include "platform/ui/graphics.h"

namespace cb {

void BattleNotices::describe(Describer<BattleNotices>& d) {
    d.field("attackMessage", &BattleNotices::attackMessage, "shown when the player's castle is hit")
        .field("bombMessage", &BattleNotices::bombMessage, "shown when the bomb is fully charged")
        .field("showSeconds", &BattleNotices::showSeconds, "seconds of game time a notice stays")
        .field("attackQuietSeconds", &BattleNotices::attackQuietSeconds,
               "seconds without damage after which an attack is announced again");
}

void BattleNotices::start() {
    if (Text* t = object().getComponent<Text>()) t->text.clear();
}

void BattleNotices::show(const std::string& message) {
    shown_ = message;
    left_ = showSeconds;
    if (Text* t = object().getComponent<Text>()) t->text = message;
}

void BattleNotices::update() {
    const float dt = game().clock().sceneDeltaTime();
    if (const Manager* mission = world().findObjectOfType<Manager>()) {
        const float strength = mission->playerCastleStrength();
        // The first frames only take the baseline; a castle that loses strength is under attack.
        if (lastStrength_ >= 0 && strength < lastStrength_) {
            // Every hit restarts the quiet time, so a steady siege is announced once: with 12
            // seconds set, hits at 0, 5 and 14 seconds give one notice, and a next hit at 27 gives
            // another. The huge starting value of sinceDamage_ lets the very first hit through.
            if (sinceDamage_ > attackQuietSeconds) show(attackMessage);
            sinceDamage_ = 0;
        } else {
            sinceDamage_ += dt;
        }
        lastStrength_ = strength;
    }
    if (const CharacterManager* commander = world().findObjectOfType<CharacterManager>()) {
        const bool ready = commander->bombProgress() >= 1;
        // Only the change to full counts; the charge must be seen below 1 before the notice can
        // come again.
        if (ready && !bombWasReady_) show(bombMessage);
        bombWasReady_ = ready;
    }
    if (left_ > 0) {
        left_ -= dt;
        if (left_ <= 0) {
            shown_.clear();
            if (Text* t = object().getComponent<Text>()) t->text.clear();
        }
    }
}

} // namespace cb
