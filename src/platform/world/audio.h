#pragma once
// Audio: sources that play sound clips (assets: sounds/NAME.wav with their length, assets.h), one
// master volume per game, and the output that makes them heard.
//
// The output is an interface: the desktop device plugs in one that plays through the sound card;
// without one a game has the silent output, which still keeps time, so a source reads as playing
// exactly as long as it would be heard. Sound runs in real time: it goes on at clock scale 0.

#include "platform/core/game.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace cb {

struct VoiceSettings {
    float volume = 1;  // 0..1, master volume already applied
    float pitch = 1;   // playback rate; 2 plays an octave up in half the time
    bool loop = false;
};

class AudioOutput {
public:
    using Voice = uint64_t;  // 0 is no voice
    virtual ~AudioOutput() = default;

    virtual Voice start(const SoundClip& clip, const VoiceSettings& settings) = 0;
    virtual void change(Voice voice, const VoiceSettings& settings) = 0;
    virtual void stop(Voice voice) = 0;
    // True while the voice would be heard (a looping voice until stopped).
    virtual bool playing(Voice voice) const = 0;
    // Seconds into the clip.
    virtual float position(Voice voice) const = 0;
    // Called once a frame with the real time that passed; outputs with their own clock may
    // ignore it.
    virtual void advance(float realSeconds) { (void)realSeconds; }
};

// Plays nothing and keeps time by the clips' lengths.
class SilentAudioOutput final : public AudioOutput {
public:
    Voice start(const SoundClip& clip, const VoiceSettings& settings) override;
    void change(Voice voice, const VoiceSettings& settings) override;
    void stop(Voice voice) override { voices_.erase(voice); }
    bool playing(Voice voice) const override { return voices_.count(voice) > 0; }
    float position(Voice voice) const override;
    void advance(float realSeconds) override;
    size_t voiceCount() const { return voices_.size(); }

private:
    struct Playing {
        float length;
        float elapsed = 0;  // seconds of the clip played
        VoiceSettings settings;
    };
    std::unordered_map<Voice, Playing> voices_;
    Voice next_ = 1;
};

class AudioSource final : public Component {
public:
    static constexpr const char* kKind = "AudioSource";
    static void describe(Describer<AudioSource>& d);

    ClipRef clip;
    float volume = 1;  // 0..1
    float pitch = 1;   // playback rate, above 0
    bool loop = false;
    bool playOnAwake = false;
    bool mute = false;

    // Starts the clip from its beginning (again, if it was playing). Ignored when the source is
    // disabled or inactive or has no clip.
    void play();
    void stop();
    bool isPlaying() const;
    // Seconds into the clip.
    float time() const;
    // Plays a clip once on top of whatever plays; does not count as playing.
    void playOneShot(ClipRef oneShot, float volumeScale = 1);

    void awake() override;
    void onDestroy() override;

private:
    friend class Audio;
    AudioOutput::Voice voice_ = 0;
    std::vector<AudioOutput::Voice> oneShots_;
    VoiceSettings applied_;
    int32_t audioSlot_ = -1;
    bool sounding_ = false;  // in the service's list of sources with voices
};

// Keeps the sources' voices in step with their fields and the master volume, at the end of
// every frame.
class Audio final : public Service {
public:
    explicit Audio(Game& game);
    ~Audio() override;
    void runPhase(FramePhase phase) override;

    float masterVolume() const { return master_; }
    void setMasterVolume(float v);

    AudioOutput& output() { return *output_; }
    // The device's output replaces the silent one; what was playing stops.
    void setOutput(std::unique_ptr<AudioOutput> output);

private:
    friend class AudioSource;
    VoiceSettings settingsOf(const AudioSource& s, float scale = 1) const;
    void stopAll();
    // A source that started a voice joins the sounding list (kept in slot order); the frame's
    // pass looks at those only, as a source without voices has nothing to keep in step.
    void noteSounding(AudioSource& s);
    Game& game_;
    std::unique_ptr<AudioOutput> output_;
    std::vector<Ref<AudioSource>> sources_;
    std::vector<uint32_t> free_;
    std::vector<uint32_t> sounding_;  // slots of sources that may have voices, in slot order
    float master_ = 1;
};

Audio& audio();
Audio* audioOf(Game& game);

void registerAudioKinds();
void installAudio(Game& game);

} // namespace cb
