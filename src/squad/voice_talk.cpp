// Push-to-talk on the controller: asking for the channel, sending the chunks
// to the peers, receiving them, and the voice actions the game server's
// messages queue ("StartMic", "ChannelBusy", "RecButtonBusy",
// "StopAudioSource").
#include "squad/squad_setup.h"

#include "core/connection.h"
#include "core/dispatch_table.h"
#include "engine/base/log.h"
#include "engine/nrbf/reader.h"
#include "engine/nrbf/writer.h"
#include "engine/scene/scene.h"
#include "net/outbound.h"
#include "squad/capture_mic_audio.h"
#include "squad/peer_link.h"
#include "squad/squad_backend.h"
#include "ui/audio_system.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace skv {

namespace {

// The listener keeps one datagram in this time; the other copies of a chunk
// follow within a few milliseconds.
constexpr auto kCopyWindow = std::chrono::milliseconds(100);
// Chunks waiting for the playback: a 15 s message is about 22 of them.
constexpr size_t kMaxQueuedChunks = 64;

AudioSystem* Music(Connection& c) {
    GameObject* o = c.Ref("MusicSystem");
    return o ? o->GetComponent<AudioSystem>() : nullptr;
}

// The music is lowered before recording starts; SendIStopTalk and StopAndClearAudioSource bring
// its volume back.
void OnStartMic(Connection& c, const ActionToTake&) {
    if (AudioSystem* music = Music(c)) music->ReduceIntroVolume();
    if (CaptureMicAudio* mic = c.MicButton()) mic->StartMic();
}

void OnChannelBusy(Connection& c, const ActionToTake&) {
    if (CaptureMicAudio* mic = c.MicButton()) mic->RecButtonBusy();
}

void OnRecButtonBusy(Connection& c, const ActionToTake& a) {
    // A message still playing out ends before the next talker's begins.
    if (c.Voice.StopPending) c.FinishVoiceMessage();
    // The steps from here on must follow FinishVoiceMessage, which sets the button to normal,
    // clears VoiceBoradcastig and restores the music volume; run earlier, they would be undone.
    if (CaptureMicAudio* mic = c.MicButton()) mic->RecButtonBusy();
    c.Voice.WhoIsTalkingNow = a.Parameter.value_or("");
    // Opens the playback: while this flag is false, StepVoicePlayback empties the chunk queue and
    // counts its contents as dropped.
    c.Voice.VoiceBoradcastig = true;
    if (AudioSystem* music = Music(c)) music->ReduceIntroVolume();
}

// Does not cut the sound. With a message running, EndVoiceMessage just marks the stop as pending,
// and StepVoicePlayback finishes it once the written samples are played or the time limit is
// reached.
void OnStopAudioSource(Connection& c, const ActionToTake&) { c.EndVoiceMessage(); }

} // namespace

void AddVoiceActions(DispatchTable& table) {
    table.Add(actions::StartMic, OnStartMic);
    table.Add(actions::ChannelBusy, OnChannelBusy);
    table.Add(actions::RecButtonBusy, OnRecButtonBusy);
    table.Add(actions::StopAudioSource, OnStopAudioSource);
}

CaptureMicAudio* Connection::MicButton() const {
    GameObject* o = Ref("Mic");
    return o ? o->GetComponent<CaptureMicAudio>() : nullptr;
}

void Connection::MicStoppedByUser() {
    // Sets a flag for the microphone component to act on; nothing is stopped or sent here.
    if (CaptureMicAudio* mic = MicButton()) mic->UserStoppedTalking = true;
}

void Connection::EndVoiceCallOnExit() {
    CaptureMicAudio* mic = MicButton();
    if (mic && mic->IVoiceRec) mic->EndVoiceCall();
}

void Connection::SendIWantToTalk() {
    const std::string own = squad::OwnName(*this), squad = squad::SquadName(*this);
    if (own.empty() || squad.empty()) return;
    {
        // The lock covers the look at the peer list and is released before the request goes out.
        std::lock_guard lock(Locks.LockPeers);
        if (Link.MyNetInfo.MyPeers.empty()) {
            SKV_LOG_INFO("voice: no squad mate is online; nothing asked");
            return;
        }
    }
    SendToGameServer(outbound::ITalk(own, squad));
}

void Connection::SendIStopTalk() {
    SendToGameServer(outbound::PeerStopTalk(squad::OwnName(*this), squad::SquadName(*this)));
    if (AudioSystem* music = Music(*this)) music->NormalIntroVolume();
}

void Connection::SendVoiceToClient(std::span<const float> myvoice_float) {
    // Encoded once, since the same bytes go to each peer in each copy.
    const std::vector<uint8_t> datagram = nrbf::WriteFloatArray(myvoice_float);
    std::vector<net::Endpoint> destinations;
    {
        // The addresses are copied out so that LockPeers is not held during the socket calls.
        std::lock_guard lock(Locks.LockPeers);
        for (const PeerInfo& p : Link.MyNetInfo.MyPeers)
            destinations.push_back(peer::DestinationOf(Link.MyNetInfo.MyUDPConnection, p.Peer));
    }
    const auto socket = Link.MyNetInfo.CurrentSocket();
    if (!socket) return;
    // Copies form the outer loop, so one peer's copies are spread out: with peers A and B the
    // order is A B A B A B A B, 8 datagrams for one chunk. The receiver discards the repeats by
    // time.
    for (int copy = 0; copy < 4; ++copy)
        for (const net::Endpoint& to : destinations)
            if (auto sent = socket->SendTo(to.Address, to.Port, datagram); sent.IsError())
                SKV_LOG_DEBUG("voice: chunk to {}:{} not sent: {}", to.Address, to.Port,
                              sent.GetError().Message);
    // Counts chunks, not datagrams: four copies add 1, and a failed send does not lower it.
    ++Voice.ChunksSent;
}

// Validates a datagram before taking the queue lock, so a malformed one neither holds up the
// playback nor moves the copy window. A repeated copy counts as success, while a rejected chunk
// raises ChunksDropped and returns the reason.
ErrorOr<void> Connection::ReceiveVoiceDatagram(std::span<const uint8_t> datagram) {
    auto dropped = [this](std::string why) -> ErrorOr<void> {
        ++Voice.ChunksDropped;
        return Error::From(std::move(why));
    };
    auto samples = nrbf::ReadFloatArray(datagram);
    if (samples.IsError()) return dropped("not a sample array: " + samples.GetError().Message);
    // The lower bound is exclusive and the upper inclusive: exactly kChunkAbove samples is
    // refused, exactly kMaxChunk is accepted.
    if (samples->size() <= static_cast<size_t>(CaptureMicAudio::kChunkAbove) ||
        samples->size() > static_cast<size_t>(CaptureMicAudio::kMaxChunk))
        return dropped("a voice chunk of " + std::to_string(samples->size()) + " samples");
    if (!std::all_of(samples->begin(), samples->end(), [](float s) { return std::isfinite(s); }))
        return dropped("a voice chunk with a sample that is not a number");
    const auto now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    std::lock_guard lock(Locks.VoiceRecQLock);
    // Copies are recognised by arrival time alone, not by content. Datagrams at 0, 5 and 10 ms
    // queue the first and ignore the other two. The stamp moves with ignored copies too, so the
    // window runs from the latest arrival, not from the first.
    const bool copy = now - Voice.time_voice_msg_received <= kCopyWindow;
    Voice.time_voice_msg_received = now;
    if (copy) return {};
    // Tested after the stamp is set, so the copies of a chunk refused here fall in the window and
    // are not counted as further drops.
    if (Queues.VoiceRecQ.size() >= kMaxQueuedChunks)
        return dropped("a voice chunk while " + std::to_string(kMaxQueuedChunks) + " wait");
    Queues.VoiceRecQ.push_back(std::move(samples).Value());
    return {};
}

} // namespace skv
