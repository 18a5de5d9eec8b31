/*
 * Creates the music object at most once in a run and keeps it through scene loads. The spawner's
 * awake tests a class-wide flag, so a spawner in a later scene returns at once, while musicPlayer
 * switches its object's audio source back on whenever an update finds it disabled.
 */
#include "frontend/music_player.h"
#include "platform/core/reflection.h"

#include "common/names.h"
#include "platform/world/audio.h"

namespace cb {

void MusicSpawnerShared::describe(Describer<MusicSpawnerShared>& d) {
    d.field("initFirstInstance", &MusicSpawnerShared::initFirstInstance, "the music object has been created in this run");
}

void musicPlayerAlwaysAlive::describe(Describer<musicPlayerAlwaysAlive>& d) {
    d.field("musicPlayerObject", &musicPlayerAlwaysAlive::musicPlayerObject, "template of the music object");
}

void musicPlayerAlwaysAlive::awake() {
    MusicSpawnerShared& s = classWide<MusicSpawnerShared>();
    if (s.initFirstInstance) return;
    // Set before the template is looked at, so the first spawner settles the matter for the whole
    // run.
    s.initFirstInstance = true;
    if (!musicPlayerObject) return;
    SceneObject* copy = instantiate(musicPlayerObject, object().position(), object().rotation());
    if (!copy) return;
    copy->setName(std::string(names::kMusicPlayerStatic));
    world().keepAcrossLoads(*copy);
}

void musicPlayer::update() {
    if (AudioSource* source = object().getComponent<AudioSource>(); source && !source->enabled()) source->setEnabled(true);
}

} // namespace cb
