// The software mixer behind the SDL audio device: adds every playing voice
// into an interleaved float buffer, resampling each clip to the device rate
// and advancing its position. Pure, so it is tested without a sound card.
#pragma once

#include "engine/audio/audio.h"

#include <memory>
#include <span>
#include <vector>

namespace skv {

struct MixFormat {
    int Channels = 2;
    int Frequency = 48000;
};

// Adds the voices into `out` (which the caller zeroes), then clamps to -1..1.
// Muted voices (or everything, with masterMute) advance silently. `scratch` is
// reused between calls so the audio thread does not allocate once warmed up.
void MixVoices(std::span<float> out, MixFormat format,
               std::span<const std::shared_ptr<Voice>> voices, bool masterMute,
               std::vector<float>& scratch);

} // namespace skv
