/*
 * Plays sound clips on a fixed set of SDL_mixer channels and maps voice ids to them. start() loads
 * or reuses the clip's chunk, lets the mixer pick a free channel and records the new voice in that
 * channel's slot. The other calls search the slots for the id, so a voice whose channel was reused
 * or stopped is simply not found: changes do nothing and its position is 0.
 */
#include "desktop/mixer_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

namespace cb::desktop {

std::unique_ptr<MixerAudioOutput> MixerAudioOutput::open(LogLine log, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        error = Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<MixerAudioOutput> out(new MixerAudioOutput());
    out->log_ = std::move(log);
    Mix_AllocateChannels(kChannels);
    out->channels_.resize(kChannels);
    return out;
}

MixerAudioOutput::~MixerAudioOutput() {
    // Channels are halted first because a playing one still reads its chunk, and chunks are freed
    // before the device closes.
    Mix_HaltChannel(-1);
    for (auto& [file, c] : chunks_)
        if (c) Mix_FreeChunk(c);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* MixerAudioOutput::chunk(const std::string& file) {
    auto it = chunks_.find(file);
    if (it != chunks_.end()) return it->second;
    Mix_Chunk* c = Mix_LoadWAV(file.c_str());
    // A file that cannot be read stays silent without being read again.
    if (!c && log_) log_("cannot play the sound " + file + ": " + Mix_GetError());
    // A failed load is stored as null, so it is logged once and later starts return 0 at once.
    chunks_.emplace(file, c);
    return c;
}

int MixerAudioOutput::channelOf(Voice voice) const {
    // Voice 0 marks an idle slot, so looking it up would wrongly match one.
    if (voice == 0) return -1;
    for (size_t i = 0; i < channels_.size(); ++i)
        if (channels_[i].voice == voice) return static_cast<int>(i);
    return -1;
}

namespace {
// Maps 0 to 1 onto the mixer's range of 0 to 128, so 0.5 becomes 64; values outside are clamped.
int mixVolume(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME)); }
} // namespace

AudioOutput::Voice MixerAudioOutput::start(const SoundClip& clip, const VoiceSettings& s) {
    Mix_Chunk* c = chunk(clip.file);
    if (!c) return 0;
    int ch = Mix_PlayChannel(-1, c, s.loop ? -1 : 0);
    if (ch < 0 || ch >= static_cast<int>(channels_.size())) {
        if (!warnedFull_ && log_) log_("every sound channel is busy; further sounds are dropped while they are");
        warnedFull_ = true;
        return 0;
    }
    // A channel keeps the volume of its previous sound, so it is set on each start.
    Mix_Volume(ch, mixVolume(s.volume));
    Voice v = next_++;
    channels_[size_t(ch)] = {v, clip.lengthSeconds, s.loop, SDL_GetPerformanceCounter()};
    return v;
}

void MixerAudioOutput::change(Voice voice, const VoiceSettings& s) {
    int ch = channelOf(voice);
    if (ch < 0) return;
    Mix_Volume(ch, mixVolume(s.volume));
}

void MixerAudioOutput::stop(Voice voice) {
    int ch = channelOf(voice);
    if (ch < 0) return;
    Mix_HaltChannel(ch);
    channels_[size_t(ch)].voice = 0;
}

bool MixerAudioOutput::playing(Voice voice) const {
    int ch = channelOf(voice);
    return ch >= 0 && Mix_Playing(ch) != 0;
}

float MixerAudioOutput::position(Voice voice) const {
    int ch = channelOf(voice);
    if (ch < 0) return 0;
    const Channel& c = channels_[size_t(ch)];
    double t = static_cast<double>(SDL_GetPerformanceCounter() - c.startedAt) / static_cast<double>(SDL_GetPerformanceFrequency());
    if (c.length <= 0) return static_cast<float>(t);
    // A looping clip wraps: 5 s after the start of a 2 s clip the position is 1 s. A clip played
    // once stops at its length instead.
    if (c.loop) return static_cast<float>(std::fmod(t, static_cast<double>(c.length)));
    return static_cast<float>(std::min(t, static_cast<double>(c.length)));
}

} // namespace cb::desktop
