#pragma once
// Background music that never restarts between screens: the first scene with a music spawner
// creates the one music object ("musicPlayerStatic") from its template and keeps it across every
// later load; spawners in later scenes create nothing. The music object keeps its audio source
// enabled. Loudness follows the master volume (full in menus, the saved volume in battles).
// Relies on: `musicPlayerObject`, a template with an AudioSource (clip, looping and playing on
// creation are the template's) and `musicPlayer`.

#include "platform/core/game.h"

namespace cb {

struct MusicSpawnerShared {
    static constexpr const char* kOwner = "musicPlayerAlwaysAlive";
    static void describe(Describer<MusicSpawnerShared>& d);
    bool initFirstInstance = false;  // the music object has been created in this run
};

class musicPlayerAlwaysAlive : public Component {
public:
    static constexpr const char* kKind = "musicPlayerAlwaysAlive";
    static void describe(Describer<musicPlayerAlwaysAlive>& d);
    TemplateRef musicPlayerObject;
    void awake() override;
};

class musicPlayer : public Component {
public:
    static constexpr const char* kKind = "musicPlayer";
    static void describe(Describer<musicPlayer>&) {}
    void update() override;
};

} // namespace cb
