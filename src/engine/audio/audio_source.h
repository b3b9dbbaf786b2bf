// A component that plays one clip through the audio device.
#pragma once

#include "engine/audio/audio.h"
#include "engine/scene/component.h"

namespace skv {

class AudioSource final : public Component {
public:
    AudioSource() = default;
    AudioSource(const AudioSource& other);
    SKV_COMPONENT(AudioSource)

    void Awake() override;

    void SetClip(std::shared_ptr<AudioClip> clip);
    const std::shared_ptr<AudioClip>& Clip() const { return clip_; }

    void Play();
    void Pause();
    void UnPause();
    void Stop();
    bool IsPlaying() const;
    // Playback position in samples.
    int TimeSamples() const;
    void SetTimeSamples(int samples);

    float Volume() const { return volume_; }
    void SetVolume(float volume);
    bool Mute() const { return mute_; }
    void SetMute(bool mute);
    bool Loop() const { return loop_; }
    void SetLoop(bool loop);

    bool PlayOnAwake = false;
    std::string ClipResource; // a sound file under assets/, loaded by the backend

private:
    std::shared_ptr<Voice> Ensure();
    std::shared_ptr<AudioClip> clip_;
    std::shared_ptr<Voice> voice_;
    float volume_ = 1.0f;
    bool mute_ = false;
    bool loop_ = false;
};

} // namespace skv
