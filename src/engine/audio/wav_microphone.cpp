// The WAV-file microphone.
#include "engine/audio/wav_microphone.h"

#include "engine/base/log.h"

#include <algorithm>

namespace skv {

ErrorOr<std::unique_ptr<WavFileMicrophone>>
WavFileMicrophone::Open(const std::filesystem::path& file) {
    SKV_TRY_ASSIGN(WavSound sound, ReadWavFile(file));
    SKV_LOG_INFO("audio: the microphone speaks {} ({:.2f} s at {} Hz)", file.string(),
                 static_cast<double>(sound.Samples.size()) / sound.Frequency, sound.Frequency);
    return std::unique_ptr<WavFileMicrophone>(
        new WavFileMicrophone("wav:" + file.filename().string(), std::move(sound)));
}

std::shared_ptr<AudioClip> WavFileMicrophone::Start(const std::string&, bool loop,
                                                    int lengthSeconds, int frequency) {
    frequency = std::max(1, frequency);
    auto clip = std::make_shared<AudioClip>("Microphone", std::max(1, lengthSeconds) * frequency, 1,
                                            frequency, false);
    recording_ = std::make_unique<Recording>(clip, loop);
    if (speechRate_ != frequency) {
        speech_ = Resample(sound_.Samples, sound_.Frequency, frequency);
        speechRate_ = frequency;
    }
    spoken_ = 0;
    pending_ = 0;
    return clip;
}

void WavFileMicrophone::Advance(double seconds) {
    if (!recording_) return;
    pending_ += seconds * recording_->Clip()->Frequency();
    const auto n = static_cast<size_t>(pending_);
    pending_ -= static_cast<double>(n);
    block_.assign(n, 0.0f);
    const size_t fromFile = std::min(n, speech_.size() - spoken_);
    std::copy_n(speech_.begin() + static_cast<std::ptrdiff_t>(spoken_), fromFile, block_.begin());
    spoken_ += fromFile;
    if (!recording_->Write(block_)) recording_.reset();
}

} // namespace skv
