// The controller's frame loop: the gate, one action per frame in arrival
// order, the error guard, the timers, and the queue across a scene reload.
#include "core/connection.h"
#include "engine/anim/animator.h"
#include "engine/app/engine.h"
#include "engine/audio/audio_source.h"
#include "engine/scene/scene.h"
#include "game/setup.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace skv {
namespace {

// Runs the real scene in an engine on virtual time and steps it frame by frame. A test takes the
// Connection on /MePlayer, sets its public fields or appends records to the shared main-thread
// queue, runs an exact number of frames and then checks the state. Most tests must first set
// SessionToSvrInitiated, because the frame loop leaves queued records alone until then. Handlers
// added through the fixture write into one list, which shows what ran and in what order.
class FrameLoop : public testing::Test {
protected:
    void SetUp() override {
        // The queue is static and outlives the engine of each test, so records left by an earlier
        // test would otherwise run in this one.
        Connection::FunctionsQueueOnMainThread.Clear();
        RegisterGameComponents(engine.Registry());
        ASSERT_FALSE(engine.Scenes().LoadNow("Skelvora").IsError());
    }

    // Looks the component up on every call, so after a reload it gives the new scene's controller.
    // A reference taken before a reload must not be used after it.
    Connection& Controller() {
        return *engine.Scenes().Current()->FindOrNull("/MePlayer")->GetComponent<Connection>();
    }
    // A failed ASSERT leaves this helper alone: the remaining frames are skipped, but the calling
    // test goes on.
    void Frames(int n, float dt = 1.0f / 60) {
        for (int i = 0; i < n; ++i) ASSERT_FALSE(engine.Frame(dt).IsError());
    }
    // A row that records which records it saw.
    void AddRecorder(const std::string& name) {
        // The handler is added to the current controller, so a test that reloads the scene has to
        // add it again afterwards.
        Controller().Actions.Add(ActionName{name}, [this](Connection&, const ActionToTake& a) {
            seen.push_back(a.Parameter.value_or("<null>"));
        });
    }

    Engine engine{{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true}};
    std::vector<std::string> seen;
};

TEST_F(FrameLoop, CreationAndStartSetTheDefaults) {
    Frames(1);
    Connection& c = Controller();
    EXPECT_EQ(c.Ghosts.currentCity, "DB");
    EXPECT_EQ(c.Ghosts.meter_check_counter, 20.0f);
    EXPECT_EQ(c.Ghosts.RadarRange, 270) << "the scene's value replaces the default 5";
    // A quarter turn about x carries (0, 1, 0) to (0, 0, 1), so z near 1 proves both the angle and
    // its direction.
    const glm::vec3 rotated = c.Ghosts.quat * glm::vec3(0, 1, 0);
    EXPECT_NEAR(rotated.z, 1.0f, 1e-5) << "90 degrees about x";
    ASSERT_NE(c.Voice.peer_clip, nullptr);
    EXPECT_EQ(c.Voice.peer_clip->Name(), "Peer");
    EXPECT_EQ(c.Voice.peer_clip->LengthSamples(), 212992);
    EXPECT_EQ(c.Voice.peer_clip->Frequency(), 11025);
    EXPECT_EQ(c.Voice.peer_clip->Channels(), 1);
    // Compares pointers: the source must play the very clip that incoming voice is written into,
    // not an equal copy.
    EXPECT_EQ(c.Voice.MyAudioSource->Clip(), c.Voice.peer_clip);
    const std::deque<Color> expected{colors::Green, colors::Yellow, colors::Blue, colors::Magenta,
                                     colors::Grey,  colors::Red,    colors::Cyan};
    EXPECT_EQ(c.Voice.ColorsQ, expected);
    EXPECT_FALSE(c.Device.DeviceType.empty());
    EXPECT_FALSE(c.Device.DeviceLang.empty());
    EXPECT_EQ(c.Battle.BattlerTyp, BattlerType::NotSet);
    EXPECT_EQ(c.Player.Gamer, nullptr) << "no profile until one is taken";
}

TEST_F(FrameLoop, GateHoldsRecordsUntilTheSessionOpensThenOnePerFrameInOrder) {
    AddRecorder("Rec");
    // Produced on another thread before the session opens.
    std::thread producer([] {
        for (const char* p : {"a", "b", "c"})
            Connection::FunctionsQueueOnMainThread.Append(MakeAction(ActionName{"Rec"}, p));
    });
    // Joining first puts all three records in the queue before a frame runs, so the count and
    // order below do not depend on thread timing.
    producer.join();
    Frames(10);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(Connection::FunctionsQueueOnMainThread.Count(), 3u);

    Controller().Link.SessionToSvrInitiated = true;
    Frames(1);
    EXPECT_EQ(seen, std::vector<std::string>{"a"});
    Frames(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    // One record is left for five frames; the spare frames show that nothing runs twice.
    Frames(5);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));

    // Either flag alone must hold the queue even though the session is open, so they are raised
    // one at a time.
    for (std::atomic<bool>* gate :
         {&Controller().Link.internet_off, &Controller().Link.duplicate_login}) {
        *gate = true;
        Connection::FunctionsQueueOnMainThread.Append(MakeAction(ActionName{"Rec"}, "held"));
        Frames(3);
        EXPECT_EQ(seen.size(), 3u);
        *gate = false;
        Frames(1);
        EXPECT_EQ(seen.back(), "held");
        // Brings the list back to three entries, which the size check expects again when the loop
        // tests the second flag.
        seen.pop_back();
    }
}

TEST_F(FrameLoop, UnknownAndNullNamesAreConsumedWithoutEffect) {
    AddRecorder("Rec");
    Controller().Link.SessionToSvrInitiated = true;
    Connection::FunctionsQueueOnMainThread.Append(MakeAction(ActionName{"NoSuchAction"}, "x"));
    Connection::FunctionsQueueOnMainThread.Append(ActionToTake{}); // ActionName null
    Connection::FunctionsQueueOnMainThread.Append(MakeAction(ActionName{"Rec"}, "after"));
    // Two frames use up the unknown and the null record, one each, so "after" is still queued. A
    // record without a handler costs its frame like any other.
    Frames(2);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(Connection::FunctionsQueueOnMainThread.Count(), 1u);
    Frames(1);
    EXPECT_EQ(seen, std::vector<std::string>{"after"});
}

TEST_F(FrameLoop, AThrowingHandlerLosesOnlyItsRecordAndRearmsGhostProcessing) {
    AddRecorder("Rec");
    Connection& c = Controller();
    c.Actions.Add(ActionName{"Boom"},
                  [](Connection&, const ActionToTake&) { throw std::runtime_error("bad"); });
    c.Link.SessionToSvrInitiated = true;
    c.Ghosts.NxtGhostMove = 1.0f;
    c.Battle.WaitingServerToSayIWon = true; // a later step that must be skipped
    Connection::FunctionsQueueOnMainThread.Append(MakeAction(ActionName{"Boom"}));
    Connection::FunctionsQueueOnMainThread.Append(MakeAction(ActionName{"Rec"}, "next"));
    Frames(1, 0.5f);
    EXPECT_TRUE(c.Ghosts.ProcessGhostsMove);
    // The error guard sets the countdown back to NxtGhostMove. The full 1.0 shows that the 0.5 s
    // of this frame was not taken off it.
    EXPECT_EQ(c.Ghosts.currentTime, 1.0f);
    EXPECT_EQ(c.Battle._waiting_time, 0.0f) << "the steps after the failure did not run";
    EXPECT_TRUE(seen.empty());
    Frames(1, 0.5f);
    EXPECT_EQ(seen, std::vector<std::string>{"next"});
    // One frame's worth, not two: the wait began to count in the second frame, the first that got
    // past the queue step.
    EXPECT_EQ(c.Battle._waiting_time, 0.5f);
}

TEST_F(FrameLoop, NetworkTickFiresAtExactlyTwoSeconds) {
    Connection& c = Controller();
    c.Link.SessionToSvrInitiated = true;
    // Steps of 0.5 have no rounding error in binary, so the sums can be compared exactly. Three
    // give 1.5; the fourth reaches 2.0 and resets the timer, so the limit itself counts as due.
    Frames(3, 0.5f);
    EXPECT_EQ(c.Link._timeOutgoing, 1.5f);
    Frames(1, 0.5f);
    EXPECT_EQ(c.Link._timeOutgoing, 0.0f);
}

TEST_F(FrameLoop, TheQueueSurvivesASceneReload) {
    // The session is not open yet, so the frame that reloads the scene cannot consume this record.
    Connection::FunctionsQueueOnMainThread.Append(MakeAction(ActionName{"Rec"}, "kept"));
    engine.Scenes().RequestReload();
    Frames(1);
    // The load in SetUp counts as the first.
    ASSERT_EQ(engine.Scenes().LoadCount(), 2);
    AddRecorder("Rec");
    Controller().Link.SessionToSvrInitiated = true;
    Frames(1);
    EXPECT_EQ(seen, std::vector<std::string>{"kept"});
}

TEST_F(FrameLoop, CoinAnimationFollowsTheRadarRangeAndHoldsBoosterEnd) {
    Connection& c = Controller();
    c.Link.SessionToSvrInitiated = true;
    Scene& scene = *engine.Scenes().Current();
    const size_t before = scene.Root().ChildCount();

    // The entry is used up without making a copy or setting busy_action; if it stayed at the
    // front, it would block the entries behind it.
    c.Ghosts.RadarRange = 5; // no template for this range
    c.Queues.Boo_Coin_ActionQ.push_back("CoinAnimation");
    Frames(1);
    EXPECT_EQ(scene.Root().ChildCount(), before);
    EXPECT_FALSE(c.Queues.busy_action);

    c.Ghosts.RadarRange = 540;
    c.Queues.Boo_Coin_ActionQ.push_back("CoinAnimation");
    c.Queues.Boo_Coin_ActionQ.push_back("BoosterEnd");
    Frames(1);
    ASSERT_EQ(scene.Root().ChildCount(), before + 1);
    GameObject& copy = scene.Root().Child(before);
    EXPECT_EQ(copy.Name(), "CoinAnimationMedium");
    EXPECT_EQ(copy.GetComponent<Animator>()->CurrentState(), "Coin");
    EXPECT_TRUE(c.Queues.busy_action);
    // About 0.5 s into the 1.2 s state, so busy_action still keeps the second entry in the queue.
    Frames(30);
    EXPECT_EQ(c.Queues.Boo_Coin_ActionQ.size(), 1u) << "the booster end waits for the coins";
    // About 1.5 s in all. The copy has been removed from the scene by now, so the reference to it
    // must not be used below.
    Frames(60); // the 1.2 s state ends
    EXPECT_EQ(scene.Root().ChildCount(), before);
    EXPECT_TRUE(c.Queues.Boo_Coin_ActionQ.empty());
    EXPECT_TRUE(c.Queues.busy_action) << "now held by the booster end";
}

TEST_F(FrameLoop, BattleResultWaitGivesUpAfterThreeSeconds) {
    Connection& c = Controller();
    c.Link.SessionToSvrInitiated = true;
    GameObject* panel = engine.Scenes().Current()->FindOrNull("/Canvas/WaitingWinningPanel");
    panel->SetActive(true);
    c.Battle.WaitingServerToSayIWon = true;
    // Five steps make 2.5 s and the panel stays; the sixth makes 3.0 s, which already counts as
    // the limit.
    Frames(5, 0.5f);
    EXPECT_TRUE(panel->ActiveSelf());
    Frames(1, 0.5f);
    EXPECT_FALSE(panel->ActiveSelf());
    EXPECT_FALSE(c.Battle.WaitingServerToSayIWon);
    EXPECT_EQ(c.Battle._waiting_time, 0.0f);
}

TEST_F(FrameLoop, IdleRefreshReappliesTheLastGhostListAfterFiveSeconds) {
    Connection& c = Controller();
    c.Link.SessionToSvrInitiated = true;
    c.Ghosts.mostRecentSkelvroaLoc.push_back(JsonLocations{.ID = std::string("Momo_x_5_E_3_40")});
    // Nine steps make 4.5 s, short of the limit; the tenth reaches 5.0 s and places the list.
    Frames(9, 0.5f);
    EXPECT_EQ(c.Ghosts.PassesRun, 0u);
    Frames(1, 0.5f);
    EXPECT_EQ(c.Ghosts.PassesRun, 1u) << "the last list is placed again";
    EXPECT_TRUE(c.Queues.GhostsData.empty());
    // Armed with currentTime 0, the feed step of the same frame ran the
    // countdown out at once.
    EXPECT_EQ(c.Ghosts.time_since_processmove, 0.0f);
    EXPECT_FALSE(c.Ghosts.ProcessGhostsMove);

    c.Battle.BattleSceneRunning = true;
    c.Ghosts.ProcessGhostsMove = false;
    // 4.9 + 0.5 would pass the five seconds, so without the battle check this frame would run a
    // second pass.
    c.Ghosts.time_since_processmove = 4.9f;
    Frames(1, 0.5f);
    EXPECT_EQ(c.Ghosts.time_since_processmove, 0.0f) << "a battle resets the idle timer";
    EXPECT_EQ(c.Ghosts.PassesRun, 1u);
}

TEST_F(FrameLoop, VoiceSamplesPlayAndPauseAtTheWrittenEnd) {
    Connection& c = Controller();
    c.Link.SessionToSvrInitiated = true;
    Frames(1);
    c.Voice.VoiceBoradcastig = true;
    {
        // The inner block releases the lock before the next frame, which takes the samples out of
        // this queue.
        std::lock_guard lock(c.Locks.VoiceRecQLock);
        c.Queues.VoiceRecQ.push_back(std::vector<float>(1102, 0.25f)); // 0.1 s
    }
    Frames(1);
    EXPECT_EQ(c.Voice.ItrPeerAudio, 1102);
    // Counts the blocks taken from the queue, not the samples: one block of 1102 gives 1, while
    // ItrPeerAudio moves on by 1102.
    EXPECT_EQ(c.Voice.NoOfSamplesReceived, 1);
    EXPECT_TRUE(c.Voice.MyAudioSource->IsPlaying());
    // Twelve frames are 0.2 s, twice the length of the written block.
    Frames(12); // past the written samples
    EXPECT_FALSE(c.Voice.MyAudioSource->IsPlaying());
    // The end is noticed on a frame, so playback may stop a little beyond sample 1102; an exact
    // comparison would be too strict.
    EXPECT_GE(c.Voice.MyAudioSource->TimeSamples(), 1102);
}

} // namespace
} // namespace skv
