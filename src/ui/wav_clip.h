// Sound clips from the game's WAV files (16-bit PCM, mono or stereo).
#pragma once

#include "engine/audio/audio.h"
#include "engine/base/error.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace skv {

// Decodes WAV bytes into a clip; anything but 16-bit PCM, or a damaged file,
// is an error naming what is wrong.
ErrorOr<std::shared_ptr<AudioClip>> DecodeWavClip(std::string_view bytes, std::string name);
ErrorOr<std::shared_ptr<AudioClip>> LoadWavClip(const std::filesystem::path& file,
                                                std::string name);

} // namespace skv
