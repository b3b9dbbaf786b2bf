// Clips, voices and the headless device.
#include "engine/audio/audio.h"

#include <algorithm>

namespace skv {

// Holds clip samples, fills a mono clip from a microphone, and moves playback by elapsed time
// without mixing any sound. Each frame the headless device first advances its microphone, which
// writes silence through a Recording into the clip that Start returned, then steps its playing
// voices. A voice belongs to whoever asked for it; the device keeps weak pointers, guarded by
// voicesMutex_. A clip's samples have their own mutex, while its length, rate and channel count
// are fixed at construction, the last two at 1 or more.
AudioClip::AudioClip(std::string name, int lengthSamples, int channels, int frequency, bool stream)
    : name_(std::move(name)), lengthSamples_(std::max(0, lengthSamples)),
      channels_(std::max(1, channels)), frequency_(std::max(1, frequency)), stream_(stream),
      data_(static_cast<size_t>(lengthSamples_) * channels_, 0.0f) {}

bool AudioClip::SetData(std::span<const float> samples, int offset) {
    if (offset < 0 || static_cast<size_t>(offset) >= data_.size()) return false;
    std::lock_guard lock(mutex_);
    // With 10 values in the clip, an offset of 8 and 5 values given, only 2 are copied.
    const size_t n = std::min(samples.size(), data_.size() - offset);
    std::copy_n(samples.begin(), n, data_.begin() + offset);
    return n > 0;
}

void AudioClip::GetData(std::span<float> out, int offset) const {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t at = static_cast<size_t>(offset) + i;
        // The sign needs its own test: an offset of -1 plus an i of 1 wraps round to 0, which
        // would pass as a valid index.
        out[i] = (offset >= 0 && at < data_.size()) ? data_[at] : 0.0f;
    }
}

std::shared_ptr<Voice> AudioDevice::CreateVoice() {
    auto voice = std::make_shared<Voice>();
    std::lock_guard lock(voicesMutex_);
    // Entries of released voices are dropped here; the headless device merely skips them.
    std::erase_if(voices_, [](const auto& w) { return w.expired(); });
    voices_.push_back(voice);
    return voice;
}

void AudioDevice::UseMicrophone(std::unique_ptr<Microphone> mic) {
    // A null mic brings back the device's own, since Mic() tests replacement_.
    if (replacement_) replacement_->End();
    replacement_ = std::move(mic);
}

bool Recording::Write(std::span<const float> samples) {
    const int length = clip_->LengthSamples();
    if (length <= 0) return false;
    // Works on a local copy and stores position_ after the samples are in the clip, so a reader
    // does not see a position ahead of its data. A looping clip of 10 at position 8, given 5
    // samples, takes 2 at the end and 3 at the start, leaving 3.
    int pos = position_;
    while (!samples.empty()) {
        if (pos >= length) {
            if (!loop_) {
                position_ = length;
                return false;
            }
            pos = 0;
        }
        const size_t n = std::min(samples.size(), static_cast<size_t>(length - pos));
        clip_->SetData(samples.first(n), pos);
        pos += static_cast<int>(n);
        samples = samples.subspan(n);
    }
    // A looping position stays below the length, while a full clip that does not loop rests at it.
    position_ = (loop_ && pos >= length) ? 0 : pos;
    return loop_ || pos < length;
}

namespace {

class HeadlessMicrophone final : public Microphone {
public:
    std::vector<std::string> Devices() const override { return {"headless"}; }
    std::shared_ptr<AudioClip> Start(const std::string&, bool loop, int lengthSeconds,
                                     int frequency) override {
        auto clip = std::make_shared<AudioClip>("Microphone",
                                                std::max(1, lengthSeconds) * std::max(1, frequency),
                                                1, std::max(1, frequency), false);
        recording_ = std::make_unique<Recording>(clip, loop);
        pending_ = 0;
        return clip;
    }
    void End() override { recording_.reset(); }
    bool IsRecording() const override { return recording_ != nullptr; }
    int GetPosition() const override { return recording_ ? recording_->Position() : 0; }

    void Advance(double seconds) override {
        if (!recording_) return;
        pending_ += seconds * recording_->Clip()->Frequency();
        // Only whole samples are written and the fraction is carried over: 0.016 s at 44,100 Hz is
        // 705.6, so 705 now and 0.6 kept.
        const auto n = static_cast<size_t>(pending_);
        pending_ -= static_cast<double>(n);
        silence_.assign(n, 0.0f);
        if (!recording_->Write(silence_)) recording_.reset();
    }

private:
    std::unique_ptr<Recording> recording_;
    double pending_ = 0;
    std::vector<float> silence_;
};

class HeadlessAudio final : public AudioDevice {
public:
    std::string_view BackendName() const override { return "headless"; }
    Microphone& DeviceMic() override { return mic_; }

    void AdvanceDevice(double seconds) override {
        mic_.Advance(seconds);
        std::lock_guard lock(voicesMutex_);
        for (auto& weak : voices_) {
            auto voice = weak.lock();
            if (!voice || !voice->Playing || voice->Paused) continue;
            const auto clip = voice->Clip.load();
            if (!clip) continue;
            const double length = clip->LengthSamples();
            double pos = voice->Position + seconds * clip->Frequency();
            if (pos >= length) {
                // The length test keeps an empty looping clip from subtracting zero for ever. A
                // clip of 100 at 90 that moves 25 lands on 15.
                if (voice->Loop && length > 0) {
                    while (pos >= length) pos -= length;
                } else {
                    pos = 0;
                    voice->Playing = false;
                }
            }
            voice->Position = pos;
        }
    }

private:
    HeadlessMicrophone mic_;
};

} // namespace

std::unique_ptr<AudioDevice> MakeHeadlessAudio() { return std::make_unique<HeadlessAudio>(); }

} // namespace skv
