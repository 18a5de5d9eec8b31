/*
 * Registers the kinds shared game-wide, here the advertising component alone.
 */
#include "common/common_kinds.h"

#include "common/reklam_script.h"

namespace cb {

void registerCommonKinds() { kindOf<ReklamScript>(); }

} // namespace cb
