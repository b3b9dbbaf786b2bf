// Fuzzes the game session's inbound handler (delivery checks and every row)
// and the feed handler with arbitrary texts. The controller is an in-memory
// stand-in that counts what the rows do and keeps nothing unbounded.
#include "net/inbound.h"
#include "net/crypto.h"
#include "net/feed.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// One object plays every interface the two handlers need: Baits, Battle and Peers hand back the
// object itself, so calls through those links land here too. Answers are fixed, which keeps a run
// repeatable: the clock stands at noon on 1 January 2026 and the player is "ann" throughout.
// Outgoing texts are reduced to a byte count and queued actions to a tally. The clock sample and
// city are single slots that the next call overwrites, so memory does not pile up from input to
// input.
class Context final : public skv::InboundContext,
                      public skv::FeedContext,
                      public skv::BaitSessionLink,
                      public skv::BattleSessionLink,
                      public skv::PeerSessionLink {
public:
    Context() : cipher_(std::move(skv::Crypto::Create("fuzz-key-0123456")).Value()) {}

    void SendText(const std::string& text) override { sent_ += text.size(); }
    bool SendUdpToServer(const std::string& text) override {
        sent_ += text.size();
        return true;
    }
    void Queue(skv::InboundAction action) override {
        // An action is told apart by its name, so an empty one counts as a finding and stops the
        // run.
        if (action.ActionName.empty()) __builtin_trap();
        ++queued_;
    }
    skv::DateTime Now() override { return skv::DateTime::Make(2026, 1, 1, 12, 0, 0); }
    std::string NewRandomId() override { return std::to_string(++ids_); }
    std::string OwnName() override { return "ann"; }
    skv::CredentialsSource Credentials() override {
        return {.Name = "ann",
                .Password = "pw",
                .NSPassword = "tok",
                .DeviceModel = "m",
                .Language = "English"};
    }
    std::string Encrypt(const std::string& plainText) override {
        return cipher_.Encrypt(plainText);
    }
    void StartClockSample(const std::string&, skv::DateTime sent) override { sample_ = sent; }
    // Empty until StartClockSample has run once; after that the last sample stays, even into later
    // inputs.
    std::optional<skv::DateTime> ClockSampleSent() override { return sample_; }
    void SetClockOffset(double) override {}
    void SetGhostSchedule(float, float) override {}
    skv::BaitSessionLink& Baits() override { return *this; }
    skv::BattleSessionLink& Battle() override { return *this; }
    skv::PeerSessionLink& Peers() override { return *this; }
    void SetCity(const std::string& city, bool) override { city_ = city; }
    bool PickOperationalBait(const std::string& name) override { return name == "Bait1"; }
    void SetBattleSceneEndTime(skv::DateTime) override {}
    void SetTimeFirstScene(skv::DateTime) override {}
    void SetFirstGamerHasVisual(bool) override {}
    void AddAttacker(const std::string&) override {}
    PeerLeaving RemovePeer(const std::string& name) override {
        PeerLeaving left;
        // Only "bob" counts as found, so both outcomes can be reached, and each removal reports
        // that no peer is left.
        left.Found = name == "bob";
        left.RemovedName = name;
        left.NoPeerLeft = true;
        return left;
    }
    PrivateEndpoint RecordOwnEndpoint(const std::string&, int) override {
        return {"10.0.0.2", 4000, ""};
    }
    void OpenFeedSession() override {}
    void StartUdpReceiveLoop() override {}
    std::string FeedCredentials() override { return "ann:pw:tok"; }
    void ArmGhostProcessing() override {}

private:
    skv::Crypto cipher_;
    size_t sent_ = 0, queued_ = 0;
    int ids_ = 0;
    std::optional<skv::DateTime> sample_;
    std::string city_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Shared by all inputs of the process, so ids keep rising: the first is "1", the next "2".
    static Context context;
    // Declared before the lists that take them, so they are destroyed after them.
    std::mutex a, b;
    skv::DeliveryLists lists(a, b);
    // The lists are new for each input and start with one tracked server order, one tracked peer
    // order for bob and one remembered row. Input that names ann1, ice1 or that NewMember row can
    // thus meet an existing entry.
    lists.gamerServerCommunicationOutgoings.Track("ann1", "TrackGhost:ann1:g::ann");
    lists.gamerTogamerCommunicationOutgoing.Track({.OrderId = "ice1", .ToGamer = "bob"});
    lists.gamerServerCommunicationIncomings.Remember("NewMember:1:cat:Action",
                                                     "AcceptReqMemberSayThankYou:1:ann:cat");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    skv::HandleServerText(context, lists, text);
    // A repeat must never queue twice for remembered rows; just run it again.
    skv::HandleServerText(context, lists, text);
    // The feed handler gets the same bytes, after the server rows have already changed the
    // context.
    skv::HandleFeedText(context, text);
    return 0;
}
