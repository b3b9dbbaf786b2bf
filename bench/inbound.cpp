// Inbound messages handled per second on the receive thread, with 10,000
// remembered answers and 10,000 pending records (Loaded), read against the
// same mix with only the records the mix touches (Empty): items_per_second of
// Loaded over Empty should stay near 1, since the lists are indexed. Both
// remember the same answer for the message the mix repeats, so they send the
// same texts and differ only in the size of the lists.
#include "net/inbound.h"
#include "net/crypto.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

class Context final : public skv::InboundContext,
                      public skv::BaitSessionLink,
                      public skv::BattleSessionLink,
                      public skv::PeerSessionLink {
public:
    void SendText(const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
    bool SendUdpToServer(const std::string&) override { return true; }
    void Queue(skv::InboundAction action) override {
        benchmark::DoNotOptimize(action.ActionName.data());
    }
    skv::DateTime Now() override { return skv::DateTime::Make(2026, 1, 1, 12, 0, 0); }
    std::string NewRandomId() override { return "1"; }
    std::string OwnName() override { return "ann"; }
    skv::CredentialsSource Credentials() override { return {.Name = "ann"}; }
    std::string Encrypt(const std::string& plainText) override { return plainText; }
    void StartClockSample(const std::string&, skv::DateTime) override {}
    std::optional<skv::DateTime> ClockSampleSent() override { return std::nullopt; }
    void SetClockOffset(double) override {}
    void SetGhostSchedule(float, float) override {}
    skv::BaitSessionLink& Baits() override { return *this; }
    skv::BattleSessionLink& Battle() override { return *this; }
    skv::PeerSessionLink& Peers() override { return *this; }
    void SetCity(const std::string&, bool) override {}
    bool PickOperationalBait(const std::string&) override { return false; }
    void SetBattleSceneEndTime(skv::DateTime) override {}
    void SetTimeFirstScene(skv::DateTime) override {}
    void SetFirstGamerHasVisual(bool) override {}
    void AddAttacker(const std::string&) override {}
    PeerLeaving RemovePeer(const std::string&) override { return {}; }
    PrivateEndpoint RecordOwnEndpoint(const std::string&, int) override { return {}; }
    void OpenFeedSession() override {}
    void StartUdpReceiveLoop() override {}
};

// A mix as a session sees it: acks of tracked messages, repeated squad events
// answered from memory, battle events, and texts no row takes.
const std::vector<std::string>& Messages() {
    static const std::vector<std::string> messages = {
        "ReceivedTrackGhost:ann9999",
        "NewMember:remembered5000:cat:Action",
        "GhostHitAttackers:42.5",
        "GhostTrapped:Bait7:Momo_1:x:y:true",
        "AnimationPlan:plan77:Idle,Attack",
        "ReceivedGhostHit:unknown-order",
        "VoiceChannelBusy:bob",
        "SomethingUnknown:1:2:3",
    };
    return messages;
}

void Run(benchmark::State& state, bool loaded) {
    std::mutex a, b;
    skv::DeliveryLists lists(a, b);
    if (loaded) {
        for (int i = 0; i < 10'000; ++i) {
            const std::string id = "ann" + std::to_string(i);
            lists.gamerServerCommunicationOutgoings.Track(id, "TrackGhost:" + id + ":Momo_1::ann");
            const std::string text = "NewMember:remembered" + std::to_string(i) + ":cat:Action";
            lists.gamerServerCommunicationIncomings.Remember(
                text, "AcceptReqMemberSayThankYou:x:ann:cat");
        }
    } else {
        lists.gamerServerCommunicationIncomings.Remember("NewMember:remembered5000:cat:Action",
                                                         "AcceptReqMemberSayThankYou:x:ann:cat");
        lists.gamerServerCommunicationOutgoings.Track("ann9999", "TrackGhost:ann9999:Momo_1::ann");
    }
    Context context;
    const auto& messages = Messages();
    size_t i = 0;
    for (auto _ : state) {
        skv::HandleServerText(context, lists, messages[i++ % messages.size()]);
    }
    state.SetItemsProcessed(state.iterations());
}

void Empty(benchmark::State& state) { Run(state, false); }
void Loaded(benchmark::State& state) { Run(state, true); }

} // namespace

BENCHMARK(Empty);
BENCHMARK(Loaded);
