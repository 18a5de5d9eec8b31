#pragma once
// Sound through SDL_mixer: each voice plays a clip (read once from its WAV file and kept) on a
// mixer channel, looping or once, at its volume (the master volume is already in it). SDL_mixer
// has no playback rate per channel, so pitch is not heard; voices keep time by the real clock
// for their position.

#include "platform/world/audio.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct Mix_Chunk;

namespace cb::desktop {

class MixerAudioOutput final : public AudioOutput {
public:
    static constexpr int kChannels = 48;  // voices heard at once; more are dropped

    using LogLine = std::function<void(std::string)>;
    // Opens the sound device; nullptr with `error` set when there is none.
    static std::unique_ptr<MixerAudioOutput> open(LogLine log, std::string& error);
    ~MixerAudioOutput() override;

    Voice start(const SoundClip& clip, const VoiceSettings& settings) override;
    void change(Voice voice, const VoiceSettings& settings) override;
    void stop(Voice voice) override;
    bool playing(Voice voice) const override;
    float position(Voice voice) const override;

private:
    MixerAudioOutput() = default;
    struct Channel {
        Voice voice = 0;
        float length = 0;
        bool loop = false;
        uint64_t startedAt = 0;  // SDL performance counter
    };
    Mix_Chunk* chunk(const std::string& file);
    int channelOf(Voice voice) const;

    LogLine log_;
    std::unordered_map<std::string, Mix_Chunk*> chunks_;
    std::vector<Channel> channels_;
    Voice next_ = 1;
    bool warnedFull_ = false;
};

} // namespace cb::desktop
