#pragma once
// Small components that battle scenes put on objects: spinning, clock stops and a
// chain of pictures shown while the clock is stopped. No other code refers to them.

#include "platform/core/game.h"

namespace cb {

// Removes its object 0.8 seconds of game time after it is first enabled (thrown stones).
class stone : public Component {
public:
    static constexpr const char* kKind = "stone";
    void start() override { world().destroy(object(), 0.8f); }
};

// Turns its object about its own up axis by -speed degrees per second of game time.
class SimpleRotation : public Component {
public:
    static constexpr const char* kKind = "SimpleRotation";
    static void describe(Describer<SimpleRotation>& d);
    float speed = 0;
    void update() override;
};

// Holds the game clock at scale 0 while enabled.
class Timestop : public Component {
public:
    static constexpr const char* kKind = "Timestop";
    void update() override { game().clock().setTimeScale(0); }
};

// Six pictures shown one at a time while the clock is stopped (a tutorial strip); the last
// operation restarts the clock and removes the component.
class DESTROY : public Component {
public:
    static constexpr const char* kKind = "DESTROY";
    static void describe(Describer<DESTROY>& d);
    Ref<SceneObject> image, image2, image3, image4, image5, image6;
    void start() override;
    void DestroyObject();
    void DestroyObject2();
    void DestroyObject3();
    void DestroyObject4();
    void DestroyObject5();
    void DestroyObject6();

private:
    void step(Ref<SceneObject>& hide, Ref<SceneObject>& show);
};

void registerSmallComponentKinds();

} // namespace cb
