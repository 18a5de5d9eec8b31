/*
 * Registers the component types a front-end scene can use, in one call. The engine's and the
 * common kinds are registered first, then the front end's own, so a caller needs no separate calls
 * for those two groups.
 */
#include "frontend/frontend_kinds.h"

#include "common/common_kinds.h"
#include "frontend/fps_display.h"
#include "frontend/interface_aids.h"
#include "frontend/level_select_manager.h"
#include "frontend/level_selector.h"
#include "frontend/link_notice.h"
#include "frontend/link_settings.h"
#include "frontend/menu_level_lock.h"
#include "frontend/menu_manager.h"
#include "frontend/menu_navigator.h"
#include "frontend/music_player.h"
#include "frontend/onoffselect.h"
#include "frontend/quit_menu.h"
#include "frontend/settings.h"
#include "frontend/slider_readout.h"
#include "frontend/slider_readout.h"
#include "frontend/splash_screen.h"
#include "platform/engine.h"

namespace cb {

void registerFrontendKinds() {
    registerEngineKinds();
    registerCommonKinds();
    // Each call is made for its effect and the result is dropped. The type given must be complete
    // here, which is why each component's header is included above; a new front-end component
    // needs both its include and its line in this list.
    kindOf<nowLoading>();
    kindOf<MenuButtonLook>();
    kindOf<MenuNavigator>();
    kindOf<LinkSettings>();
    kindOf<LinkNotice>();
    kindOf<menuManager>();
    kindOf<quitmenu>();
    kindOf<ONOFFSELECT>();
    kindOf<BACKTOMENU>();
    kindOf<SplashScreen>();
    kindOf<SplashScreen1>();
    kindOf<levelselectmanager>();
    kindOf<MenuLevelLock>();
    kindOf<LockLevel>();
    kindOf<LevelSelectScript>();
    kindOf<LevelSelector>();
    kindOf<musicPlayerAlwaysAlive>();
    kindOf<musicPlayer>();
    kindOf<Settings>();
    kindOf<FpsDisplay>();
    kindOf<SettingsMenuButtons>();
    kindOf<InterfaceAids>();
    kindOf<SliderReadout>();
}

} // namespace cb
