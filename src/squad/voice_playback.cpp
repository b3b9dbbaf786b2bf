// Squad voice playback: the frame loop's step that writes received samples
// into the one voice clip and plays it as it fills, the end of a message, and
// clearing the voice state.
#include "core/connection.h"

#include "core/game_context.h"
#include "engine/app/services.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_source.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "squad/capture_mic_audio.h"
#include "squad/chat_panel.h"
#include "squad/voice_play_record.h"
#include "ui/audio_system.h"

#include <chrono>
#include <mutex>
#include <optional>

namespace skv {

namespace {

// After "PeerStopTalk" what was written plays out; a chunk overtaken by the
// stop (it came the other way, through the game server) has this long to
// arrive, and the whole ending at most the longer limit.
constexpr auto kLateChunkWait = std::chrono::milliseconds(250);
constexpr auto kEndingLimit = std::chrono::milliseconds(2000);

PlayerChatInput* Chat(Connection& c) {
    GameObject* o = c.Ref("PlayerChatInput");
    return o ? o->GetComponent<PlayerChatInput>() : nullptr;
}

void Status(Connection& c, const std::string& text, MsgStatus status) {
    SKV_LOG_INFO("voice: {}", text);
    if (PlayerChatInput* chat = Chat(c)) chat->DisplayInput("", text, colors::White, status);
}

// The chat panel's microphone sign: shown while the panel is closed.
void MicSign(Connection& c, bool show) {
    PlayerChatInput* chat = Chat(c);
    GameObject* o = chat ? chat->Refs.Get(*chat, "ChatPanel") : nullptr;
    auto* panel = o ? o->GetComponent<ChatPanelButton>() : nullptr;
    if (!panel) return;
    if (!show) return panel->DeActivateMicNotificationSign();
    // Once a message: every chunk would sound it again.
    GameObject* sign = panel->Refs.Get(*panel, "MicNotficationSign");
    if (panel->IsChatPanelClose() && !(sign && sign->ActiveSelf()))
        panel->ActivateMicNotificationSign();
}

} // namespace

void Connection::StepVoicePlayback() {
    if (!Voice.VoiceBoradcastig) {
        // Chunks that come while nobody talks (late ones of a message that
        // ended) are not kept for the next message.
        std::lock_guard lock(Locks.VoiceRecQLock);
        Voice.ChunksDropped += static_cast<int>(Queues.VoiceRecQ.size());
        Queues.VoiceRecQ.clear();
        return;
    }
    if (!Voice.MyAudioSource || !Voice.peer_clip) return;
    if (!Voice.PlayRecord && Game && !Game->Settings.VoiceRecordFile.empty())
        Voice.PlayRecord = std::make_shared<VoicePlayRecord>(Game->Settings.VoiceRecordFile);
    AudioSource& source = *Voice.MyAudioSource;
    std::optional<std::vector<float>> samples;
    {
        std::lock_guard lock(Locks.VoiceRecQLock);
        if (!Queues.VoiceRecQ.empty()) {
            samples = std::move(Queues.VoiceRecQ.front());
            Queues.VoiceRecQ.pop_front();
        }
    }
    if (samples && Battle.BattleSceneRunning) {
        // Squad voice is not heard during a battle.
        ++Voice.ChunksDropped;
        samples.reset();
    }
    if (samples && Voice.ItrPeerAudio + static_cast<int64_t>(samples->size()) >
                       Voice.peer_clip->LengthSamples()) {
        // Longer than any message may be: the rest of it is not played.
        ++Voice.ChunksDropped;
        SKV_LOG_WARN("voice: a chunk past the end of the voice clip dropped (at sample {})",
                     Voice.ItrPeerAudio);
        samples.reset();
    }
    if (samples) {
        Voice.peer_clip->SetData(*samples, Voice.ItrPeerAudio);
        Voice.ItrPeerAudio += static_cast<int>(samples->size());
        Voice.NoOfSamplesReceived += 1;
        if (!source.IsPlaying()) {
            if (Voice.NoOfSamplesReceived == 1) {
                Status(*this, Voice.WhoIsTalkingNow + " is talking now", MsgStatus::GamerIsTalking);
                SKV_LOG_INFO("voice: first sample heard from {}", Voice.WhoIsTalkingNow);
                source.Play();
            } else {
                source.UnPause();
            }
        }
        MicSign(*this, true);
    }
    if (source.IsPlaying() && source.TimeSamples() >= Voice.ItrPeerAudio) {
        // Until more is written. A frame may have played a little past the
        // end: the next chunk starts where this one ended, not after.
        source.Pause();
        source.SetTimeSamples(Voice.ItrPeerAudio);
    }
    if (Voice.PlayRecord)
        Voice.PlayRecord->Follow(*Voice.peer_clip, source.TimeSamples(), Voice.ItrPeerAudio);
    if (Voice.StopPending) {
        bool queued;
        {
            std::lock_guard lock(Locks.VoiceRecQLock);
            queued = !Queues.VoiceRecQ.empty();
        }
        const auto waited = Now() - Voice.StopPendingSince;
        const bool played = !queued && source.TimeSamples() >= Voice.ItrPeerAudio;
        if ((played && waited >= kLateChunkWait) || waited >= kEndingLimit) FinishVoiceMessage();
    }
}

void Connection::EndVoiceMessage() {
    if (!Voice.VoiceBoradcastig) return FinishVoiceMessage();
    Voice.StopPending = true;
    Voice.StopPendingSince = Now();
}

void Connection::FinishVoiceMessage() {
    StopAndClearAudioSource(false);
    MicSign(*this, false);
    Status(*this, "End of voice message", MsgStatus::GamerStoppedTalking);
}

void Connection::StopAndClearAudioSource(bool game_first_load) {
    Voice.VoiceBoradcastig = false;
    Voice.StopPending = false;
    if (GameObject* o = Ref("MusicSystem"))
        if (auto* music = o->GetComponent<AudioSystem>()) music->NormalIntroVolume();
    if (CaptureMicAudio* mic = MicButton()) mic->RecButtonNormal();
    if (Voice.PlayRecord && Voice.NoOfSamplesReceived > 0) Voice.PlayRecord->EndMessage();
    Voice.ItrPeerAudio = 0;
    Voice.NoOfSamplesReceived = 0;
    if (Voice.MyAudioSource) Voice.MyAudioSource->Stop();
    {
        std::lock_guard lock(Locks.VoiceRecQLock);
        Queues.VoiceRecQ.clear();
    }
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
