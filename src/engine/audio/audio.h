// The audio layer: clips made at run time and written sample by sample, voices
// that play them, and the device that mixes voices. The headless device only
// advances playback positions with time; the window build adds an SDL2 device.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace skv {

class AudioClip {
public:
    AudioClip(std::string name, int lengthSamples, int channels, int frequency, bool stream);

    const std::string& Name() const { return name_; }
    int LengthSamples() const { return lengthSamples_; }
    int Channels() const { return channels_; }
    int Frequency() const { return frequency_; }
    bool Stream() const { return stream_; }
    float LengthSeconds() const { return static_cast<float>(lengthSamples_) / frequency_; }

    // Writes `samples` starting at sample `offset`; what does not fit is
    // dropped. Returns false when nothing could be written.
    bool SetData(std::span<const float> samples, int offset);
    // Copies out `count` samples from `offset` (zeros past the end).
    void GetData(std::span<float> out, int offset) const;

private:
    std::string name_;
    int lengthSamples_;
    int channels_;
    int frequency_;
    bool stream_;
    mutable std::mutex mutex_; // the mixer thread reads while the game writes
    std::vector<float> data_;
};

// A shared pointer one thread replaces while another reads it. (Like
// std::atomic<std::shared_ptr>, whose internal lock ThreadSanitizer cannot see.)
template <typename T> class SharedSlot {
public:
    SharedSlot& operator=(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        value_.swap(value); // the old one is released after the lock
        return *this;
    }
    std::shared_ptr<T> load() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_;
};

// One playing stream; shared between the component that controls it and the
// device that advances it.
struct Voice {
    // The game swaps clips while a mixer thread reads them.
    SharedSlot<AudioClip> Clip;
    std::atomic<bool> Playing{false};
    std::atomic<bool> Paused{false};
    std::atomic<bool> Loop{false};
    std::atomic<bool> Mute{false};
    std::atomic<float> Volume{1.0f};
    std::atomic<double> Position{0.0}; // in samples
};

// What a microphone writes into: a mono clip filled from the start, wrapping
// when looping, stopping at its end otherwise. The recording thread writes;
// the game reads the position and the samples.
class Recording {
public:
    Recording(std::shared_ptr<AudioClip> clip, bool loop) : clip_(std::move(clip)), loop_(loop) {}
    const std::shared_ptr<AudioClip>& Clip() const { return clip_; }
    // Appends samples at the position; returns false once a clip that does
    // not loop is full.
    bool Write(std::span<const float> samples);
    int Position() const { return position_; }

private:
    std::shared_ptr<AudioClip> clip_;
    bool loop_;
    std::atomic<int> position_{0};
};

// Microphone capture for push-to-talk: records one device into a clip.
class Microphone {
public:
    virtual ~Microphone() = default;
    // Capture device names (may be empty).
    virtual std::vector<std::string> Devices() const = 0;
    // Starts recording `device` ("" or unknown: the default) into a new mono
    // clip of lengthSeconds at frequency. Null, with a log line, when nothing
    // can record.
    virtual std::shared_ptr<AudioClip> Start(const std::string& device, bool loop,
                                             int lengthSeconds, int frequency) = 0;
    virtual void End() = 0;
    virtual bool IsRecording() const = 0;
    // Samples recorded so far (wrapping with a looping clip).
    virtual int GetPosition() const = 0;
    // Moves a microphone that records at the pace of the frames (the
    // headless and file ones); a device with its own thread ignores it.
    virtual void Advance(double /*seconds*/) {}
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual std::string_view BackendName() const = 0;
    // The microphone in use: the one given to UseMicrophone, else the
    // device's own.
    Microphone& Mic() { return replacement_ ? *replacement_ : DeviceMic(); }
    // Records from `mic` instead of the device's own (a WAV file for
    // headless runs and scripts).
    void UseMicrophone(std::unique_ptr<Microphone> mic);

    std::shared_ptr<AudioClip> CreateClip(std::string name, int lengthSamples, int channels,
                                          int frequency, bool stream) {
        return std::make_shared<AudioClip>(std::move(name), lengthSamples, channels, frequency,
                                           stream);
    }
    std::shared_ptr<Voice> CreateVoice();

    // Global mute (the music switch of the settings).
    void SetMasterMute(bool mute) { masterMute_ = mute; }
    bool MasterMute() const { return masterMute_; }

    // Called once per frame: the replacement microphone, then the device
    // (one that mixes on its own thread ignores it).
    void Advance(double seconds) {
        if (replacement_) replacement_->Advance(seconds);
        AdvanceDevice(seconds);
    }

protected:
    virtual Microphone& DeviceMic() = 0;
    virtual void AdvanceDevice(double seconds) = 0;

    std::mutex voicesMutex_;
    std::vector<std::weak_ptr<Voice>> voices_;
    std::atomic<bool> masterMute_{false};

private:
    std::unique_ptr<Microphone> replacement_;
};

// Positions move with time as if a sound card played them; its microphone
// records silence at the pace of the frames.
std::unique_ptr<AudioDevice> MakeHeadlessAudio();

} // namespace skv
