#pragma once
// The game's generated assets: its sound clips, synthesised from a few oscillators, filters and
// envelopes with a fixed noise seed, and its application icon, drawn from rectangles. Everything
// here is deterministic, so running the generator again gives the same files.

#include <cstdint>
#include <string>
#include <vector>

namespace cb::synth {

constexpr int kSampleRate = 22050;  // Hz; mono, 16-bit

struct Clip {
    std::string name;            // file name without ".wav"
    std::vector<int16_t> samples;
    bool loops = false;          // made to repeat without a seam
};

// Every clip the game uses: tap, hit, bow_shot, explosion, death_cry, gold_chime, music.
std::vector<Clip> allClips();

// A 16-bit mono PCM WAV file of the samples.
std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int sampleRate = kSampleRate);

// The icon as RGBA rows from the top, `size` × `size` pixels.
std::vector<uint8_t> iconPixels(int size);

} // namespace cb::synth
