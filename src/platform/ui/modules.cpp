/*
 * Connects the interface library to the engine in two steps: one function goes through the
 * component kinds, the other gives a game its event system and immediate-mode layer. Both services
 * keep a reference to the game they are built with.
 */
#include "platform/ui/modules.h"

#include "platform/core/game.h"
#include "platform/core/reflection.h"
#include "platform/ui/controls.h"
#include "platform/ui/event_system.h"
#include "platform/ui/immediate.h"
#include "platform/ui/joystick.h"
#include "platform/ui/layout.h"

namespace cb {

// ---------------------------------------------------------------------------------------------
// Registration

void registerUiKinds() {
    // The results are dropped; the calls are made for their effect alone. A new component kind of
    // this library needs its own line here.
    kindOf<Canvas>();
    kindOf<RectTransform>();
    kindOf<CanvasGroup>();
    kindOf<Image>();
    kindOf<RawImage>();
    kindOf<LineLoop>();
    kindOf<Text>();
    kindOf<Outline>();
    kindOf<Button>();
    kindOf<Slider>();
    kindOf<Dropdown>();
    kindOf<DropdownOption>();
    kindOf<InputField>();
    kindOf<PointerEvents>();
    kindOf<Joystick>();
    kindOf<LayoutGroup>();
}

// Fetching the font here means its file has been read before any text of this game is laid out.
// The check runs for each game, so each one's log gets the message.
void installUiServices(Game& game) {
    game.addService(std::make_unique<EventSystem>(game));
    game.addService(std::make_unique<GuiLayer>(game));
    // Read once per process; a missing font leaves the game running with stand-in metrics.
    if (const Font& font = Font::interfaceFont(); !font.loaded())
        game.log().line("interface: " + font.error() + "; text is laid out with stand-in metrics");
}

} // namespace cb
