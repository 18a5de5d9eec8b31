/*
 * Spins objects and runs a strip of pictures with the game clock held at scale 0. The start step
 * shows the first picture, and each of the next five operations hides one picture and shows its
 * successor through step. Nothing records the current position, so the operations must be called
 * in order: DestroyObject3 called first would leave image showing beside image4. The sixth
 * restarts the clock and ends the strip.
 */
#include "campaign/small_components.h"
#include "platform/core/reflection.h"

namespace cb {

void SimpleRotation::describe(Describer<SimpleRotation>& d) {
    d.field("speed", &SimpleRotation::speed, "degrees per second, turning clockwise seen from above");
}

// The angle scales with the frame's time, so the turn rate does not depend on the frame rate:
// speed 90 over 0.02 s gives -1.8 degrees.
void SimpleRotation::update() { object().rotateLocal(Vec3::up(), -speed * game().clock().deltaTime()); }

void DESTROY::describe(Describer<DESTROY>& d) {
    d.field("image", &DESTROY::image, "first picture of the strip, shown at start")
        .field("image2", &DESTROY::image2, "second picture, shown by DestroyObject")
        .field("image3", &DESTROY::image3, "third picture, shown by DestroyObject2")
        .field("image4", &DESTROY::image4, "fourth picture, shown by DestroyObject3")
        .field("image5", &DESTROY::image5, "fifth picture, shown by DestroyObject4")
        .field("image6", &DESTROY::image6, "last picture, shown by DestroyObject5")
        .operation("DestroyObject", &DESTROY::DestroyObject)
        .operation("DestroyObject2", &DESTROY::DestroyObject2)
        .operation("DestroyObject3", &DESTROY::DestroyObject3)
        .operation("DestroyObject4", &DESTROY::DestroyObject4)
        .operation("DestroyObject5", &DESTROY::DestroyObject5)
        .operation("DestroyObject6", &DESTROY::DestroyObject6);
}

void DESTROY::start() {
    if (image) image->setActive(true);
    for (auto* r : {&image2, &image3, &image4, &image5, &image6})
        if (*r) (*r)->setActive(false);
    game().clock().setTimeScale(0);
}

void DESTROY::step(Ref<SceneObject>& hide, Ref<SceneObject>& show) {
    if (hide) hide->setActive(false);
    // Set again at each step, so the clock stops even if something restarted it since the last
    // picture.
    game().clock().setTimeScale(0);
    if (show) show->setActive(true);
}

void DESTROY::DestroyObject() { step(image, image2); }
void DESTROY::DestroyObject2() { step(image2, image3); }
void DESTROY::DestroyObject3() { step(image3, image4); }
void DESTROY::DestroyObject4() { step(image4, image5); }
void DESTROY::DestroyObject5() { step(image5, image6); }

void DESTROY::DestroyObject6() {
    if (image6) image6->setActive(false);
    // Sets scale 1, not the scale from before the strip; an enabled Timestop puts it back to 0 at
    // its next update.
    game().clock().setTimeScale(1);
    // Removes the component alone; its object stays.
    world().destroy(*this);
}

void registerSmallComponentKinds() {
    kindOf<stone>();
    kindOf<SimpleRotation>();
    kindOf<Timestop>();
    kindOf<DESTROY>();
}

} // namespace cb
