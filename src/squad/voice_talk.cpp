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

// The destination rule of the peer link: behind the same router (equal
// public addresses) a peer is reached on its private endpoint.
std::pair<std::string, uint16_t> PeerEndpoint(const UDPConnection& own, const Peer& peer) {
    if (own.PublicIPAddress == peer.PublicIPAddress)
        return {peer.PrivateIPAddress, static_cast<uint16_t>(peer.PrivatePort)};
    return {peer.PublicIPAddress, static_cast<uint16_t>(peer.PublicPort)};
}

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
    if (CaptureMicAudio* mic = c.MicButton()) mic->RecButtonBusy();
    c.Voice.WhoIsTalkingNow = a.Parameter.value_or("");
    c.Voice.VoiceBoradcastig = true;
    if (AudioSystem* music = Music(c)) music->ReduceIntroVolume();
}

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
    const std::vector<uint8_t> datagram = nrbf::WriteFloatArray(myvoice_float);
    std::vector<std::pair<std::string, uint16_t>> destinations;
    {
        std::lock_guard lock(Locks.LockPeers);
        for (const PeerInfo& p : Link.MyNetInfo.MyPeers)
            destinations.push_back(PeerEndpoint(Link.MyNetInfo.MyUDPConnection, p.Peer));
    }
    const auto socket = Link.MyNetInfo.CurrentSocket();
    if (!socket) return;
    for (int copy = 0; copy < 4; ++copy)
        for (const auto& [address, port] : destinations)
            if (auto sent = socket->SendTo(address, port, datagram); sent.IsError())
                SKV_LOG_DEBUG("voice: chunk to {}:{} not sent: {}", address, port,
                              sent.GetError().Message);
    ++Voice.ChunksSent;
}

void Connection::ReceiveVoiceDatagram(std::span<const uint8_t> datagram) {
    auto samples = nrbf::ReadFloatArray(datagram);
    if (samples.IsError()) {
        ++Voice.ChunksDropped;
        SKV_LOG_WARN("voice: a datagram of {} bytes dropped: {}", datagram.size(),
                     samples.GetError().Message);
        return;
    }
    if (samples->size() <= static_cast<size_t>(CaptureMicAudio::kChunkAbove) ||
        samples->size() > static_cast<size_t>(CaptureMicAudio::kMaxChunk)) {
        ++Voice.ChunksDropped;
        SKV_LOG_WARN("voice: a chunk of {} samples dropped (a chunk holds {} to {})",
                     samples->size(), CaptureMicAudio::kChunkAbove + 1, CaptureMicAudio::kMaxChunk);
        return;
    }
    if (!std::all_of(samples->begin(), samples->end(), [](float s) { return std::isfinite(s); })) {
        ++Voice.ChunksDropped;
        SKV_LOG_WARN("voice: a chunk with a sample that is not a number dropped");
        return;
    }
    const auto now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    std::lock_guard lock(Locks.VoiceRecQLock);
    const bool copy = now - Voice.time_voice_msg_received <= kCopyWindow;
    Voice.time_voice_msg_received = now;
    if (copy) return;
    if (Queues.VoiceRecQ.size() >= kMaxQueuedChunks) {
        ++Voice.ChunksDropped;
        SKV_LOG_WARN("voice: {} chunks wait already; one more dropped", kMaxQueuedChunks);
        return;
    }
    Queues.VoiceRecQ.push_back(std::move(samples).Value());
}

} // namespace skv
