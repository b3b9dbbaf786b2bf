// WAV files: reading the microphone's stand-in and writing what the voice
// playback played. Reading is bounds-checked: a short, oversized or unknown
// file is an error, never a crash.
#pragma once

#include "engine/base/error.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace skv {

// A mono sound: the channels of the file averaged, samples from -1 to 1.
struct WavSound {
    int Frequency = 0;
    std::vector<float> Samples;
};

// PCM of 8, 16, 24 or 32 bits, or 32-bit floats (also in the extensible
// layout), up to 32 channels, 1,000 to 384,000 samples a second.
ErrorOr<WavSound> ReadWav(std::span<const uint8_t> bytes);
ErrorOr<WavSound> ReadWavFile(const std::filesystem::path& file);

// 16-bit mono PCM; samples are clamped to -1..1. The file is replaced whole.
std::vector<uint8_t> WriteWav(std::span<const float> samples, int frequency);
ErrorOr<void> WriteWavFile(const std::filesystem::path& file, std::span<const float> samples,
                           int frequency);

// Linear resampling from one rate to another (the same samples when equal).
std::vector<float> Resample(std::span<const float> samples, int from, int to);

} // namespace skv
