// Audio sources through a scene: playing for exactly the clip's length, looping, stopping when
// disabled, and the master volume reaching the output.

#include "platform/world/audio.h"
#include "engine_test_game.h"

#include <gtest/gtest.h>

namespace cb {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// The scene supplies two sources: one that the tests start themselves and one that loops and is
// already playing once the scene has loaded. The pointers belong to that loaded scene and must not
// be used after another load.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.scenes().loadNow("world_audio"));
        scope.emplace(game);
        speaker = game.world().find("Speaker")->getComponent<AudioSource>();
        looper = game.world().find("Looper")->getComponent<AudioSource>();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) game.frame(kDt);
    }
    Game game{test::engineTestOptions()};
    std::optional<Game::Scope> scope;
    AudioSource* speaker = nullptr;
    AudioSource* looper = nullptr;
};

// beep.wav holds half a second of sound.
TEST_F(AudioTest, SourcePlaysForItsClipsLength) {
    ASSERT_TRUE(speaker->clip);
    EXPECT_FLOAT_EQ(speaker->clip->lengthSeconds, 0.5f);
    struct Case {
        const char* what;
        float timeScale;
        float pitch;
        int playingUpTo;  // frames of 1/60 s after which it still plays
    };
    const Case cases[] = {
        {"plain", 1, 1, 29},
        {"stopped game clock: sound runs in real time", 0, 1, 29},
        {"double rate: half the time", 1, 2, 14},
    };
    for (const Case& c : cases) {
        // The rows share one game, so both values are set for every row; otherwise the stopped
        // clock would carry over into the next one.
        game.clock().setTimeScale(c.timeScale);
        speaker->pitch = c.pitch;
        EXPECT_FALSE(speaker->isPlaying()) << c.what;
        speaker->play();
        EXPECT_TRUE(speaker->isPlaying()) << c.what;
        frames(c.playingUpTo);
        EXPECT_TRUE(speaker->isPlaying()) << c.what << " after " << c.playingUpTo << " frames";
        frames(2);
        EXPECT_FALSE(speaker->isPlaying()) << c.what << " after " << c.playingUpTo + 2 << " frames";
    }
}

TEST_F(AudioTest, LoopingSourcePlaysUntilStoppedOrDisabled) {
    EXPECT_TRUE(looper->isPlaying());  // playOnAwake
    // 150 frames are 2.5 s, five times the clip's length. A position still below 0.5 s shows that
    // it wraps with each loop.
    frames(150);
    EXPECT_TRUE(looper->isPlaying());
    EXPECT_LT(looper->time(), 0.5f);
    looper->stop();
    EXPECT_FALSE(looper->isPlaying());

    looper->play();
    // Disabling stops the sound at once, without waiting for a frame, and enabling again does not
    // resume it or repeat the play on awake. Deactivating the whole object has the same lasting
    // effect.
    looper->setEnabled(false);
    EXPECT_FALSE(looper->isPlaying());
    frames(1);
    looper->setEnabled(true);
    EXPECT_FALSE(looper->isPlaying());  // disabling stopped it
    looper->play();
    SceneObject& object = looper->object();
    object.setActive(false);
    frames(1);
    object.setActive(true);
    EXPECT_FALSE(looper->isPlaying());
}

// Hears what the sources ask for.
class RecordingOutput final : public AudioOutput {
public:
    std::map<Voice, VoiceSettings> voices;
    Voice start(const SoundClip&, const VoiceSettings& s) override {
        voices[++next] = s;
        return next;
    }
    void change(Voice v, const VoiceSettings& s) override { voices[v] = s; }
    void stop(Voice v) override { voices.erase(v); }
    bool playing(Voice v) const override { return voices.count(v) > 0; }
    float position(Voice) const override { return 0; }
    Voice next = 0;
};

TEST_F(AudioTest, MasterVolumeAndSourceVolumeReachTheOutput) {
    auto out = std::make_unique<RecordingOutput>();
    // The reference is taken before ownership moves to the audio system; the object stays where it
    // is, so the test can go on reading it.
    RecordingOutput& rec = *out;
    audio().setOutput(std::move(out));
    speaker->play();
    // The looper began on the earlier output and is not started again on this one, so the only
    // voice is the speaker's.
    ASSERT_EQ(rec.voices.size(), 1u);
    EXPECT_FLOAT_EQ(rec.voices.begin()->second.volume, 0.8f);
    audio().setMasterVolume(0.5f);
    frames(1);
    // The volumes multiply: 0.8 of the source times 0.5 of the master. The new value arrives with
    // the next frame, through change, while the voice plays on.
    EXPECT_FLOAT_EQ(rec.voices.begin()->second.volume, 0.4f);
    speaker->mute = true;
    frames(1);
    // Muting sends volume 0 but keeps the voice, so begin() still has an entry to read.
    EXPECT_FLOAT_EQ(rec.voices.begin()->second.volume, 0);
    // The master volume belongs to the game and outlives the scene.
    ASSERT_TRUE(game.scenes().loadNow("world_audio"));
    EXPECT_FLOAT_EQ(audio().masterVolume(), 0.5f);
    EXPECT_TRUE(rec.voices.size() == 1 && rec.voices.begin()->second.loop);  // only the new looper plays
}

// The frame's pass keeps up only the sources that have voices: a source must be kept in step
// again once it plays after falling silent, a one-shot alone keeps its source in the pass, and a
// source made in the slot of a removed one is kept in step as well.
TEST_F(AudioTest, EverySourceWithAVoiceIsKeptInStep) {
    auto out = std::make_unique<RecordingOutput>();
    RecordingOutput& rec = *out;
    audio().setOutput(std::move(out));
    const ClipRef clip = speaker->clip;
    auto volumeOf = [&](RecordingOutput::Voice v) { return rec.voices.count(v) ? rec.voices[v].volume : -1.0f; };

    speaker->play();
    RecordingOutput::Voice first = rec.next;
    frames(1);
    rec.voices.erase(first);  // the clip came to its end
    frames(1);
    EXPECT_FALSE(speaker->isPlaying());
    speaker->play();
    RecordingOutput::Voice again = rec.next;
    audio().setMasterVolume(0.5f);
    frames(1);
    EXPECT_FLOAT_EQ(volumeOf(again), 0.4f) << "a source playing again after falling silent";

    speaker->stop();
    frames(1);
    speaker->playOneShot(clip);
    RecordingOutput::Voice shot = rec.next;
    frames(1);
    ASSERT_TRUE(rec.voices.count(shot));
    speaker->setEnabled(false);
    frames(1);
    EXPECT_FALSE(rec.voices.count(shot)) << "a disabled source's one-shot falls silent";
    speaker->setEnabled(true);

    looper->stop();
    game.world().destroy(looper->object());
    frames(1);
    SceneObject& fresh = game.world().createObject("Fresh speaker");
    AudioSource* made = fresh.addComponent<AudioSource>();
    made->clip = clip;
    made->volume = 1;
    made->play();
    RecordingOutput::Voice madeVoice = rec.next;
    audio().setMasterVolume(0.25f);
    frames(1);
    EXPECT_FLOAT_EQ(volumeOf(madeVoice), 0.25f) << "a source in a reused slot";
    made->mute = true;
    frames(1);
    EXPECT_FLOAT_EQ(volumeOf(madeVoice), 0) << "a source in a reused slot";
}

} // namespace
} // namespace cb
