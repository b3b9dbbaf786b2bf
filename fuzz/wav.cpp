// Fuzzes the WAV reader (the microphone's stand-in file) with arbitrary bytes;
// what it reads must be finite samples within -1..1, and resampling it must hold.
#include "engine/audio/wav_file.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto sound = skv::ReadWav(std::span<const uint8_t>(data, size));
    if (sound.IsError()) return 0;
    for (float s : sound->Samples)
        if (!std::isfinite(s) || s < -1.0f || s > 1.0f) __builtin_trap();
    if (sound->Frequency < 1000) __builtin_trap();
    if (sound->Samples.size() < 100000)
        (void)skv::Resample(sound->Samples, sound->Frequency, 11025);
    return 0;
}
