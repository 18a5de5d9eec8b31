/*
 * Publishes the removal delay as a described field, with its unit in the help text.
 */
#include "battle/timed_removal.h"

#include "platform/core/reflection.h"

namespace cb {

void TimedRemoval::describe(Describer<TimedRemoval>& d) {
    d.field("lifeTime", &TimedRemoval::lifeTime, "seconds of game time before the object is removed");
}

} // namespace cb
