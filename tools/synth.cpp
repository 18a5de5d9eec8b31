#include "synth.h"

#include <algorithm>
#include <cmath>

namespace cb::synth {

namespace {

constexpr double kTau = 6.283185307179586;
constexpr double kPi = kTau / 2;
constexpr double kRate = kSampleRate;

// A fixed-seed noise source (xorshift32), the same on every run.
class Noise {
public:
    // The seed must not be zero: shifts and xors of zero stay zero, and every output would be -1.
    explicit Noise(uint32_t seed) : s_(seed) {}
    double next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        // Dividing by 2^31 maps the 32-bit state to 0 ... 2, then shifts it down. A state of
        // 2147483648 gives 0.
        return static_cast<double>(s_) / 2147483648.0 - 1.0;  // -1 ... 1
    }

private:
    uint32_t s_;
};

// One-pole low-pass; `cutoff` in Hz.
class LowPass {
public:
    double run(double x, double cutoff) {
        // The share of the gap to the input closed in one sample: about 0.11 at 400 Hz and 0.76 at
        // 5000 Hz. It is worked out on each call so callers can sweep the cutoff.
        double a = 1.0 - std::exp(-kTau * cutoff / kRate);
        y_ += a * (x - y_);
        return y_;
    }

private:
    double y_ = 0;
};

// A resonant band-pass (state-variable filter); `q` above 0.5 rings longer.
class BandPass {
public:
    double run(double x, double centre, double q) {
        // The centre is capped at a sixth of the sample rate, 3675 Hz, where f reaches 1. Larger
        // steps would bring this filter towards instability.
        double f = 2.0 * std::sin(kTau * 0.5 * std::min(centre, kRate / 6) / kRate);
        // The order matters: low takes the previous band, high takes the new low and the previous
        // band, and band is updated last.
        low_ += f * band_;
        double high = x - low_ - band_ / q;
        band_ += f * high;
        return band_;
    }

private:
    double low_ = 0, band_ = 0;
};

using Buffer = std::vector<double>;

// The length is cut down to whole samples: 0.05 s is 1102.5, so 1102.
Buffer silence(double seconds) { return Buffer(static_cast<size_t>(seconds * kRate), 0.0); }
double timeOf(size_t i) { return static_cast<double>(i) / kRate; }
// Halves every halfLife seconds: decay(0.012, 0.006) is 0.25. A negative t would give more than 1.
double decay(double t, double halfLife) { return std::exp2(-t / halfLife); }
// A short rise at the start so no clip begins with a click.
double attack(double t, double seconds) { return t < seconds ? t / seconds : 1.0; }

// A short fall to silence at the end, so a clip cut off mid-wave does not click.
Buffer faded(Buffer b) {
    // Covers the last 220 samples, or the whole buffer if it is shorter. The final sample is
    // multiplied by 0 and the gain rises going backwards from it.
    size_t n = std::min(b.size(), static_cast<size_t>(0.01 * kRate));
    for (size_t i = 0; i < n; ++i) b[b.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(n);
    return b;
}

// Scales the buffer so its loudest sample lands on peak, so levels inside a generator only matter
// relative to each other. With peak 0.7 the loudest sample becomes 22937 in size.
std::vector<int16_t> quantise(const Buffer& b, double peak) {
    double top = 0;
    for (double v : b) top = std::max(top, std::abs(v));
    // A silent or empty buffer has no top to divide by, so its gain is 0.
    double gain = top > 0 ? peak / top : 0;
    std::vector<int16_t> out(b.size());
    for (size_t i = 0; i < b.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(std::clamp(b[i] * gain, -1.0, 1.0) * 32767.0));
    return out;
}

Buffer tap() {
    Buffer b = silence(0.05);
    Noise n(11);
    LowPass lp;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = timeOf(i);
        double click = std::sin(kTau * 1750 * t) * decay(t, 0.006);
        double tick = lp.run(n.next(), 5000) * decay(t, 0.002);
        b[i] = (click + 0.6 * tick) * attack(t, 0.0005);
    }
    return b;
}

// Steel on steel: inharmonic partials over a short burst of filtered noise.
Buffer hit() {
    Buffer b = silence(0.35);
    Noise n(23);
    BandPass bp;
    // Each row is frequency in Hz, level and half-life in seconds. Higher partials are quieter and
    // die sooner, so the ring dulls as it fades.
    const double partials[][3] = {{620, 1.0, 0.05}, {1447, 0.7, 0.04}, {2311, 0.5, 0.03}, {3560, 0.3, 0.02}};
    for (size_t i = 0; i < b.size(); ++i) {
        double t = timeOf(i);
        double ring = 0;
        for (auto& p : partials) ring += p[1] * std::sin(kTau * p[0] * t) * decay(t, p[2]);
        double thud = bp.run(n.next(), 900, 0.8) * decay(t, 0.015);
        b[i] = (0.6 * ring + thud) * attack(t, 0.001);
    }
    return b;
}

// A plucked string (a delay line with averaging) and the arrow's whoosh after it.
Buffer bowShot() {
    Buffer b = silence(0.45);
    Noise n(37);
    // The line's length sets the pitch: 225 samples at 22050 Hz repeat 98 times a second.
    size_t period = static_cast<size_t>(kRate / 98.0);
    std::vector<double> line(period);
    for (auto& v : line) v = n.next();
    LowPass air;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = timeOf(i);
        size_t k = i % period;
        double s = line[k];
        // Each pass averages a slot with its neighbour, which wears away high frequencies first,
        // and 0.996 loses a little more. The old value was read into s beforehand, since this
        // overwrites it.
        line[k] = 0.5 * (s + line[(k + 1) % period]) * 0.996;
        // The whoosh follows half a sine, silent at 0, loudest at 0.2 s and silent again from 0.4
        // s, where min holds it.
        double whoosh = air.run(n.next(), 400 + 3000 * t) * std::sin(std::min(t / 0.4, 1.0) * kTau * 0.5) * 0.5;
        b[i] = (s * decay(t, 0.06) + whoosh) * attack(t, 0.001);
    }
    return b;
}

// A low thump that falls in pitch under a long roar of darkening noise.
Buffer explosion() {
    Buffer b = silence(1.8);
    Noise n(41);
    LowPass rumble, crack;
    double phase = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = timeOf(i);
        // Phase is summed step by step because the frequency changes, from 120 Hz at the start to
        // 80 at 0.08 s and on towards 40.
        phase += kTau * (40 + 80 * decay(t, 0.08)) / kRate;
        double thump = std::sin(phase) * decay(t, 0.25);
        double roar = rumble.run(n.next(), 150 + 1800 * decay(t, 0.2)) * decay(t, 0.45) * 2.5;
        // Roar and snap take turns drawing from one noise source, so swapping these lines would
        // change the clip.
        double snap = crack.run(n.next(), 6000) * decay(t, 0.02);
        b[i] = (thump + roar + 0.5 * snap) * attack(t, 0.002);
    }
    return b;
}

// A voice-like cry: a sawtooth with vibrato falling in pitch, shaped by two vowel formants.
Buffer deathCry() {
    Buffer b = silence(1.0);
    Noise n(53);
    BandPass f1, f2;
    double phase = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = timeOf(i);
        double pitch = 180 + 240 * decay(t, 0.35) + 9 * std::sin(kTau * 6 * t);
        // Phase is counted in cycles here, not radians, and wrapped to 0 ... 1 so that 2 * phase -
        // 1 is the sawtooth.
        phase += pitch / kRate;
        phase -= std::floor(phase);
        double saw = 2 * phase - 1 + 0.05 * n.next();
        double voice = f1.run(saw, 750 - 200 * t, 4) + 0.6 * f2.run(saw, 1150 - 300 * t, 5);
        double env = attack(t, 0.05) * (t < 0.7 ? 1.0 : decay(t - 0.7, 0.06));
        b[i] = voice * env;
    }
    return b;
}

// Two bell strikes, the second a fifth above: coins counted.
Buffer goldChime() {
    Buffer b = silence(0.9);
    const double strikes[][2] = {{0.0, 1318.5}, {0.09, 1975.5}};
    // Frequency multiple and level of each partial. The highest, 5.4 x 1975.5 = 10668 Hz, lies
    // just under half the sample rate, 11025; anything above that would fold back as a false tone.
    const double ratios[][2] = {{1.0, 1.0}, {2.76, 0.4}, {5.4, 0.2}};
    for (size_t i = 0; i < b.size(); ++i) {
        double t = timeOf(i);
        double v = 0;
        for (auto& s : strikes) {
            double u = t - s[0];
            // The second strike has not sounded yet, and a negative time would make decay grow
            // instead of fade.
            if (u < 0) continue;
            for (auto& r : ratios) v += r[1] * std::sin(kTau * s[1] * r[0] * u) * decay(u, 0.12 / r[0]) * attack(u, 0.001);
        }
        b[i] = v;
    }
    return b;
}

// Note 69 is 440 Hz and 12 steps double it, so note 38 is about 73.4 Hz.
double noteHz(int midi) { return 440.0 * std::exp2((midi - 69) / 12.0); }

// Adds a note into a looping buffer; what runs past the end wraps to the start, so the loop has
// no seam.
void addWrapped(Buffer& b, double start, double length, const auto& voice) {
    // The voice gets time from the note's own start, not the loop's. The last melody note starts
    // at 9.0 s and lasts 0.9 s, so its final 0.3 s are added to the opening. The buffer must not
    // be empty.
    size_t from = static_cast<size_t>(start * kRate);
    size_t n = static_cast<size_t>(length * kRate);
    for (size_t k = 0; k < n; ++k) b[(from + k) % b.size()] += voice(timeOf(k));
}

// A loop of 32 bars in D minor at 100 beats a minute (76.8 s), in eight sections of four bars so
// that it does not tire: the theme, the theme answered, a second progression twice, a quiet
// middle without drums, the theme with a counter line, the second progression, and a turnaround
// that leads back to the start. Bass, plucked melody, pad and drums; every note that runs past
// the end wraps to the start, so the loop has no seam.
Buffer music() {
    constexpr double kBeat = 0.6;
    constexpr int kBarsPerSection = 4, kSections = 8;
    Buffer b = silence(kSections * kBarsPerSection * 4 * kBeat);
    Noise n(67);
    struct Progression {
        int roots[4];
        int chords[4][3];
    };
    const Progression progressions[3] = {
        {{38, 34, 36, 33}, {{62, 65, 69}, {58, 62, 65}, {60, 64, 67}, {57, 61, 64}}},  // Dm Bb C A
        {{41, 36, 38, 33}, {{65, 69, 72}, {60, 64, 67}, {62, 65, 69}, {57, 61, 64}}},  // F C Dm A
        {{34, 36, 38, 33}, {{58, 62, 65}, {60, 64, 67}, {62, 65, 69}, {57, 61, 64}}},  // Bb C Dm A
    };
    const int melodies[4][16] = {
        {74, 0, 72, 74, 77, 0, 74, 72, 72, 0, 70, 69, 69, 0, 73, 76},
        {77, 0, 76, 74, 72, 0, 74, 76, 72, 0, 74, 72, 69, 0, 0, 73},
        {72, 0, 69, 72, 76, 0, 72, 69, 74, 0, 72, 74, 73, 0, 69, 0},
        {81, 0, 0, 77, 79, 0, 0, 76, 77, 0, 0, 74, 73, 0, 0, 0},
    };
    struct Section {
        int progression, melody;
        bool drums, hats, counter;
        double melodyLevel;
    };
    const Section sections[kSections] = {
        {0, 0, true, true, false, 1.0},   {0, 1, true, true, false, 1.0}, {1, 2, true, true, false, 0.9},
        {1, 2, true, false, true, 0.8},   {2, 3, false, false, false, 0.7}, {0, 0, true, true, true, 1.0},
        {1, 1, true, true, false, 0.9},   {2, 3, true, false, false, 0.8},
    };
    for (int si = 0; si < kSections; ++si) {
        const Section& sec = sections[si];
        const Progression& prog = progressions[sec.progression];
        const double sectionStart = si * kBarsPerSection * 4 * kBeat;
        for (int bar = 0; bar < kBarsPerSection; ++bar) {
            double barStart = sectionStart + bar * 4 * kBeat;
            int chord = bar % 4;
            // Bass: every beat in the full sections, held half notes in the quiet one.
            int bassNotes = sec.drums ? 4 : 2;
            for (int beat = 0; beat < bassNotes; ++beat) {
                double f = noteHz(prog.roots[chord] + (sec.drums && beat == 3 && bar % 2 ? 7 : 0));
                double len = 4 * kBeat / bassNotes;
                addWrapped(b, barStart + beat * len, len * 0.95, [f, len](double t) {
                    double tri = 2 / kPi * std::asin(std::sin(kTau * f * t));
                    return 0.5 * tri * attack(t, 0.01) * decay(t, 0.5 * len / kBeat);
                });
            }
            for (int note : prog.chords[chord]) {
                double f = noteHz(note);
                double level = sec.drums ? 0.07 : 0.1;
                addWrapped(b, barStart, 4 * kBeat, [f, level](double t) {
                    double env = attack(t, 0.4) * (t < 2.0 ? 1.0 : decay(t - 2.0, 0.15));
                    return level * (std::sin(kTau * f * t) + 0.3 * std::sin(kTau * 2 * f * t + 0.5 * std::sin(kTau * 0.5 * t))) * env;
                });
            }
            // The counter line: the chord's top note a beat late, an octave up, soft.
            if (sec.counter) {
                double f = noteHz(prog.chords[chord][2] + 12);
                addWrapped(b, barStart + kBeat, 2 * kBeat, [f](double t) {
                    return 0.08 * std::sin(kTau * f * t) * attack(t, 0.05) * decay(t, 0.5);
                });
            }
        }
        for (int step = 0; step < 16; ++step) {
            // The melody plays over the first two bars of each half of the section.
            for (int half = 0; half < 2; ++half) {
                double at = sectionStart + half * 8 * kBeat + step * kBeat * 0.5;
                if (int note = melodies[sec.melody][step]) {
                    double f = noteHz(note);
                    double level = 0.22 * sec.melodyLevel * (half == 1 ? 0.85 : 1.0);
                    addWrapped(b, at, kBeat * 1.5, [f, level](double t) {
                        double v = std::sin(kTau * f * t) + 0.35 * std::sin(kTau * 2 * f * t) + 0.15 * std::sin(kTau * 3 * f * t);
                        return level * v * attack(t, 0.005) * decay(t, 0.18);
                    });
                }
            }
        }
        if (!sec.drums) continue;
        for (int step = 0; step < kBarsPerSection * 4; ++step) {
            double at = sectionStart + step * kBeat;
            addWrapped(b, at, 0.3, [](double t) {
                double pitch = 45 + 90 * decay(t, 0.02);
                return 0.6 * std::sin(kTau * pitch * t) * decay(t, 0.06);
            });
            if (step % 2 == 1) {
                Buffer snare(static_cast<size_t>(0.2 * kRate));
                LowPass lp;
                for (size_t k = 0; k < snare.size(); ++k) snare[k] = lp.run(n.next(), 4000) * decay(timeOf(k), 0.04);
                addWrapped(b, at, 0.2, [&snare](double t) {
                    size_t k = std::min(static_cast<size_t>(t * kRate), snare.size() - 1);
                    return 0.35 * snare[k];
                });
            }
            if (!sec.hats) continue;
            for (int half = 0; half < 2; ++half) {
                Buffer hat(static_cast<size_t>(0.05 * kRate));
                for (size_t k = 0; k < hat.size(); ++k) hat[k] = n.next() * decay(timeOf(k), 0.008);
                addWrapped(b, at + 0.5 * half * kBeat, 0.05, [&hat](double t) {
                    size_t k = std::min(static_cast<size_t>(t * kRate), hat.size() - 1);
                    return 0.06 * hat[k];
                });
            }
        }
    }
    return b;
}

} // namespace

// Music skips the fade, which would leave a dip at every repeat; its tails already wrap to the
// start.
std::vector<Clip> allClips() {
    return {
        {"tap", quantise(faded(tap()), 0.7), false},
        {"hit", quantise(faded(hit()), 0.8), false},
        {"bow_shot", quantise(faded(bowShot()), 0.7), false},
        {"explosion", quantise(faded(explosion()), 0.9), false},
        {"death_cry", quantise(faded(deathCry()), 0.7), false},
        {"gold_chime", quantise(faded(goldChime()), 0.6), false},
        {"music", quantise(music(), 0.6), true},
    };
}

std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int sampleRate) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk, 8 for the data tag
    // and size. The writers below must fill the array exactly, as nothing checks the position.
    std::vector<uint8_t> out(44 + size_t(dataBytes));
    size_t at = 0;
    auto u32 = [&](uint32_t v) {
        // Lowest byte first whatever the host's order: 22050 is written as 22 56 00 00 in hex.
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto u16 = [&](uint16_t v) {
        out[at++] = static_cast<uint8_t>(v);
        out[at++] = static_cast<uint8_t>(v >> 8);
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<uint8_t>(t[i]);
    };
    tag("RIFF");
    // The size of what follows this field, so the header less its first 8 bytes, plus the samples.
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(static_cast<uint32_t>(sampleRate));
    // Bytes per second, two for each mono sample.
    u32(static_cast<uint32_t>(sampleRate * 2));
    u16(2);   // bytes per frame
    u16(16);  // bits per sample
    tag("data");
    u32(dataBytes);
    for (int16_t v : samples) u16(static_cast<uint16_t>(v));
    return out;
}

std::vector<uint8_t> iconPixels(int size) {
    std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4, 0);
    // Drawn on a 64-unit grid scaled to the size.
    auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        // Pixels off the canvas are dropped. Those inside are replaced and made opaque, so later
        // shapes cover earlier ones.
        if (x < 0 || y < 0 || x >= size || y >= size) return;
        uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    };
    double u = size / 64.0;
    auto rect = [&](double x0, double y0, double x1, double y1, uint8_t r, uint8_t g, uint8_t b) {
        // Both edges are cut down the same way and the end is left out, so shapes sharing an edge
        // meet without gap or overlap. At size 256, x 10 to 22 covers pixels 40 to 87.
        for (int y = static_cast<int>(y0 * u); y < static_cast<int>(y1 * u); ++y)
            for (int x = static_cast<int>(x0 * u); x < static_cast<int>(x1 * u); ++x) put(x, y, r, g, b);
    };
    // A rounded tile of sky fading towards the horizon.
    double radius = 10 * u;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The nearest point of the tile's inner square; a pixel further from it than the
            // radius is outside a round corner. At size 256 the radius is 40: pixel (0, 0) is 55.9
            // away and stays transparent, while (0, 128) is 39.5 away and is painted.
            double cx = std::clamp(static_cast<double>(x) + 0.5, radius, size - radius);
            double cy = std::clamp(static_cast<double>(y) + 0.5, radius, size - radius);
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > radius) continue;
            double k = static_cast<double>(y) / size;
            put(x, y, static_cast<uint8_t>(70 + 110 * k), static_cast<uint8_t>(130 + 90 * k), static_cast<uint8_t>(220 - 20 * k));
        }
    // Ground, keeping the tile's round corners.
    for (int y = static_cast<int>(48 * u); y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * 4];
            // Only pixels the sky made opaque are coloured. Using put would fill the transparent
            // corners.
            if (p[3]) p[0] = 76, p[1] = 140, p[2] = 60;
        }
    const uint8_t wall[3] = {150, 150, 160}, shade[3] = {115, 115, 128};
    // Two towers with battlements, the curtain wall between them, a gate and a flag.
    rect(10, 18, 22, 50, wall[0], wall[1], wall[2]);
    rect(42, 18, 54, 50, wall[0], wall[1], wall[2]);
    for (int i = 0; i < 3; ++i) {
        // Three blocks 3 wide with gaps of 1.5 span the tower exactly: 10 to 13, 14.5 to 17.5 and
        // 19 to 22.
        rect(10 + 4.5 * i, 14, 13 + 4.5 * i, 18, wall[0], wall[1], wall[2]);
        rect(42 + 4.5 * i, 14, 45 + 4.5 * i, 18, wall[0], wall[1], wall[2]);
    }
    rect(22, 28, 42, 50, shade[0], shade[1], shade[2]);
    for (int i = 0; i < 4; ++i) rect(23 + 5 * i, 25, 26 + 5 * i, 28, shade[0], shade[1], shade[2]);
    // The gate and windows must come after the walls, or the walls would cover them.
    rect(28, 36, 36, 50, 60, 40, 30);
    rect(14, 26, 18, 31, 40, 40, 50);
    rect(46, 26, 50, 31, 40, 40, 50);
    rect(31.5, 8, 32.5, 25, 80, 60, 40);
    rect(32.5, 8, 41, 13, 210, 40, 40);
    return px;
}

} // namespace cb::synth
