/*
 * Copies the sky colour into the main camera once, so later changes to skyColor do not reach it.
 */
#include "campaign/sky.h"

#include "platform/core/reflection.h"
#include "platform/world/camera.h"

namespace cb {

void Sky::describe(Describer<Sky>& d) { d.field("skyColor", &Sky::skyColor, "the main camera's clear colour while shown"); }

void Sky::start() {
    if (Camera* cam = Camera::main()) cam->backgroundColor = skyColor;
}

} // namespace cb
