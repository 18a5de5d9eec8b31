#pragma once
// A game over a test scene of interface elements, with scripted mouse and touches, and the probe
// component that bindings in those scenes call.

#include "platform/core/reflection.h"
#include "platform/core/game.h"
#include "platform/engine.h"
#include "platform/ui/event_system.h"
#include "platform/ui/canvas.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cb::uitest {

// Records every call a binding makes to it.
class UiProbe : public Component {
public:
    static constexpr const char* kKind = "UiProbe";
    static void describe(Describer<UiProbe>& d) {
        d.operation("hit", &UiProbe::hit).operation("amount", &UiProbe::amount).operation("index", &UiProbe::index);
    }

    std::vector<std::string> calls;
    bool sawPointerOver = false;  // what a frame step saw

    void hit(std::string what) { calls.push_back(what); }
    void amount(float v) {
        std::ostringstream s;
        s << "amount " << v;
        calls.push_back(s.str());
    }
    void index(int32_t i) { calls.push_back("index " + std::to_string(i)); }
    void update() override { sawPointerOver = isPointerOverElement(); }
};

inline Game::Options options() {
    Game::Options o;
    o.assetDir = CASTLE_TEST_DIR "/assets";
    o.quietLog = true;
    return engineOptions(o);
}

class UiGame {
public:
    static constexpr float kFrame = 1.0f / 60;

    explicit UiGame(const std::string& scene, Screen screen = {800, 600}) : game(options()) {
        game.setInputSource(&input);
        game.screen() = screen;
        loaded = game.scenes().loadNow(scene);
        EXPECT_TRUE(loaded) << "scene " << scene << " did not load";
    }

    void frame() { game.frame(kFrame); }

    // An object by path from its root, whatever its activity.
    SceneObject& at(const std::string& path) {
        size_t slash = path.find('/');
        std::string root = path.substr(0, slash);
        for (SceneObject* r : game.world().roots())
            if (r->name() == root) {
                SceneObject* o = slash == std::string::npos ? r : r->findChild(path.substr(slash + 1));
                if (o) return *o;
            }
        throw std::runtime_error("no object at " + path);
    }
    template <class T> T& get(const std::string& path) {
        T* c = at(path).getComponent<T>();
        if (!c) throw std::runtime_error(path + " has no " + T::kKind);
        return *c;
    }
    Vec2 centreOf(const std::string& path) { return screenRectOf(at(path)).center(); }
    UiProbe& receiver() { return get<UiProbe>("Receiver"); }

    // One frame each: the mouse goes there (and presses, lets go).
    void moveMouse(Vec2 p) {
        input.queue([p](Input& i) { i.moveMouse(p); });
        frame();
    }
    void press(Vec2 p) {
        input.queue([p](Input& i) {
            i.moveMouse(p);
            i.pressMouse(0);
        });
        frame();
    }
    void release(Vec2 p) {
        input.queue([p](Input& i) {
            i.moveMouse(p);
            i.releaseMouse(0);
        });
        frame();
    }
    void click(Vec2 p) {
        press(p);
        release(p);
    }

    // One frame with one touch of a finger in a phase.
    void touch(int finger, Vec2 p, TouchPhase phase) {
        input.queue([=](Input& i) {
            Touch t;
            t.fingerId = finger;
            t.position = p;
            t.phase = phase;
            i.setTouches({t});
        });
        frame();
    }

    Game game;
    ScriptedInput input;
    bool loaded = false;
};

} // namespace cb::uitest
