// SDL2 playback through the software mixer.
#include "window/sdl_audio.h"

#include "engine/base/log.h"
#include "window/mixer.h"

#include <SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

namespace skv {

namespace {

// Without a sound card ALSA prints a dozen lines of its own to stderr before
// SDL reports the one failure that matters; they go to the debug log instead.
// The handler is set on the library SDL loads later (dlopen hands out the
// same instance), before SDL opens a device.
__attribute__((format(printf, 5, 6))) void
AlsaToDebugLog(const char* file, int line, const char* function, int err, const char* format, ...) {
    // Longer messages are cut to 511 characters plus the terminator.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // ALSA reports errors as negative errno values, hence the sign change for strerror.
    SKV_LOG_DEBUG("audio: ALSA {} ({}:{} {}{}{})", text, file ? file : "?", line,
                  function ? function : "?", err ? ": " : "", err ? std::strerror(-err) : "");
}

void KeepAlsaOffTheConsole() {
    static bool done = false;
    // exchange returns the old value, so only the first call gets past this line.
    if (std::exchange(done, true)) return;
    // The handle is never closed, and RTLD_NODELETE keeps the library loaded, so the handler set
    // in it is not lost before SDL loads it.
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!alsa) return; // SDL will not use ALSA either
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
        set(&AlsaToDebugLog);
}

// SDL's capture device, opened at the clip's own rate (SDL converts).
class SdlMicrophone final : public Microphone {
public:
    // The callback holds a plain pointer to this object, so the device must close before the
    // members go.
    ~SdlMicrophone() override { End(); }

    std::vector<std::string> Devices() const override {
        std::vector<std::string> out;
        const int n = SDL_GetNumAudioDevices(1);
        for (int i = 0; i < n; ++i)
            if (const char* name = SDL_GetAudioDeviceName(i, 1)) out.emplace_back(name);
        return out;
    }

    // Returns the clip at once, while the callback fills it later on SDL's thread. A length of 10
    // seconds at 44100 Hz gives 441000 mono samples; lengths and rates below 1 count as 1.
    std::shared_ptr<AudioClip> Start(const std::string& device, bool loop, int lengthSeconds,
                                     int frequency) override {
        // The old device has to be closed before recording_ is replaced, since its callback writes
        // there.
        End();
        frequency = std::max(1, frequency);
        auto clip = std::make_shared<AudioClip>(
            "Microphone", std::max(1, lengthSeconds) * frequency, 1, frequency, false);
        recording_ = std::make_unique<Recording>(clip, loop);
        SDL_AudioSpec want{}, have{};
        want.freq = frequency;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = 512;
        want.callback = &SdlMicrophone::Callback;
        want.userdata = this;
        const auto names = Devices();
        // An empty or unknown name falls back to SDL's default capture device, asked for with
        // null.
        const bool known = std::find(names.begin(), names.end(), device) != names.end();
        // The final 0 allows no format changes, so SDL converts and the callback gets mono floats
        // at the clip's rate.
        device_ = SDL_OpenAudioDevice(known ? device.c_str() : nullptr, 1, &want, &have, 0);
        if (!device_) {
            SKV_LOG_WARN("audio: no microphone ({})", SDL_GetError());
            recording_.reset();
            return nullptr;
        }
        // SDL opens devices paused. The flag is raised before the start, as the callback drops
        // blocks while it is down.
        recordingFlag_ = true;
        SDL_PauseAudioDevice(device_, 0);
        return clip;
    }

    // Also runs when nothing was opened. The device closes first, so no callback can still be
    // using the recording when it is freed.
    void End() override {
        if (device_) SDL_CloseAudioDevice(device_); // waits for a running callback
        device_ = 0;
        recordingFlag_ = false;
        recording_.reset();
    }

    bool IsRecording() const override { return recordingFlag_; }
    // Falls back to 0 once the recording has ended, even if the clip was filled.
    int GetPosition() const override {
        return recording_ && recordingFlag_ ? recording_->Position() : 0;
    }

private:
    static void Callback(void* self, Uint8* stream, int bytes) {
        auto* mic = static_cast<SdlMicrophone*>(self);
        if (!mic->recordingFlag_ || !mic->recording_) return;
        const std::span<const float> samples(reinterpret_cast<const float*>(stream),
                                             static_cast<size_t>(bytes) / sizeof(float));
        // A clip that does not loop ends the recording when full.
        if (!mic->recording_->Write(samples)) mic->recordingFlag_ = false;
    }

    SDL_AudioDeviceID device_ = 0;
    std::unique_ptr<Recording> recording_;
    // Atomic because the audio thread clears it when a clip is full while other threads read it.
    std::atomic<bool> recordingFlag_{false};
};

// Playback half of the file. Open starts the device, after which SDL calls Mix on its own thread
// for each block; voices_ is shared with that thread under voicesMutex_.
class SdlAudio final : public AudioDevice {
public:
    // Both devices close before the subsystem they depend on is shut down, and while the members
    // Mix uses still exist.
    ~SdlAudio() override {
        mic_.End();
        if (device_) SDL_CloseAudioDevice(device_);
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::string_view BackendName() const override { return "sdl"; }
    Microphone& DeviceMic() override { return mic_; }

    // The mixer runs on SDL's thread; frames do not drive it.
    void AdvanceDevice(double) override {}

    bool Open() {
        KeepAlsaOffTheConsole();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            SKV_LOG_WARN("audio: SDL audio unavailable ({}); playing silently", SDL_GetError());
            return false;
        }
        // Set before the device is tried, so that the destructor also shuts the subsystem down
        // after a failed open.
        initialised_ = true;
        SDL_AudioSpec want{}, have{};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlAudio::Callback;
        want.userdata = this;
        // The rate and channel count may differ from the request, but the sample format may not:
        // Mix relies on floats.
        device_ =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (!device_) {
            SKV_LOG_WARN("audio: no sound device ({}); playing silently", SDL_GetError());
            return false;
        }
        // The format and the buffers must be ready before the device is unpaused below, because
        // Mix may run from then on. Up to 64 live voices then fit without allocating on the audio
        // thread.
        format_ = {have.channels, have.freq};
        live_.reserve(64);
        scratch_.reserve(8192);
        SDL_PauseAudioDevice(device_, 0);
        SKV_LOG_INFO("audio: {} driver, {} Hz, {} channels", SDL_GetCurrentAudioDriver(), have.freq,
                     have.channels);
        return true;
    }

private:
    static void Callback(void* self, Uint8* stream, int bytes) {
        static_cast<SdlAudio*>(self)->Mix(reinterpret_cast<float*>(stream),
                                          static_cast<size_t>(bytes) / sizeof(float));
    }

    void Mix(float* out, size_t count) {
        // SDL does not clear the buffer, so it has to be silenced even when there is no voice.
        std::memset(out, 0, count * sizeof(float));
        {
            // The lock covers only the collecting, not the mixing. The shared pointers in live_
            // keep each voice alive for this block even if its owner drops it meanwhile.
            std::lock_guard lock(voicesMutex_);
            live_.clear();
            for (auto& weak : voices_)
                if (auto v = weak.lock()) live_.push_back(std::move(v));
        }
        MixVoices({out, count}, format_, live_, masterMute_, scratch_);
        // A voice may be released here, on the audio thread; Voice holds no
        // scene state, so that is safe.
        live_.clear();
    }

    bool initialised_ = false;
    SDL_AudioDeviceID device_ = 0;
    SdlMicrophone mic_;
    MixFormat format_;
    // Members rather than locals, so their capacity carries over from block to block.
    std::vector<std::shared_ptr<Voice>> live_;
    std::vector<float> scratch_;
};

} // namespace

std::unique_ptr<AudioDevice> MakeSdlAudioOrHeadless() {
    auto device = std::make_unique<SdlAudio>();
    if (device->Open()) return device;
    // Destroys the failed device first, which releases SDL's audio subsystem before the headless
    // one is made.
    device.reset();
    SKV_LOG_INFO("audio: using the headless device");
    return MakeHeadlessAudio();
}

} // namespace skv
