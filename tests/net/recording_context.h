// An in-memory controller for the inbound and feed tables: it keeps what a
// row would change (sent texts, queued actions, clock, city, peers, baits) so
// tests can read it back. The cipher is real.
#pragma once

#include "net/crypto.h"
#include "net/feed.h"
#include "net/inbound.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace skv::test {

// One object plays all five roles. Baits(), Battle() and Peers() return the object itself, so
// whatever a table row does through a session link ends up in the same public fields as its sent
// texts, and a test can arrange and check everything in one place.
class RecordingContext : public InboundContext,
                         public FeedContext,
                         public BaitSessionLink,
                         public BattleSessionLink,
                         public PeerSessionLink {
public:
    // Public, so that a test can create its own Crypto from the same key and read back what
    // Encrypt produced.
    static constexpr std::string_view kKey = "abcdefghijklmnop";

    // The result of Create is unwrapped without a check, so kKey must stay a key that Crypto
    // accepts.
    RecordingContext() : cipher(std::move(Crypto::Create(kKey)).Value()) {}

    // InboundContext and FeedContext
    void SendText(const std::string& text) override { sent.push_back(text); }
    // Reports success each time, so a caller takes the path of a packet that went out.
    bool SendUdpToServer(const std::string& text) override {
        udp.push_back(text);
        return true;
    }
    void Queue(InboundAction action) override { queued.push_back(std::move(action)); }
    // The clock stands still until a test assigns `now`, which keeps times in expected texts
    // exact.
    DateTime Now() override { return now; }
    // Ids are predictable: nextId starts at 1000 and is raised before use, so the first id is
    // "1001".
    std::string NewRandomId() override { return std::to_string(++nextId); }
    // Clearing hasProfile makes this, Credentials and FeedCredentials throw ProtocolError, which
    // is how a test plays a player without a profile.
    std::string OwnName() override {
        if (!hasProfile) throw ProtocolError("no player profile");
        return credentials.Name;
    }
    CredentialsSource Credentials() override {
        if (!hasProfile) throw ProtocolError("no player profile");
        return credentials;
    }
    std::string Encrypt(const std::string& plainText) override { return cipher.Encrypt(plainText); }
    void StartClockSample(const std::string& gamer, DateTime sent) override {
        sampleGamer = gamer;
        sampleSent = sent;
    }
    std::optional<DateTime> ClockSampleSent() override { return sampleSent; }
    void SetClockOffset(double seconds) override { offset = seconds; }
    void SetGhostSchedule(float current, float next) override {
        currentTime = current;
        nxtGhostMove = next;
    }
    BaitSessionLink& Baits() override { return *this; }
    BattleSessionLink& Battle() override { return *this; }
    PeerSessionLink& Peers() override { return *this; }
    // With flagChange an equal city is ignored and a different one also sets cityChanged; without
    // it the value is stored silently. Starting from "DB", a flagged "DB" changes nothing and a
    // flagged "LDN" sets both.
    void SetCity(const std::string& value, bool flagChange) override {
        if (flagChange) {
            if (value == city) return;
            cityChanged = true;
        }
        city = value;
    }
    // A bait can be picked once: the first call turns "Operational" into "Picked", so a second
    // call for the same name returns false, as does an unknown name.
    bool PickOperationalBait(const std::string& name) override {
        for (auto& [bait, status] : baits)
            if (bait == name && status == "Operational") {
                status = "Picked";
                return true;
            }
        return false;
    }
    void SetBattleSceneEndTime(DateTime at) override { battleEnd = at; }
    void SetTimeFirstScene(DateTime at) override { firstScene = at; }
    void SetFirstGamerHasVisual(bool first) override { firstGamerHasVisual = first; }
    // A name that is not among the peers is dropped without an error.
    void AddAttacker(const std::string& name) override {
        for (const auto& p : peers)
            if (p == name) attackers.push_back(name);
    }
    // The name is copied before the erase invalidates the iterator, and NoPeerLeft is read after
    // it. An unknown name on an empty list therefore gives Found false and NoPeerLeft true.
    PeerLeaving RemovePeer(const std::string& name) override {
        PeerLeaving left;
        if (auto it = std::find(peers.begin(), peers.end(), name); it != peers.end()) {
            left.Found = true;
            left.RemovedName = *it;
            peers.erase(it);
        }
        left.NoPeerLeft = peers.empty();
        return left;
    }
    PrivateEndpoint RecordOwnEndpoint(const std::string& address, int port) override {
        publicEndpoint = address + ":" + std::to_string(port);
        return PrivateEndpoint{"10.0.0.2", 40000, credentials.GroupName.value_or("")};
    }
    void OpenFeedSession() override {
        events.push_back("feed opened");
        // Keeps how many texts had gone out by then, so a test can prove what was sent before the
        // feed opened.
        feedOpenedAfterSends = sent.size();
    }
    void StartUdpReceiveLoop() override { events.push_back("udp loop"); }
    std::string FeedCredentials() override {
        if (!hasProfile) throw ProtocolError("no player profile");
        return credentials.Name + ":" + credentials.Password + ":" + credentials.NSPassword;
    }
    void ArmGhostProcessing() override { armed = true; }

    Crypto cipher;
    bool hasProfile = true;
    CredentialsSource credentials{.Name = "ann",
                                  .Password = "secret-pw",
                                  .NSPassword = "tok",
                                  .DeviceModel = "Pixel",
                                  .Language = "English",
                                  .Latitude = 51.5,
                                  .Longitude = -0.25};
    DateTime now = DateTime::Make(2026, 1, 2, 10, 0, 0);
    int nextId = 1000;
    std::vector<std::string> sent, udp, events, attackers, peers;
    std::vector<InboundAction> queued;
    std::vector<std::pair<std::string, std::string>> baits;
    // Empty until the matching setter runs, so a test can tell "was not set" from a time that was
    // set.
    std::optional<DateTime> sampleSent, battleEnd, firstScene;
    std::string sampleGamer, city = "DB", publicEndpoint;
    bool cityChanged = false, firstGamerHasVisual = false, armed = false;
    double offset = 0;
    float currentTime = 0, nxtGhostMove = 0;
    size_t feedOpenedAfterSends = 0;
};

} // namespace skv::test
