// Squad voice playback: the frame loop's step that writes received samples
// into the one voice clip, and clearing the voice state.
#include "core/connection.h"

#include "engine/app/services.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_source.h"
#include "engine/scene/scene.h"
#include <mutex>
#include <optional>

namespace skv {

void Connection::StepVoicePlayback() {
    if (!Voice.VoiceBoradcastig || !Voice.MyAudioSource || !Voice.peer_clip) return;
    std::optional<std::vector<float>> samples;
    {
        std::lock_guard lock(Locks.VoiceRecQLock);
        if (!Queues.VoiceRecQ.empty()) {
            samples = std::move(Queues.VoiceRecQ.front());
            Queues.VoiceRecQ.pop_front();
        }
    }
    if (samples) {
        Voice.peer_clip->SetData(*samples, Voice.ItrPeerAudio);
        Voice.ItrPeerAudio += static_cast<int>(samples->size());
        Voice.NoOfSamplesReceived += 1;
        if (!Voice.MyAudioSource->IsPlaying()) {
            // FIXME: the "is talking now" chat notice comes with the chat panel.
            if (Voice.MyAudioSource->TimeSamples() > 0)
                Voice.MyAudioSource->UnPause();
            else
                Voice.MyAudioSource->Play();
        }
    }
    if (Voice.MyAudioSource->IsPlaying() &&
        Voice.MyAudioSource->TimeSamples() >= Voice.ItrPeerAudio)
        Voice.MyAudioSource->Pause();
}

void Connection::StopAndClearAudioSource(bool game_first_load) {
    Voice.VoiceBoradcastig = false;
    Voice.ItrPeerAudio = 0;
    Voice.NoOfSamplesReceived = 0;
    if (Voice.MyAudioSource) Voice.MyAudioSource->Stop();
    {
        std::lock_guard lock(Locks.VoiceRecQLock);
        Queues.VoiceRecQ.clear();
    }
    // FIXME: the music volume and the microphone button return to normal
    // once the audio and voice panels exist.
    if (game_first_load || !Voice.peer_clip) return;
    const AudioClip& old = *Voice.peer_clip;
    AudioDevice* device = GetScene().HasServices() ? GetScene().GetServices().Audio : nullptr;
    Voice.peer_clip = device ? device->CreateClip(old.Name(), old.LengthSamples(), old.Channels(),
                                                  old.Frequency(), false)
                             : std::make_shared<AudioClip>(old.Name(), old.LengthSamples(),
                                                           old.Channels(), old.Frequency(), false);
    if (Voice.MyAudioSource) Voice.MyAudioSource->SetClip(Voice.peer_clip);
}

} // namespace skv
