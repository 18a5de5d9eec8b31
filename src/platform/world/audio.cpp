/*
 * Plays sounds for source components through a replaceable output, whose built-in version makes no
 * sound and only counts time, so that voices still end and loop. A source asks the service for its
 * settings, starts a voice on the output and is then entered in a sorted list of sounding slots.
 * Once per frame, in the draw phase, the service walks that list, passes on changed settings,
 * advances the output and drops sources with nothing left to play. Voice 0 stands for no voice
 * throughout.
 */
#include "platform/world/audio.h"
#include "platform/core/reflection.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace cb {

// ---------------------------------------------------------------------------------------------
// Silent output

AudioOutput::Voice SilentAudioOutput::start(const SoundClip& clip, const VoiceSettings& settings) {
    // Written as a negated comparison so that a NaN length is turned away along with zero and
    // negative ones.
    if (!(clip.lengthSeconds > 0)) return 0;  // nothing to hear
    Voice v = next_++;
    voices_[v] = {clip.lengthSeconds, 0, settings};
    return v;
}

void SilentAudioOutput::change(Voice voice, const VoiceSettings& settings) {
    if (auto it = voices_.find(voice); it != voices_.end()) it->second.settings = settings;
}

float SilentAudioOutput::position(Voice voice) const {
    auto it = voices_.find(voice);
    return it == voices_.end() ? 0 : it->second.elapsed;
}

void SilentAudioOutput::advance(float realSeconds) {
    if (!(realSeconds > 0)) return;
    for (auto it = voices_.begin(); it != voices_.end();) {
        Playing& p = it->second;
        // A negative pitch counts as 0, which holds the voice where it is instead of running it
        // backwards.
        p.elapsed += realSeconds * std::max(0.0f, p.settings.pitch);
        if (p.elapsed >= p.length) {
            if (p.settings.loop) {
                // Keeps the overshoot, even across several loops: a 2 s clip at 1.5 s, advanced
                // 0.5 s at pitch 2, reaches 2.5 and goes on from 0.5.
                p.elapsed = std::fmod(p.elapsed, p.length);
            } else {
                it = voices_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

// ---------------------------------------------------------------------------------------------
// Sources

void AudioSource::describe(Describer<AudioSource>& d) {
    d.field("clip", &AudioSource::clip, "sound clip name (sounds/NAME.wav)")
        .field("volume", &AudioSource::volume, "0 to 1")
        .field("pitch", &AudioSource::pitch, "playback rate, above 0")
        .field("loop", &AudioSource::loop, "starts over at the end until stopped")
        .field("playOnAwake", &AudioSource::playOnAwake, "plays when made")
        .field("mute", &AudioSource::mute, "plays without being heard")
        .operation("play", &AudioSource::play)
        .operation("stop", &AudioSource::stop);
}

// Restarts the clip if its voice is still running; one-shots already started play on.
void AudioSource::play() {
    Game* g = world().game();
    Audio* a = g ? audioOf(*g) : nullptr;
    if (!a || !clip || !isActiveAndEnabled()) return;
    if (voice_) a->output().stop(voice_);
    // Remembered so that runPhase can tell when the fields have moved away from what the voice was
    // given.
    applied_ = a->settingsOf(*this);
    voice_ = a->output().start(*clip.get(), applied_);
    if (voice_) a->noteSounding(*this);
}

// Ends only the main voice. The source stays in the sounding list until runPhase finds it has no
// voices left.
void AudioSource::stop() {
    Game* g = world().game();
    Audio* a = g ? audioOf(*g) : nullptr;
    if (a && voice_) a->output().stop(voice_);
    voice_ = 0;
}

bool AudioSource::isPlaying() const {
    Game* g = world().game();
    Audio* a = g ? audioOf(*g) : nullptr;
    return a && voice_ && isActiveAndEnabled() && a->output().playing(voice_);
}

float AudioSource::time() const {
    Game* g = world().game();
    Audio* a = g ? audioOf(*g) : nullptr;
    return a && voice_ ? a->output().position(voice_) : 0;
}

// Each call adds a voice of its own, so one-shots overlap. Their settings are fixed here: runPhase
// updates only the main voice.
void AudioSource::playOneShot(ClipRef oneShot, float volumeScale) {
    Game* g = world().game();
    Audio* a = g ? audioOf(*g) : nullptr;
    if (!a || !oneShot || !isActiveAndEnabled()) return;
    VoiceSettings s = a->settingsOf(*this, volumeScale);
    s.loop = false;
    if (AudioOutput::Voice v = a->output().start(*oneShot.get(), s)) {
        oneShots_.push_back(v);
        a->noteSounding(*this);
    }
}

void AudioSource::awake() {
    Game* g = world().game();
    Audio* a = g ? audioOf(*g) : nullptr;
    if (!a) return;
    // The slot must be taken before playOnAwake starts a voice, because noteSounding ignores a
    // source without one.
    if (audioSlot_ < 0) {
        if (!a->free_.empty()) {
            audioSlot_ = static_cast<int32_t>(a->free_.back());
            a->free_.pop_back();
            a->sources_[size_t(audioSlot_)] = Ref<AudioSource>(this);
        } else {
            audioSlot_ = static_cast<int32_t>(a->sources_.size());
            a->sources_.emplace_back(this);
        }
    }
    if (playOnAwake) play();
}

void AudioSource::onDestroy() {
    Game* g = world().game();
    Audio* a = g ? audioOf(*g) : nullptr;
    if (!a) return;
    stop();
    for (auto v : oneShots_) a->output().stop(v);
    oneShots_.clear();
    if (audioSlot_ >= 0) {
        // The flag guarantees the slot is in the list, so lower_bound lands exactly on it. The
        // entry has to go before the slot is freed, or it would point to the slot's next owner.
        if (sounding_) {
            auto& list = a->sounding_;
            list.erase(std::lower_bound(list.begin(), list.end(), static_cast<uint32_t>(audioSlot_)));
            sounding_ = false;
        }
        a->sources_[size_t(audioSlot_)] = {};
        a->free_.push_back(static_cast<uint32_t>(audioSlot_));
        audioSlot_ = -1;
    }
}

// ---------------------------------------------------------------------------------------------
// Service

Audio::Audio(Game& game) : game_(game), output_(std::make_unique<SilentAudioOutput>()) {}

Audio::~Audio() {
    stopAll();
    for (auto& r : sources_)
        if (AudioSource* s = r.get()) s->audioSlot_ = -1;
}

VoiceSettings Audio::settingsOf(const AudioSource& s, float scale) const {
    VoiceSettings v;
    // The scaled volume is clamped before the master applies: volume 0.8 at scale 2 gives 1, and a
    // master of 0.5 makes it 0.5.
    v.volume = s.mute ? 0.0f : std::clamp(s.volume * scale, 0.0f, 1.0f) * master_;
    v.pitch = s.pitch > 0 ? s.pitch : 1.0f;
    v.loop = s.loop;
    return v;
}

void Audio::noteSounding(AudioSource& s) {
    if (s.sounding_ || s.audioSlot_ < 0) return;
    const auto slot = static_cast<uint32_t>(s.audioSlot_);
    // Inserting at the lower bound keeps the slots ascending, which the search in onDestroy relies
    // on.
    sounding_.insert(std::lower_bound(sounding_.begin(), sounding_.end(), slot), slot);
    s.sounding_ = true;
}

// Main voices pick the new value up in the next draw phase.
void Audio::setMasterVolume(float v) { master_ = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; }

void Audio::stopAll() {
    for (auto& r : sources_)
        if (AudioSource* s = r.get()) {
            if (s->voice_) output_->stop(s->voice_);
            s->voice_ = 0;
            for (auto v : s->oneShots_) output_->stop(v);
            s->oneShots_.clear();
        }
}

void Audio::setOutput(std::unique_ptr<AudioOutput> output) {
    assert(output);
    // Voice numbers belong to the output that gave them, so they are all cleared before it is
    // replaced.
    stopAll();
    output_ = std::move(output);
}

void Audio::runPhase(FramePhase phase) {
    if (phase != FramePhase::Draw) return;
    for (uint32_t slot : sounding_) {
        AudioSource* s = sources_[slot].get();
        if (!s) continue;
        if (!s->isActiveAndEnabled()) {
            // A disabled or inactive source falls silent.
            if (s->voice_) s->stop();
            for (auto v : s->oneShots_) output_->stop(v);
            s->oneShots_.clear();
            continue;
        }
        if (s->voice_) {
            VoiceSettings want = settingsOf(*s);
            if (want.volume != s->applied_.volume || want.pitch != s->applied_.pitch || want.loop != s->applied_.loop) {
                output_->change(s->voice_, want);
                s->applied_ = want;
            }
        }
    }
    // Unscaled time keeps sounds independent of the game's time scale. Advancing after the changes
    // lets a new pitch count for this frame, and before the clean-up lets voices that end now be
    // dropped at once.
    output_->advance(game_.clock().unscaledDeltaTime());
    // Sources whose voices have all ended leave the list until they start another.
    std::erase_if(sounding_, [&](uint32_t slot) {
        AudioSource* s = sources_[slot].get();
        if (!s) return true;
        if (s->voice_ && !output_->playing(s->voice_)) s->voice_ = 0;
        std::erase_if(s->oneShots_, [&](AudioOutput::Voice v) { return !output_->playing(v); });
        if (s->voice_ || !s->oneShots_.empty()) return false;
        s->sounding_ = false;
        return true;
    });
}

Audio* audioOf(Game& game) { return game.service<Audio>(); }

Audio& audio() {
    Audio* a = audioOf(Game::current());
    assert(a && "this game has no audio");
    return *a;
}

void registerAudioKinds() { kindOf<AudioSource>(); }

void installAudio(Game& game) { game.addService(std::make_unique<Audio>(game)); }

} // namespace cb
