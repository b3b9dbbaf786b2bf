// The record of the played voice.
#include "squad/voice_play_record.h"

#include "engine/audio/audio.h"
#include "engine/audio/wav_file.h"
#include "engine/base/log.h"

#include <algorithm>

namespace skv {

// Appends the stretch of a clip played since the last call to one growing buffer, and rewrites the
// whole buffer to the WAV file when a message ends. The clip's address tells clips apart and
// heard_ marks how far the current one has been copied, so repeated calls add no sample twice.
void VoicePlayRecord::Follow(const AudioClip& clip, int position, int written) {
    if (&clip != clip_) {
        clip_ = &clip;
        heard_ = 0;
    }
    // With position 900, written 700 and heard_ 500, until is 700 and 200 samples are added; the
    // unwritten tail is left out.
    const int until = std::min({position, written, clip.LengthSamples()});
    if (until <= heard_) return;
    const size_t from = played_.size();
    played_.resize(from + static_cast<size_t>(until - heard_));
    clip.GetData(std::span<float>(played_).subspan(from), heard_);
    heard_ = until;
}

void VoicePlayRecord::EndMessage() {
    // Forgetting the clip makes the next message start at sample 0 even if its clip has the same
    // address.
    clip_ = nullptr;
    heard_ = 0;
    if (auto written = WriteWavFile(file_, played_, kFrequency); written.IsError())
        SKV_LOG_WARN("voice: the played voice was not written: {}", written.GetError().Message);
    else
        SKV_LOG_INFO("voice: {:.2f} s of played voice in {}",
                     static_cast<double>(played_.size()) / kFrequency, file_.string());
}

} // namespace skv
