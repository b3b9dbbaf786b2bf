// The WAV-file microphone.
#include "engine/audio/wav_microphone.h"

#include "engine/base/log.h"

#include <algorithm>

namespace skv {

// Feeds a WAV file into recordings as if it were spoken. Open reads the file once and passes on
// the reader's error if that fails. Start makes the clip, brings the part of the file that can be
// heard to the clip's rate and rewinds; each Advance then writes the samples due, speech first and
// silence after it.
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
    // Only what fits the recording is ever spoken.
    const size_t heard =
        std::min(sound_.Samples.size(), static_cast<size_t>(std::max(1, lengthSeconds)) *
                                            static_cast<size_t>(sound_.Frequency));
    // The resampled speech is kept for the next recording and made anew only when the rate or the
    // usable length changes. A 10 s file at 44,100 Hz and a 3 s recording use 132,300 of its
    // samples.
    if (speechRate_ != frequency || speechLength_ != heard) {
        speech_ = Resample(std::span<const float>(sound_.Samples).first(heard), sound_.Frequency,
                           frequency);
        speechRate_ = frequency;
        speechLength_ = heard;
    }
    spoken_ = 0;
    pending_ = 0;
    return clip;
}

void WavFileMicrophone::Advance(double seconds) {
    if (!recording_) return;
    pending_ += seconds * recording_->Clip()->Frequency();
    // The fraction waits for the next frame: 0.02 s at 11,025 Hz is 220.5, so 220 now.
    const auto n = static_cast<size_t>(pending_);
    pending_ -= static_cast<double>(n);
    block_.assign(n, 0.0f);
    // spoken_ never passes the end of speech_, so this reaches 0 there and the block stays silent.
    const size_t fromFile = std::min(n, speech_.size() - spoken_);
    std::copy_n(speech_.begin() + static_cast<std::ptrdiff_t>(spoken_), fromFile, block_.begin());
    spoken_ += fromFile;
    // A full clip that does not loop ends the recording; the caller's clip stays valid.
    if (!recording_->Write(block_)) recording_.reset();
}

} // namespace skv
