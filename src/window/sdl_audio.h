// The SDL2 audio device: mixes the voices on SDL's audio thread. When no
// device opens (no sound card, no audio server) the game gets the headless
// device instead and a log line says so.
#pragma once

#include "engine/audio/audio.h"

#include <memory>

namespace skv {

// SDL's playback device, or the headless device when none opens.
std::unique_ptr<AudioDevice> MakeSdlAudioOrHeadless();

} // namespace skv
