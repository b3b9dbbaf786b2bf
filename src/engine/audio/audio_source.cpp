// AudioSource: forwards control to its voice on the device.
#include "engine/audio/audio_source.h"

#include "engine/app/services.h"
#include "engine/scene/scene.h"

namespace skv {

// Keeps the clip, volume, mute and loop settings itself and mirrors them to a voice, which Play or
// SetTimeSamples makes on first need. Until then the setters only store values, and Ensure copies
// them across when it makes the voice. A copied source takes the settings but not voice_, so the
// two do not share playback.
AudioSource::AudioSource(const AudioSource& other)
    : Component(other), PlayOnAwake(other.PlayOnAwake), ClipResource(other.ClipResource),
      clip_(other.clip_), volume_(other.volume_), mute_(other.mute_), loop_(other.loop_) {}

std::shared_ptr<Voice> AudioSource::Ensure() {
    if (!voice_) {
        AudioDevice* device = nullptr;
        if (GetScene().HasServices()) device = GetScene().GetServices().Audio;
        // Without a device the voice is on no list: its state can be set and read, but its
        // position does not move with time.
        voice_ = device ? device->CreateVoice() : std::make_shared<Voice>();
        voice_->Clip = clip_;
        voice_->Volume = volume_;
        voice_->Mute = mute_;
        voice_->Loop = loop_;
    }
    return voice_;
}

void AudioSource::Awake() {
    if (PlayOnAwake) Play();
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    clip_ = std::move(clip);
    if (voice_) {
        // A new clip stops and rewinds the voice, so Play must be called again.
        voice_->Playing = false;
        voice_->Position = 0;
        voice_->Clip = clip_;
    }
}

void AudioSource::Play() {
    auto v = Ensure();
    v->Clip = clip_;
    v->Position = 0;
    v->Paused = false;
    v->Playing = clip_ != nullptr;
}

void AudioSource::Pause() {
    if (voice_) voice_->Paused = true;
}

void AudioSource::UnPause() {
    if (voice_) voice_->Paused = false;
}

void AudioSource::Stop() {
    if (!voice_) return;
    voice_->Playing = false;
    voice_->Paused = false;
    voice_->Position = 0;
}

// Pausing leaves Playing set, which lets UnPause resume from the same position.
bool AudioSource::IsPlaying() const { return voice_ && voice_->Playing && !voice_->Paused; }

int AudioSource::TimeSamples() const {
    return voice_ ? static_cast<int>(voice_->Position.load()) : 0;
}

void AudioSource::SetTimeSamples(int samples) { Ensure()->Position = samples; }

void AudioSource::SetVolume(float volume) {
    volume_ = volume;
    if (voice_) voice_->Volume = volume;
}

void AudioSource::SetMute(bool mute) {
    mute_ = mute;
    if (voice_) voice_->Mute = mute;
}

void AudioSource::SetLoop(bool loop) {
    loop_ = loop;
    if (voice_) voice_->Loop = loop;
}

} // namespace skv
