// A microphone that speaks a WAV file: every recording starts the file from
// its beginning, at the recording's rate, at the pace of the frames; after
// the file's end it records silence, as a quiet room would. Headless runs
// and scripts use it to talk (`audio.microphone_file`).
#pragma once

#include "engine/audio/audio.h"
#include "engine/audio/wav_file.h"

#include <filesystem>
#include <memory>

namespace skv {

class WavFileMicrophone final : public Microphone {
public:
    // The file is read once, here; an unreadable one is an error.
    static ErrorOr<std::unique_ptr<WavFileMicrophone>> Open(const std::filesystem::path& file);

    std::vector<std::string> Devices() const override { return {device_}; }
    std::shared_ptr<AudioClip> Start(const std::string& device, bool loop, int lengthSeconds,
                                     int frequency) override;
    void End() override { recording_.reset(); }
    bool IsRecording() const override { return recording_ != nullptr; }
    int GetPosition() const override { return recording_ ? recording_->Position() : 0; }
    void Advance(double seconds) override;

private:
    WavFileMicrophone(std::string device, WavSound sound)
        : device_(std::move(device)), sound_(std::move(sound)) {}

    std::string device_;
    WavSound sound_;
    std::vector<float> speech_; // the file at the recording's rate
    int speechRate_ = 0;
    size_t speechLength_ = 0; // of the file's samples, resampled
    size_t spoken_ = 0;       // of speech_, written so far
    std::unique_ptr<Recording> recording_;
    double pending_ = 0;
    std::vector<float> block_;
};

} // namespace skv
