// SDL2 playback through the software mixer.
#include "window/sdl_audio.h"

#include "engine/base/log.h"
#include "window/mixer.h"

#include <SDL.h>

#include <cstring>

namespace skv {

namespace {

class SdlAudio final : public AudioDevice {
public:
    ~SdlAudio() override {
        if (device_) SDL_CloseAudioDevice(device_);
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::string_view BackendName() const override { return "sdl"; }

    // The mixer runs on SDL's thread; frames do not drive it.
    void Advance(double) override {}

    bool Open() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            SKV_LOG_WARN("audio: SDL audio unavailable ({}); playing silently", SDL_GetError());
            return false;
        }
        initialised_ = true;
        SDL_AudioSpec want{}, have{};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlAudio::Callback;
        want.userdata = this;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (!device_) {
            SKV_LOG_WARN("audio: no sound device ({}); playing silently", SDL_GetError());
            return false;
        }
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
        std::memset(out, 0, count * sizeof(float));
        {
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
    MixFormat format_;
    std::vector<std::shared_ptr<Voice>> live_;
    std::vector<float> scratch_;
};

} // namespace

std::unique_ptr<AudioDevice> MakeSdlAudioOrHeadless() {
    auto device = std::make_unique<SdlAudio>();
    if (device->Open()) return device;
    device.reset();
    SKV_LOG_INFO("audio: using the headless device");
    return MakeHeadlessAudio();
}

} // namespace skv
