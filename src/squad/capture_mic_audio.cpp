// The push-to-talk button: the channel request, the recording and its chunks.
#include "squad/capture_mic_audio.h"

#include "core/connection.h"
#include "engine/app/services.h"
#include "engine/audio/audio.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"

#include <algorithm>
#include <vector>

namespace skv {

// Runs a push-to-talk call from press to release. IWantToTalk only asks for the channel; StartMic
// begins recording once it is granted, Update sends the growing clip in chunks, and EndVoiceCall
// stops the device and gives the channel back. IVoiceRec marks a call in progress and gates
// Update. The release travels in two flags: Held is tested before recording starts,
// UserStoppedTalking while it runs.
OperationTable CaptureMicAudio::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(CaptureMicAudio, IWantToTalk),
        SKV_OPERATION(CaptureMicAudio, StopMic),
    };
    return kTable;
}

Connection* CaptureMicAudio::Controller() const {
    GameObject* holder = Refs.Get(*this, "MePlayer");
    return holder ? holder->GetComponent<Connection>() : nullptr;
}

Microphone* CaptureMicAudio::Device() const {
    if (!GetScene().HasServices() || !GetScene().GetServices().Audio) return nullptr;
    return &GetScene().GetServices().Audio->Mic();
}

void CaptureMicAudio::Awake() {
    if (Microphone* mic = Device()) {
        const auto devices = mic->Devices();
        if (!devices.empty()) DefaultMic = devices.back();
    }
}

void CaptureMicAudio::OnDisable() {
    // Cleared even when nothing records yet, so a grant that arrives after the button is hidden is
    // handed back by StartMic.
    Held = false;
    if (IVoiceRec) EndVoiceCall();
}

void CaptureMicAudio::Colour(bool red) {
    if (auto* image = Owner().GetComponent<Image>())
        image->Tint = red ? colors::Red : colors::White;
}

bool CaptureMicAudio::IsRed() const {
    const auto* image = Owner().GetComponent<Image>();
    return image && image->Tint == colors::Red;
}

void CaptureMicAudio::IWantToTalk() {
    Held = true;
    UserStoppedTalking = false;
    if (ChannelBusy || IVoiceRec) return;
    SKV_LOG_INFO("voice: push-to-talk pressed");
    if (Connection* c = Controller()) c->SendIWantToTalk();
}

void CaptureMicAudio::StopMic() {
    Held = false;
    // Only a flag: Update ends the call, so even a very short press records until kStartAfter has
    // passed.
    UserStoppedTalking = true;
}

void CaptureMicAudio::StartMic() {
    Connection* c = Controller();
    if (!Held) {
        // Let go before the channel was granted: nothing to say, so the
        // channel goes back at once rather than recording 15 s of a pocket.
        SKV_LOG_INFO("voice: the channel came after the button was let go; given back");
        UserStoppedTalking = false;
        if (c) c->SendIStopTalk();
        return;
    }
    VoiceRecTime = 0.0f;
    itr = 0;
    current_itr = 0;
    // Negative means no chunk sent yet, which exempts the first one from the spacing test in
    // Update.
    lastChunkAt_ = -1.0f;
    Microphone* mic = Device();
    myAudioClip = mic ? mic->Start(DefaultMic, false, kRecordingSeconds, kFrequency) : nullptr;
    UserStoppedTalking = false;
    // Set before the clip is checked, because EndVoiceCall tells the server to free the channel
    // only when this is true.
    IVoiceRec = true;
    if (!myAudioClip) {
        SKV_LOG_WARN("voice: no microphone records; the channel is given back");
        EndVoiceCall();
        return;
    }
    SKV_LOG_INFO("voice: recording on {}",
                 DefaultMic.empty() ? "the default microphone" : DefaultMic);
}

void CaptureMicAudio::Update(float dt) {
    if (!IVoiceRec) return;
    Microphone* mic = Device();
    if (!mic || !mic->IsRecording()) {
        // The device stopped on its own: end the call so the channel is free.
        SKV_LOG_WARN("voice: the microphone stopped recording");
        EndVoiceCall();
        return;
    }
    VoiceRecTime += dt;
    if (VoiceRecTime < kStartAfter) return;
    if (!IsRed()) Colour(true);
    const int p = mic->GetPosition();
    current_itr = p;
    // itr counts the samples already sent. From 0, the first position that passes is 7,649, about
    // 0.69 s into the recording.
    if (p - itr > kChunkAbove && myAudioClip &&
        (lastChunkAt_ < 0 || VoiceRecTime - lastChunkAt_ >= kChunkSpacing)) {
        // The cap is 9,993 samples. A backlog of 20,000 sends 9,993 now and leaves 10,007, which
        // waits at least kChunkSpacing for its turn.
        const int n = std::min(p - itr, kMaxChunk);
        std::vector<float> chunk(static_cast<size_t>(n));
        myAudioClip->GetData(chunk, itr);
        itr += n;
        lastChunkAt_ = VoiceRecTime;
        if (Connection* c = Controller()) c->SendVoiceToClient(chunk);
    }
    // Stopping at 15 s leaves a second of room in the 16-second clip.
    if (VoiceRecTime >= kLongestMessage || UserStoppedTalking) EndVoiceCall();
}

void CaptureMicAudio::EndVoiceCall() {
    UserStoppedTalking = false;
    if (Microphone* mic = Device()) mic->End();
    ChannelBusy = false;
    Colour(false);
    // Tested before the flag is cleared below, so the stop message goes out once per call; a
    // repeated EndVoiceCall only resets the device, flags and colour.
    if (IVoiceRec) {
        if (Connection* c = Controller()) c->SendIStopTalk();
        SKV_LOG_INFO("voice: recording ended after {:.2f} s, {} samples sent", VoiceRecTime, itr);
    }
    IVoiceRec = false;
}

void CaptureMicAudio::RecButtonBusy() {
    ChannelBusy = true;
    Colour(true);
}

void CaptureMicAudio::RecButtonNormal() {
    ChannelBusy = false;
    Colour(false);
}

} // namespace skv
