/*
 * Names each listed battle camera and interface component type to kindOf, which makes its kind
 * known to the loader. The call has to come before loading any scene whose data uses one of these
 * kinds.
 */
#include "controls/controls_kinds.h"

#include "controls/cam_controller.h"
#include "controls/camera_behaviors.h"
#include "controls/camera_border_restrict.h"
#include "controls/camrotate.h"
#include "controls/drag_ui.h"
#include "controls/animator_group_alpha.h"
#include "controls/fix_button_position_on_all_resolutions.h"
#include "controls/four_way_controller.h"
#include "controls/sensitive_joystick.h"
#include "platform/core/scene.h"

namespace cb {

void registerControlsKinds() {
    kindOf<CamController>();
    kindOf<CameraBorderRestrict>();
    kindOf<camrotate>();
    kindOf<CameraBehaviors>();
    kindOf<FourWayController>();
    kindOf<SensitiveJoystick>();
    kindOf<dragUI>();
    kindOf<fixButtonPositionOnAllResolutions>();
    kindOf<AnimatorGroupAlpha>();
}

} // namespace cb
