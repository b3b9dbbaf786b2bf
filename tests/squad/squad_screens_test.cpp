// The squad screens in the shipped scene on the headless engine, without a
// backend (every call then fails): the create panel's name rules, the profile
// tab's branches, the inbox rows, and the squad events that need no answer.
#include "core/action_queue.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_input.h"
#include "squad/inbox_panel.h"
#include "squad/squad_profile.h"
#include "ui/account_checks.h"
#include "ui/system_message_skel.h"
#include "ui/ui_test_support.h"

namespace skv::testing_ui {
namespace {

// Each test starts from the shipped scene with the player "spectre" signed in and shapes the
// player's squad and messages directly on the controller. It then acts as a user or the network
// would, by clicking buttons found by scene path or by appending actions to the main thread queue.
// Queued actions take effect only when the frame loop dispatches them, so a test runs frames
// before it looks at the result. Checks read back texts, sprites and visibility, and the number of
// backend calls still pending shows whether a step tried to reach the server.
constexpr const char* kTab = "/Canvas/SquadScreen/MyProfileTab";
// Rows under this list are named after the member, so the list path plus "/wraith" finds the row
// of wraith. The spelling of the path has to match the scene's object names exactly, or the lookup
// finds nothing.
constexpr const char* kList = "/Canvas/SquadScreen/MyProfileTab/GroupMembersScoll/GroupMembersList";
constexpr const char* kCreate = "/Canvas/SquadScreen/CreatePanel";
// The shared message box is hidden when it closes, not destroyed. A test that expects it several
// times has to deactivate it in between, or an old box would pass for a new one.
constexpr const char* kDialog = "/Canvas/GroupsMsgSystem/ContainerPanel";
constexpr const char* kNoPeers = "/Canvas/MainScreen/SquadChatArea/InactiveChatPanelNoPeers";

// The default level matters: the chief's test expects the sprite "Ranks/Level2" on rows built
// without naming a level.
GroupMember Member(const std::string& name, const std::string& level = "Level2") {
    GroupMember m;
    m.Gamer = name;
    m.LevelX = level;
    return m;
}

// The admin is not added to the members by itself, so callers list that name in both places.
// NoOfMembers is taken from the finished list, so the two agree: three names give 3. The name,
// motto, battles and victories are fixed because the profile tab's test compares them literally.
std::shared_ptr<SkelvoraGroup> Squad(const std::string& admin, std::vector<std::string> members) {
    auto s = std::make_shared<SkelvoraGroup>();
    s->GroupName = "owls";
    s->GroupAdmin = admin;
    s->GroupMotto = "we see in the dark";
    s->LevelX = "Level4";
    s->Battles = 5;
    s->Victories = 3;
    for (const auto& m : members) s->GroupMembers.push_back(Member(m));
    s->NoOfMembers = static_cast<std::int32_t>(s->GroupMembers.size());
    return s;
}

// Both ids are the same for every message built here. The details string is passed in whole and
// not checked, so a caller that puts an id in it, as the join requests do with 77, has to keep it
// equal to MessageId itself.
OutgoingMessage Outgoing(const std::string& type, const std::string& details) {
    OutgoingMessage m;
    m.OutMsgId = 9;
    m.MessageType = type;
    m.MessageDetails = details;
    m.MessageId = "77";
    return m;
}

class SquadScreens : public GameScene {
protected:
    // The texts of the chat panel's lines, oldest first.
    std::vector<std::string> ChatLines() {
        std::vector<std::string> lines;
        GameObject* list = At(
            "/Canvas/MainScreen/SquadChatArea/ChatPanel/Body/PlayersChatsScroll/PlayersChatsList");
        // A missing list gives the same empty result as a chat without lines, so a test should
        // compare against expected lines and not only for emptiness.
        if (!list) return lines;
        // Destroyed lines can still be counted as children for a while, so they are skipped here.
        // A line without a "PlayerText" child is left out as well.
        for (size_t i = 0; i < list->ChildCount(); ++i)
            if (GameObject& line = list->Child(i); !line.IsPendingDestroy())
                if (GameObject* text = line.FindChildOrNull("PlayerText"))
                    lines.push_back(text->GetComponent<Text>()->Value);
        return lines;
    }
    // The order matters. The action queue is static and outlives a test, so it is cleared before
    // the scene starts, or actions left by an earlier test could run in this one. The profile is
    // set after the first frame, when the scene is up, and the session flag comes last, so
    // dispatching begins with the player in place.
    void SetUp() override {
        GameScene::SetUp();
        Connection::FunctionsQueueOnMainThread.Clear();
        Start();
        Frames(1);
        Controller().SetGamer(std::make_shared<SkelvoraGamerProfile>(SampleProfile("spectre")));
        // The frame loop dispatches while a session is up; none is opened here.
        Controller().Link.SessionToSvrInitiated = true;
    }
    // A missing object or component comes back as a marker text instead of a null access, so a
    // failed comparison prints the path that was not found and the test goes on.
    std::string TextOf(const std::string& path) {
        GameObject* o = At(path);
        if (!o) return "<missing " + path + ">";
        auto* t = o->GetComponent<Text>();
        return t ? t->Value : "<no text>";
    }
    // Unlike TextOf, this gives the same marker for a missing object and for an object without an
    // Image.
    std::string SpriteOf(const std::string& path) {
        GameObject* o = At(path);
        auto* i = o ? o->GetComponent<Image>() : nullptr;
        return i ? i->Sprite : "<missing " + path + ">";
    }
    // The main screen opens with the daily bonus offered; the player puts it off.
    void OpenMainScreen() {
        At("/Canvas/MainScreen")->SetActive(true);
        if (Visible("/Canvas/BonusPanel"))
            At("/Canvas/BonusPanel/Bonus/btnLater")->GetComponent<Button>()->Click();
    }
    // The profile button is on the main screen, so that has to be open first. The frame after the
    // click lets the squad screen build its content before a test reads it.
    void OpenSquadScreen() {
        OpenMainScreen();
        At("/Canvas/MainScreen/ButtonProfile")->GetComponent<Button>()->Click();
        Frames(1);
    }
    MyProfileTab& Tab() { return *At(kTab)->GetComponent<MyProfileTab>(); }
    // Appending only stores the action. Nothing has changed when this returns, and the caller has
    // to run a frame to see the effect.
    void Queue(ActionToTake a) { Connection::FunctionsQueueOnMainThread.Append(std::move(a)); }
};

TEST_F(SquadScreens, ANameOfThreeCharactersIsRefusedFourGoOnAndAColonNever) {
    OpenSquadScreen();
    At("/Canvas/SquadScreen/Tabs/ButtonCreateTab")->GetComponent<Button>()->Click();
    Frames(1);
    ASSERT_TRUE(Visible(kCreate));
    auto* name = At(std::string(kCreate) + "/inputGroupName")->GetComponent<InputField>();
    auto* create = At(std::string(kCreate) + "/btnCreateGroup")->GetComponent<Button>();
    EXPECT_FALSE(create->Interactable) << "usable only while a name is typed";
    EXPECT_EQ(name->CharacterLimit, 12);
    struct Case {
        const char* Typed;
        const char* Title;
        std::string Message;
    };
    // The cases separate the two rules. "owl" has 3 characters and fails on length alone. "ow:ls"
    // has 5, within 4 to 12, so only the colon can refuse it. "owls" sits exactly on the lower
    // limit and passes both.
    for (const Case& c : {Case{"owl", "Invalid", "Squad name should be 4 to 12 characters"},
                          Case{"ow:ls", "Invalid", "Squad name cannot contain \":\""},
                          // Four characters reach the backend, which is not there: no answer is
                          // no refusal (tests/scripts/squad_2_member_asks.skv meets a real one).
                          Case{"owls", "No answer", NoAnswerText("")}}) {
        name->SetText(c.Typed);
        ASSERT_TRUE(create->Interactable) << c.Typed;
        create->Click();
        // The refusals are decided locally, but the accepted name makes a call, and its failure
        // needs these frames to come back and open the box.
        Frames(3);
        EXPECT_TRUE(Visible(kDialog)) << c.Typed;
        EXPECT_EQ(TextOf(std::string(kDialog) + "/Title"), c.Title) << c.Typed;
        EXPECT_EQ(TextOf(std::string(kDialog) + "/Msg"), c.Message) << c.Typed;
        // Hiding the box makes the next round prove that it was opened again.
        At(kDialog)->SetActive(false);
    }
    EXPECT_TRUE(create->Interactable) << "a refused name leaves the controls usable";
}

TEST_F(SquadScreens, ASearchNobodyAnsweredIsNotANotFound) {
    OpenSquadScreen();
    At("/Canvas/SquadScreen/Tabs/ButtonSearchTab")->GetComponent<Button>()->Click();
    Frames(1);
    const std::string panel = "/Canvas/SquadScreen/SearchPanel";
    At(panel + "/inputSearch")->GetComponent<InputField>()->SetText("owls");
    At(panel + "/btnSearch")->GetComponent<Button>()->Click();
    Frames(3);
    ASSERT_TRUE(Visible(kDialog));
    EXPECT_EQ(TextOf(std::string(kDialog) + "/Title"), "No answer");
    EXPECT_EQ(TextOf(std::string(kDialog) + "/Msg"), NoAnswerText(""));
    // The not-found label is reserved for a real answer with no match. A failed call must leave it
    // hidden, or the player would be told that an existing squad does not exist.
    EXPECT_FALSE(Visible(panel + "/txtSearchNotFound"));
}

TEST_F(SquadScreens, EnterSubmitsTheCreateFormAndEscapeAnswersNoThenCloses) {
    // The key is held for one frame and released for another, so the next press of the same key
    // counts as a new one. Escape is pressed three times in this test and relies on that.
    const auto press = [this](Key key) {
        engine_->GetInput().SetKey(key, true);
        Frames(1);
        engine_->GetInput().SetKey(key, false);
        Frames(1);
    };
    OpenSquadScreen();
    At("/Canvas/SquadScreen/Tabs/ButtonCreateTab")->GetComponent<Button>()->Click();
    Frames(1);
    auto* name = At(std::string(kCreate) + "/inputGroupName")->GetComponent<InputField>();
    // The field needs the focus before Enter is pressed, since Enter acts on the selected field.
    name->Select();
    name->SetText("owl");
    press(Key::Enter);
    ASSERT_TRUE(Visible(kDialog)) << "Enter in the name field clicks create";
    EXPECT_EQ(TextOf(std::string(kDialog) + "/Msg"), "Squad name should be 4 to 12 characters");
    press(Key::Escape);
    EXPECT_FALSE(Visible(kDialog)) << "the box's ok is a back button";

    // wraith is the admin here, so spectre is an ordinary member and gets the leave button this
    // part needs.
    Controller().SetGamerGroup(Squad("wraith", {"wraith", "spectre"}));
    At("/Canvas/SquadScreen/Tabs/ButtonMyProfileTab")->GetComponent<Button>()->Click();
    Frames(1);
    At(std::string(kTab) + "/LeaveGroupButton")->GetComponent<Button>()->Click();
    Frames(1);
    const std::string dialog = std::string(kTab) + "/DailogBox";
    ASSERT_TRUE(Visible(dialog));
    EXPECT_TRUE(Visible(dialog + "/ButtonNo"));
    press(Key::Escape);
    // This dialog is destroyed when answered, so the lookup itself returns null. The message box
    // above is only hidden and is therefore checked with Visible.
    EXPECT_EQ(At(dialog), nullptr) << "Escape answers no";
    EXPECT_NE(Controller().GetGamerGroup(), nullptr);
    // Nothing earlier in the test adds to the count either: "owl" was refused before any call was
    // made.
    EXPECT_EQ(game_->Backend.Pending(), 0u) << "nothing went to the backend";
    EXPECT_TRUE(Visible("/Canvas/SquadScreen"));
    press(Key::Escape);
    EXPECT_FALSE(Visible("/Canvas/SquadScreen")) << "then it closes the squad screen";
}

TEST_F(SquadScreens, TheChiefSeesDismissAndARemoveButtonOnEveryOtherMember) {
    Controller().SetGamerGroup(Squad("spectre", {"spectre", "wraith", "banshee"}));
    OpenSquadScreen();
    EXPECT_TRUE(Visible(kTab));
    EXPECT_TRUE(Visible(std::string(kTab) + "/DisolveGroupButton"));
    EXPECT_FALSE(Visible(std::string(kTab) + "/LeaveGroupButton"));
    EXPECT_FALSE(Visible(std::string(kTab) + "/ButtonAskToJoinGroupl"));
    EXPECT_EQ(TextOf(std::string(kTab) + "/MyGroupName"), "owls");
    EXPECT_EQ(TextOf(std::string(kTab) + "/MyGroupMotto"), "we see in the dark");
    EXPECT_EQ(TextOf(std::string(kTab) + "/GroupBattles/txtNoGroupBattles"), "5");
    EXPECT_EQ(TextOf(std::string(kTab) + "/GroupVictories/txtGroupVictories"), "3");
    EXPECT_EQ(TextOf(std::string(kTab) + "/MyGamerID"), "spectre");
    // The player's own level comes from the profile. The squad was built with Level4 and its
    // member rows with Level2, so Level3 here shows that neither of them was used.
    EXPECT_EQ(SpriteOf(std::string(kTab) + "/MyLevel"), "Ranks/Level3");
    EXPECT_EQ(At(kList)->ChildCount(), 3u) << "one row per member";
    // The chief's own row is online although no peer is linked, and the admin has separate sprites
    // for online and offline.
    EXPECT_EQ(SpriteOf(std::string(kList) + "/spectre/OnLine"), "OnLine/admin_online");
    // The chief cannot remove himself. The button is absent from the row altogether, not just
    // hidden.
    EXPECT_EQ(At(std::string(kList) + "/spectre/ButtonRemoveGamer"), nullptr);
    for (const char* mate : {"wraith", "banshee"}) {
        const std::string row = std::string(kList) + "/" + mate;
        EXPECT_TRUE(Visible(row + "/ButtonRemoveGamer")) << mate;
        EXPECT_EQ(SpriteOf(row + "/OnLine"), "OnLine/offline") << mate;
        EXPECT_EQ(SpriteOf(row + "/imgLevel"), "Ranks/Level2") << mate;
    }
    // A squad mate comes online.
    Queue(MakeAction(actions::GamerIsOnline, "wraith"));
    Frames(2);
    EXPECT_EQ(SpriteOf(std::string(kList) + "/wraith/OnLine"), "OnLine/online");
}

// The icon depends on two things at once, whether the row is the admin's and whether that member
// is online. Here spectre is an online member and wraith an offline admin, which covers the two
// combinations the chief's test does not start with. As spectre is not the admin, his row has no
// remove button either.
TEST_F(SquadScreens, AMemberSeesTheOwnRowOnlineWithoutAnyPeerLink) {
    Controller().SetGamerGroup(Squad("wraith", {"wraith", "spectre"}));
    OpenSquadScreen();
    EXPECT_TRUE(Visible(std::string(kTab) + "/LeaveGroupButton"));
    EXPECT_FALSE(Visible(std::string(kTab) + "/DisolveGroupButton"));
    EXPECT_EQ(SpriteOf(std::string(kList) + "/spectre/OnLine"), "OnLine/online");
    EXPECT_EQ(SpriteOf(std::string(kList) + "/wraith/OnLine"), "OnLine/admin_offline");
    EXPECT_EQ(At(std::string(kList) + "/spectre/ButtonRemoveGamer"), nullptr);
}

TEST_F(SquadScreens, SoloPlayersSeeTheAskButtonsOrTheirPendingRequest) {
    OpenSquadScreen();
    EXPECT_TRUE(Visible(std::string(kTab) + "/ButtonAskToJoinGroupl"));
    EXPECT_TRUE(Visible(std::string(kTab) + "/ButtonAskToCreateGroup"));
    EXPECT_EQ(TextOf(std::string(kTab) + "/txtSolo"), "Solo");
    EXPECT_FALSE(Visible(std::string(kTab) + "/GroupBattles"));

    // The details are fields separated by colons, and the squad name is the fourth:
    // "JoinGroupReq:77:spectre:owls:wraith:Level3" gives "owls", which the tab puts into its
    // sentence.
    const std::vector<OutgoingMessage> pending = {
        Outgoing("JoinGroupReq", "JoinGroupReq:77:spectre:owls:wraith:Level3")};
    // The null second argument stands for having no squad, and the third lists the requests still
    // waiting for an answer.
    Tab().LoadMyProfileData(Controller().Player.Gamer.get(), nullptr, &pending);
    EXPECT_TRUE(Visible(std::string(kTab) + "/txtJoinReqSent"));
    EXPECT_EQ(TextOf(std::string(kTab) + "/txtJoinReqSent"),
              "A join request is sent to owls squad");
    EXPECT_FALSE(Visible(std::string(kTab) + "/ButtonAskToJoinGroupl"));
    EXPECT_FALSE(Visible(std::string(kTab) + "/ButtonAskToCreateGroup"));
    EXPECT_TRUE(Visible(std::string(kTab) + "/txtJoinReqSent/ButtonCancelJoin"));

    // Only messages of other kinds: the tab stays as it was but for the boxes.
    Tab().LoadMyProfileData(Controller().Player.Gamer.get(), nullptr, nullptr);
    // The box is switched on by hand so that the next load has something to hide. Otherwise the
    // check below would pass without the load doing anything.
    At(std::string(kTab) + "/GroupBattles")->SetActive(true);
    const std::vector<OutgoingMessage> other = {Outgoing("Gift", "Gift:1:x")};
    Tab().LoadMyProfileData(Controller().Player.Gamer.get(), nullptr, &other);
    EXPECT_FALSE(Visible(std::string(kTab) + "/GroupBattles"));
    EXPECT_TRUE(Visible(std::string(kTab) + "/txtJoinReqSent")) << "unchanged";
    EXPECT_FALSE(Visible(std::string(kTab) + "/ButtonAskToJoinGroupl")) << "unchanged";
}

TEST_F(SquadScreens, TheInboxShowsOneRowPerRequestAndRebuildsFromTheProfile) {
    Controller().SetGamerGroup(Squad("spectre", {"spectre"}));
    IncomingMessage m;
    m.InMsgId = 4;
    m.MessageId = "5511";
    m.Sender = "wraith";
    m.LevelX = "Level7";
    m.MessageType = "GamerJoinReq";
    m.MessageDetails = "wraith wants to join the owls squad";
    Controller().Player.Gamer->IncomingMessages.push_back(m);
    // The message is now both in the profile in memory and in the saved one, so the two agree when
    // the inbox opens.
    Files().SaveRegisteredUser(*Controller().Player.Gamer);
    OpenMainScreen();
    // The badge decides where the profile button leads: with it showing, the click goes to the
    // inbox instead of the profile tab, and clears the badge.
    At("/Canvas/MainScreen/ButtonProfile/IncomingNotification")->SetActive(true);
    At("/Canvas/MainScreen/ButtonProfile")->GetComponent<Button>()->Click();
    Frames(1);
    ASSERT_TRUE(Visible("/Canvas/SquadScreen/InboxPanel")) << "the badge opens the inbox";
    EXPECT_FALSE(Visible("/Canvas/MainScreen/ButtonProfile/IncomingNotification"));
    // A row is named after the sender and the message id, here "wraith" and "5511", so two
    // requests from one player get separate rows.
    const std::string row = "/Canvas/SquadScreen/InboxPanel/IncomingScroll/IncomingList/wraith_5511";
    ASSERT_TRUE(Visible(row));
    // The tag is not the message type itself: "GamerJoinReq" becomes "JoinReq" on the row.
    EXPECT_EQ(At(row)->Tag(), "JoinReq");
    EXPECT_EQ(TextOf(row + "/lblMessageDetails"), "wraith wants to join the owls squad");
    EXPECT_EQ(SpriteOf(row + "/imgLevel"), "Ranks/Level7");
    auto& inbox = *At("/Canvas/SquadScreen/InboxPanel")->GetComponent<InboxPanel>();
    inbox.AddMessage(m);
    EXPECT_EQ(At("/Canvas/SquadScreen/InboxPanel/IncomingScroll/IncomingList")->ChildCount(), 1u)
        << "announced twice, one row";
    // Deleted meanwhile: reopening rebuilds from the profile.
    Controller().Player.Gamer->IncomingMessages.clear();
    At("/Canvas/SquadScreen/InboxPanel")->SetActive(false);
    At("/Canvas/SquadScreen/InboxPanel")->SetActive(true);
    Frames(1);
    // The test cleared only the list in memory and did not save the profile again, so an empty
    // inbox means the rebuild follows the profile in memory.
    EXPECT_EQ(At("/Canvas/SquadScreen/InboxPanel/IncomingScroll/IncomingList")->ChildCount(), 0u);
}

// The same action is queued twice, and only the inbox differs. The first time no message with id
// 5511 exists, so nothing is called. The second time it does, and two calls go out. This keeps a
// stale accept from adding a member whose request is already gone.
TEST_F(SquadScreens, AcceptingARequestNoLongerInTheInboxCallsNothing) {
    Controller().SetGamerGroup(Squad("spectre", {"spectre"}));
    Queue(MakeAction(actions::SendAcceptJoin, "5511", "wraith", "Level7"));
    Frames(1);
    EXPECT_EQ(game_->Backend.Pending(), 0u) << "no member added, nothing deleted";
    IncomingMessage m;
    m.InMsgId = 4;
    m.MessageId = "5511";
    m.Sender = "wraith";
    Controller().Player.Gamer->IncomingMessages.push_back(m);
    Queue(MakeAction(actions::SendAcceptJoin, "5511", "wraith", "Level7"));
    Frames(1);
    // The count is read after a single frame, while both calls are still waiting for their answer.
    EXPECT_EQ(game_->Backend.Pending(), 2u) << "the member added and the request deleted";
}

TEST_F(SquadScreens, ARejectionWithoutOutgoingMessagesShowsNothing) {
    Queue(MakeAction(actions::AdminRejectedJoinReq));
    Frames(2);
    EXPECT_FALSE(Visible("/Canvas/UserAddedRemovedPanel/Strip"));
    Controller().Player.Gamer->OutgoingMessages.push_back(
        Outgoing("JoinGroupReq", "JoinGroupReq:77:spectre:owls:wraith:Level3"));
    // This puts the tab into its waiting state, so that the flag and the button checked below
    // really have to change back.
    Tab().AddJoinRequest("owls");
    Queue(MakeAction(actions::AdminRejectedJoinReq));
    Frames(2);
    EXPECT_TRUE(Visible("/Canvas/UserAddedRemovedPanel/Strip"));
    EXPECT_EQ(TextOf("/Canvas/UserAddedRemovedPanel/Strip/txtUser"),
              "Commander rejected your join request");
    EXPECT_FALSE(Tab().JoinGroupReqSent);
    // ActiveSelf is used because the squad screen is not open in this test, and Visible would also
    // depend on the parents.
    EXPECT_TRUE(At(std::string(kTab) + "/ButtonAskToJoinGroupl")->ActiveSelf());
    Seconds(5);
    EXPECT_FALSE(Visible("/Canvas/UserAddedRemovedPanel/Strip")) << "the strip hides again";
}

// Being removed has to undo everything the squad brought: the group, its file, the peers, location
// sharing and the map markers. The first half sets up each of these, so that every check after the
// removal sees a change and not a value that was never set.
TEST_F(SquadScreens, RemovedWithTheActionFlagThePlayerGoesSoloAndStopsSharing) {
    Connection& c = Controller();
    c.SetGamerGroup(Squad("wraith", {"wraith", "spectre", "banshee"}));
    // The squad is saved first so that the missing file later proves a deletion.
    Files().SaveGamerGroup(*c.Player.GamerGroup);
    Frames(1);
    ASSERT_NE(At("/map/banshee"), nullptr) << "a marker for each other member";
    EXPECT_FALSE(At("/map/banshee")->ActiveSelf()) << "hidden while offline";
    {
        // Both guards live only inside this block. They have to be released before the next frame
        // runs, because the frame works on the same peers and positions from this very thread.
        std::lock_guard lock(c.Locks.LockPeers);
        PeerInfo p;
        p.Peer.PeerName = "banshee";
        c.Link.MyNetInfo.MyPeers.push_back(p);
        // The peer link reports presence this way, and the mate's first
        // position packet shows its marker.
        Queue(MakeAction(actions::GamerIsOnline, "banshee"));
        std::lock_guard where(c.Locks.PlayersLocationUpdateLock);
        c.Queues.PlayersLocationUpdate.push_back("GL:banshee:51.5:-0.12");
    }
    Frames(1);
    EXPECT_TRUE(At("/map/banshee")->ActiveSelf()) << "shown while online";
    // Sharing is switched on by hand, or the check that it stopped would prove nothing.
    c.Voice.ShareMyLocation = true;
    // The name is the player's own, so the action ends the whole membership instead of taking one
    // row out. The last argument makes the change happen; with "Notice" only the strip would
    // appear.
    Queue(MakeAction(actions::AdminRemoveMemebr, "spectre", "Action"));
    Frames(2);
    EXPECT_EQ(TextOf("/Canvas/UserAddedRemovedPanel/Strip/txtUser"),
              "Commander dismissed spectre from the squad");
    EXPECT_EQ(c.GetGamerGroup(), nullptr);
    EXPECT_FALSE(Files().GetGamerGroup().has_value()) << "the squad file is gone";
    EXPECT_TRUE(c.Link.MyNetInfo.MyPeers.empty());
    EXPECT_FALSE(c.Voice.ShareMyLocation);
    // The panel's own switch and its visibility are separate. Having no peers turns the switch on,
    // while having no squad keeps the panel from being shown.
    EXPECT_TRUE(At(kNoPeers)->ActiveSelf()) << "the peer link has nobody";
    EXPECT_FALSE(Visible(kNoPeers)) << "and a solo player has nobody to miss";
    EXPECT_EQ(At("/map/banshee"), nullptr) << "the squad's markers went with it";
    // The chat step shows one queued line a frame.
    Frames(2);
    EXPECT_TRUE(c.Queues.PlayersMsgsQ.empty());
    // The order is part of the check: the dismissal comes before the line about banshee. The chat
    // addresses the player as "you", while the strip above names spectre.
    EXPECT_EQ(ChatLines(), (std::vector<std::string>{"Commander dismissed you from the squad",
                                                     "banshee is offline"}));
    OpenSquadScreen();
    EXPECT_TRUE(Visible(std::string(kTab) + "/ButtonAskToJoinGroupl"));
    EXPECT_EQ(At(kList)->ChildCount(), 0u);
}

TEST_F(SquadScreens, EventsWithoutTheActionFlagOnlyShowTheirNotice) {
    Connection& c = Controller();
    c.SetGamerGroup(Squad("spectre", {"spectre", "wraith"}));
    struct Case {
        ActionToTake Action;
        const char* Notice;
    };
    // The cases share one squad and one strip. Each round replaces the strip's text without
    // waiting for it to hide, and the squad has to keep its two members through all five, even for
    // the notice that it was dissolved.
    for (const Case& e :
         {Case{MakeAction(actions::NewMember, "banshee", "Notice"), "banshee joined the squad"},
          Case{MakeAction(actions::GamerLeftGroup, "wraith", "Notice"), "wraith left the squad"},
          Case{MakeAction(actions::AdminRemoveMemebr, "wraith", "Notice"),
               "Commander dismissed wraith from the squad"},
          Case{MakeAction(actions::DisolveGroup, "o1", "Notice"), "Chief disolved group"},
          Case{MakeAction(actions::WelcomeToGroup, "owls", "Notice"), "You joined owls sqaud"}}) {
        Queue(e.Action);
        Frames(2);
        EXPECT_EQ(TextOf("/Canvas/UserAddedRemovedPanel/Strip/txtUser"), e.Notice);
        // This one asserts because the next line dereferences the squad.
        ASSERT_NE(c.GetGamerGroup(), nullptr) << e.Notice;
        EXPECT_EQ(c.GetGamerGroup()->GroupMembers.size(), 2u) << e.Notice;
    }
    EXPECT_EQ(game_->Backend.Pending(), 0u) << "no backend call for a notice";
    // The member who left, with the flag: gone from the squad and the tab.
    Queue(MakeAction(actions::GamerLeftGroup, "wraith", "Action"));
    Frames(2);
    // The list and the stored count are changed separately, so both are checked: two members
    // become one in each.
    EXPECT_EQ(c.GetGamerGroup()->GroupMembers.size(), 1u);
    EXPECT_EQ(c.GetGamerGroup()->NoOfMembers, 1);
    // The test never saves the squad itself, so the file and its single member show that the
    // removal was also written to disk.
    ASSERT_TRUE(Files().GetGamerGroup().has_value());
    EXPECT_EQ(Files().GetGamerGroup()->GroupMembers.size(), 1u);
}

TEST_F(SquadScreens, LeavingAsksFirstAndNoOnlyCloses) {
    Controller().SetGamerGroup(Squad("wraith", {"wraith", "spectre"}));
    OpenSquadScreen();
    At(std::string(kTab) + "/LeaveGroupButton")->GetComponent<Button>()->Click();
    Frames(1);
    const std::string dialog = std::string(kTab) + "/DailogBox";
    ASSERT_TRUE(Visible(dialog));
    EXPECT_EQ(TextOf(dialog + "/txtDialogMsg"), "Are you sure you want to leave this squad?");
    At(dialog + "/ButtonNo")->GetComponent<Button>()->Click();
    Frames(1);
    EXPECT_EQ(At(dialog), nullptr);
    EXPECT_NE(Controller().GetGamerGroup(), nullptr) << "no leaves nothing";
    At(std::string(kTab) + "/LeaveGroupButton")->GetComponent<Button>()->Click();
    Frames(1);
    At(dialog + "/ButtonYes")->GetComponent<Button>()->Click();
    // The count is read before any frame runs, so the click itself has to start the call.
    EXPECT_EQ(game_->Backend.Pending(), 1u) << "the leave goes to the backend";
    Frames(1);
    EXPECT_EQ(At(dialog), nullptr);
    EXPECT_TRUE(Visible(std::string(kTab) + "/ButtonAskToJoinGroupl"));
    // Leaving writes "solo", while loading the tab without a squad writes "Solo". The two texts
    // are set separately and compared exactly.
    EXPECT_EQ(TextOf(std::string(kTab) + "/txtSolo"), "solo");
}

TEST_F(SquadScreens, TheNoPeersPanelIsASquadMembersAndStaysUnderTheScreensAboveTheMap) {
    Connection& c = Controller();
    // The welcome screen is closed so that it cannot be what the hit tests below find.
    At("/Canvas/WelcomeScreen")->SetActive(false);
    OpenMainScreen();
    // The centre is taken once, before the panel is shown, and reused for both hit tests, so the
    // only difference between them is the squad.
    const glm::vec2 centre = ScreenRectOf(*At(kNoPeers)).Center();
    // The peer link shows it whenever nobody is reachable.
    c.DropAllPeers(false);
    Frames(1);
    ASSERT_TRUE(At(kNoPeers)->ActiveSelf());
    EXPECT_FALSE(Visible(kNoPeers)) << "solo: not drawn over the map";
    EXPECT_NE(UiHitTest(Current(), centre), At(kNoPeers));

    c.SetGamerGroup(Squad("wraith", {"wraith", "spectre"}));
    Frames(1);
    EXPECT_TRUE(Visible(kNoPeers)) << "a member whose mates are all away";
    EXPECT_EQ(UiHitTest(Current(), centre), At(kNoPeers)) << "on the map";
    for (const char* screen : {"/Canvas/SquadScreen", "/Canvas/MyProfilePanel"}) {
        At(screen)->SetActive(true);
        // Where the screen and the panel overlap.
        const Rect a = ScreenRectOf(*At(screen)), b = ScreenRectOf(*At(kNoPeers));
        // The overlap runs from the larger minimum to the smaller maximum on each axis, and this
        // is its middle. With spans 0 to 100 and 60 to 200 it runs from 60 to 100, giving 80.
        const glm::vec2 both = (glm::max(a.Min, b.Min) + glm::min(a.Max, b.Max)) * 0.5f;
        // If the rectangles did not overlap, the point would fall outside at least one of them: 0
        // to 50 and 60 to 200 give 55, which is in neither. The test then stops here instead of
        // judging a meaningless point.
        ASSERT_TRUE(a.Contains(both) && b.Contains(both)) << screen;
        GameObject* top = UiHitTest(Current(), both);
        ASSERT_NE(top, nullptr) << screen;
        // The hit may be a child of the screen, so only the start of its path is compared.
        EXPECT_TRUE(top->Path().starts_with(screen)) << screen << " is under " << top->Path();
        // Closing the screen again lets the next one be tested against the panel alone.
        At(screen)->SetActive(false);
    }
    At("/Canvas/MainScreen")->SetActive(false);
    EXPECT_FALSE(Visible(kNoPeers)) << "part of the map screen";
    At("/Canvas/MainScreen")->SetActive(true);

    c.SetGamerGroup(nullptr);
    // No frame runs in between, so clearing the squad has to take effect on visibility at once.
    EXPECT_FALSE(Visible(kNoPeers)) << "the squad gone";
}

} // namespace
} // namespace skv::testing_ui
