// Sound through SDL_mixer, on SDL's silent "dummy" device so that no sound card is needed: voices
// play for their clip's length, loop until stopped, and stop on request.

#include "desktop/mixer_audio.h"
#include "platform/core/reflection.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace cb::desktop {
namespace {

// The one playback device open in this process: the mixer's.
SDL_AudioDeviceID openDevice() {
    for (SDL_AudioDeviceID id = 1; id < 64; ++id)
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) return id;
    return 0;
}

TEST(MixerAudio, VoicesPlayTheirLengthLoopUntilStoppedAndStopOnRequest) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<std::string> log;
    std::string error;
    auto out = MixerAudioOutput::open([&log](std::string l) { log.push_back(std::move(l)); }, error);
    ASSERT_TRUE(out) << error;
    Assets assets(CASTLE_ASSET_DIR);
    const SoundClip* tap = assets.clip("tap");
    const SoundClip* music = assets.clip("music");
    ASSERT_TRUE(tap && music);

    // The device plays on its own thread in real time: a 50 ms tap could end before it is looked
    // at on a loaded machine. Holding the device's lock keeps its clock still while the voices
    // start and are checked; released, it plays them out.
    const SDL_AudioDeviceID device = openDevice();
    ASSERT_NE(device, 0u) << "the mixer's device is not open";
    SDL_LockAudioDevice(device);
    auto loop = out->start(*music, {0.5f, 1, true});
    auto stopped = out->start(*music, {1, 1, false});
    auto once = out->start(*tap, {0.8f, 1, false});
    const bool onceStarted = out->playing(once);
    out->stop(stopped);
    const bool stoppedPlays = out->playing(stopped);
    SDL_UnlockAudioDevice(device);
    ASSERT_NE(once, 0u);
    ASSERT_NE(loop, 0u);
    EXPECT_TRUE(onceStarted);
    EXPECT_FALSE(stoppedPlays);

    // The tap lasts 50 ms; the wait ends as soon as it has played out (the bound only keeps a
    // broken device from hanging the test).
    auto begin = std::chrono::steady_clock::now();
    while (out->playing(once) && std::chrono::steady_clock::now() - begin < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(out->playing(once)) << "a clip played once ends";
    EXPECT_TRUE(out->playing(loop)) << "a loop goes on";
    EXPECT_GE(out->position(loop), 0.0f);
    EXPECT_LT(out->position(loop), music->lengthSeconds);
    out->change(loop, {0.1f, 1, true});
    out->stop(loop);
    EXPECT_FALSE(out->playing(loop));

    SoundClip missing{"missing", "/nonexistent/missing.wav", 1};
    EXPECT_EQ(out->start(missing, {}), 0u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("cannot play the sound /nonexistent/missing.wav"), std::string::npos) << log[0];
}

} // namespace
} // namespace cb::desktop
