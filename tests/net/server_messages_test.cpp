// Every server-to-client text, pinned character for character; the reader of
// the credentials line against the client's writer; the feed's ghost record
// through the record mapping.
#include "net/server_messages.h"

#include "model/json.h"
#include "net/json_locations.h"
#include "net/outbound.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

struct Case {
    std::string Built;
    std::string Expected;
};

TEST(ServerMessages, EveryMessageHasItsExactText) {
    namespace s = server;
    // The two times differ in seconds and milliseconds, so swapping them in YouAreLogged would
    // show. The 5 ms of `next` go out as "5", not padded to "005".
    const DateTime at = DateTime::Make(2021, 3, 7, 17, 4, 9, 123);
    const DateTime next = DateTime::Make(2021, 3, 7, 17, 4, 19, 5);
    // Free text may not carry the field separator: the colon in "Full moon: double coins" becomes
    // a blank, which leaves two blanks in a row. The ghost list is JSON full of colons, so it is
    // framed by "#" instead. Received joins its prefix straight to the message name, giving
    // "ReceivedTrackGhost:ann77", and the flag of GhostTrapped is written as "true" or "false".
    const Case cases[] = {
        {s::NotificationMust(), "NotificationMust"},
        {s::NotificationOptional("Full moon: double coins"),
         "NotificationOptional:Full moon  double coins"},
        {s::GhostHitAttackers(4.2f), "GhostHitAttackers:4.2"},
        {s::Gss(R"([{"ID":"a"}])"), R"(GSS#[{"ID":"a"}]#)"},
        {s::Gss("[]"), "GSS#[]#"},
        {s::DuplicateLogin("w1"), "DuplicateLogin:w1"},
        {s::Connected(), "connected"},
        {s::SelectiveTaken("bait_ann_7"), "SelectiveTaken:bait_ann_7"},
        {s::GhostCaptured("x", "Momo_1", "bob"), "GhostCaptured:x:Momo_1:bob"},
        {s::GamerAbortJoin("51", "cat"), "GamerAbortJoin:51:cat"},
        {s::VoiceChannelBusy("bob"), "VoiceChannelBusy:bob"},
        {s::PeerClosing("bob"), "PeerClosing:bob"},
        {s::PeerStopTalkAndClosing("bob"), "PeerStopTalkAndClosing:bob"},
        {s::YourCityIs("C103x-1"), "YourCityIs:C103x-1"},
        {s::PeerStopTalk("bob", "Owls"), "PeerStopTalk:bob:Owls"},
        {s::ChannelBusy(), "ChannelBusy"},
        {s::Allowed("ann"), "Allowed:ann"},
        {s::NoAnimationPlan("Momo_1"), "NoAnimationPlan:Momo_1"},
        {s::AnimationPlan("61", "Idle,Attack"), "AnimationPlan:61:Idle,Attack"},
        {s::YouAreLogged(at, next, "LDN"),
         "YouAreLogged:3/7/2021 5#04#09 PM:123:3/7/2021 5#04#19 PM:5:LDN"},
        {s::JoinAttack("62", "bob"), "JoinAttack:62:bob"},
        {s::BattleViewer("63", at, 0.75f), "BattleViewer:63:3/7/2021 5#04#09 PM:123:0.75"},
        {s::StartFirstScene("64", "First", at, 25.19f),
         "StartFirstScene:64:First:3/7/2021 5#04#09 PM:123:25.19"},
        {s::UdpIPAndPort("ann5", "ann", "203.0.113.5", 5555),
         "UdpIPAndPort:ann5:ann:203.0.113.5:5555"},
        {s::UpdateGroupInfo("65"), "UpdateGroupInfo:65"},
        {s::WelcomeToGroup("66", "Owls", "bob", "Action"), "WelcomeToGroup:66:Owls:bob:Action"},
        {s::AdminRemoveMemebr("67", "cat", "Action"), "AdminRemoveMemebr:67:cat:Action"},
        {s::ReceivedAcceptJoinAbort("r9", "cat"), "ReceivedAcceptJoinAbort:r9:cat"},
        {s::GhostTrapped("Bait7", "Momo_1", "ann", "LDN", true),
         "GhostTrapped:Bait7:Momo_1:ann:LDN:true"},
        {s::GhostTrapped("Bait7", "Momo_1", "ann", "LDN", false),
         "GhostTrapped:Bait7:Momo_1:ann:LDN:false"},
        {s::GamerCancelJoinReq("r9", "cat"), "GamerCancelJoinReq:r9:cat"},
        {s::NewMember("68", "cat", "Action"), "NewMember:68:cat:Action"},
        {s::GamerLeftGroup("69", "cat", "Other"), "GamerLeftGroup:69:cat:Other"},
        {s::DisolveGroup("70", "Action"), "DisolveGroup:70:Action"},
        {s::AdminRejectedJoinReq("71"), "AdminRejectedJoinReq:71"},
        {s::GamerWantsToJoinGroup("r10", "cat", "Owls", "bob", "Level4"),
         "GamerWantsToJoinGroup:r10:cat:Owls:bob:Level4"},
        {s::GhostHitViewers("Momo_1"), "GhostHitViewers:Momo_1"},
        {s::Proceed(), "Proceed"},
        {s::Received("TrackGhost", "ann77"), "ReceivedTrackGhost:ann77"},
        {s::Received("MyUDPPrivateIPAndPort", "9"), "ReceivedMyUDPPrivateIPAndPort:9"},
    };
    // A mismatch does not stop the loop, so one run lists each wrong text.
    for (const Case& c : cases) EXPECT_EQ(c.Built, c.Expected);
}

// Writer and reader are run against each other here, so a field moved on one side alone fails even
// if that side's own tests were adapted to it.
TEST(ServerMessages, TheCredentialsLineReadsBackWhatTheClientWrote) {
    const std::string owls = "Owls", bob = "bob";
    // Neither coordinate has an exact binary form, which makes the exact comparisons below a real
    // check of the text's precision.
    outbound::SessionCredentials c{.Name = "ann",
                                   .Password = "pw-1",
                                   .NSPassword = "tok",
                                   .DeviceModel = "Pixel 7",
                                   .Language = "English",
                                   .Latitude = 25.19f,
                                   .Longitude = -71.05686f};
    // Without group pointers the writer puts "NoGroup" and "NoMember". The reader turns the first
    // into an empty GroupName but keeps the second as the plain Role text.
    auto alone = server::ParseCredentialsLine(outbound::CredentialsLine(c));
    // ASSERT, because the lines below reach into the parsed value, which is there only if parsing
    // succeeded.
    ASSERT_FALSE(alone.IsError()) << alone.GetError().Message;
    EXPECT_EQ(alone->Name, "ann");
    EXPECT_EQ(alone->Password, "pw-1");
    EXPECT_EQ(alone->NSPassword, "tok");
    EXPECT_FALSE(alone->GroupName.has_value());
    EXPECT_EQ(alone->Role, "NoMember");
    EXPECT_EQ(alone->DeviceModel, "Pixel 7");
    EXPECT_EQ(alone->Version, "2.0");
    EXPECT_EQ(alone->Language, "English");
    EXPECT_EQ(alone->Latitude, 25.19f) << "the very float the client sent";
    EXPECT_EQ(alone->Longitude, -71.05686f);

    // With a group whose admin is "bob" the writer sends "Owls" and "Member", since "ann" is not
    // the admin. The admin's own name is not in the line, so the reader learns just the role.
    c.GroupName = &owls;
    c.GroupAdmin = &bob;
    auto member = server::ParseCredentialsLine(outbound::CredentialsLine(c));
    ASSERT_FALSE(member.IsError());
    EXPECT_EQ(member->GroupName, "Owls");
    EXPECT_EQ(member->Role, "Member");

    // The feed's line is the first three fields.
    auto feed = server::ParseCredentialsLine(outbound::FeedCredentialsLine("ann", "pw-1", "tok"));
    ASSERT_FALSE(feed.IsError());
    EXPECT_EQ(feed->NSPassword, "tok");
    // Fields missing after the third are no error. They stay empty, so a caller must check for a
    // position before using it.
    EXPECT_FALSE(feed->Latitude.has_value());
}

// Name, password and NSPassword must each be present and non-empty; everything after them is
// optional.
TEST(ServerMessages, ACredentialsLineWithoutItsAccountFieldsIsRefused) {
    // Both kinds of fault are tried: too few fields ("ann:pw") and an empty one in first, second
    // and third place.
    for (const char* bad : {"", "ann", "ann:pw", "ann::tok", ":pw:tok", "ann:pw:"})
        EXPECT_TRUE(server::ParseCredentialsLine(bad).IsError()) << bad;
    // A position that does not read as a finite float is left out.
    for (const char* line : {"ann:pw:tok:NoGroup:NoMember:x:2.0:English:north:0.5:",
                             "ann:pw:tok:NoGroup:NoMember:x:2.0:English:nan:inf:",
                             "ann:pw:tok:NoGroup:NoMember:x:2.0:English:1e99:"}) {
        // Each line has good account fields, so it must parse in spite of its position. "north" is
        // no number, "nan" is a number but not finite, and "1e99" is beyond the largest float,
        // about 3.4e38.
        auto parsed = server::ParseCredentialsLine(line);
        ASSERT_FALSE(parsed.IsError()) << line;
        EXPECT_FALSE(parsed->Latitude.has_value()) << line;
    }
}

// Writing and reading are checked in one go: the exact text first, then that the text gives the
// same records back.
TEST(ServerMessages, TheGhostRecordGoesThroughTheRecordMapping) {
    // The first record sets its numbers and leaves ST and GR empty by hand; the second leaves out
    // Name, Ln, DLn and DLt to show what the defaults become.
    const std::vector<JsonLocations> list = {
        {.ID = std::string("Momo_1_50_N1_1_120"),
         .Name = std::string("Momo"),
         .Lt = 51.5,
         .Ln = -0.12,
         .DLn = 0.0,
         .DLt = -0.000224578,
         .ST = std::nullopt,
         .GR = std::nullopt},
        {.ID = std::string("GoodLumi_12_30_N2_2_250"), .Lt = 1.0, .ST = "T", .GR = "ann"},
    };
    // Empty texts are written as null and unset numbers as 0.0, so both records carry the same
    // eight members in the same order. Whole numbers keep their ".0", and the small -0.000224578
    // stays in plain decimals without an exponent.
    const std::string text = ToJson(list);
    EXPECT_EQ(text, R"([{"ID":"Momo_1_50_N1_1_120","Name":"Momo","Lt":51.5,"Ln":-0.12,)"
                    R"("DLn":0.0,"DLt":-0.000224578,"ST":null,"GR":null},)"
                    R"({"ID":"GoodLumi_12_30_N2_2_250","Name":null,"Lt":1.0,"Ln":0.0,)"
                    R"("DLn":0.0,"DLt":0.0,"ST":"T","GR":"ann"}])");
    auto back = FromJson<std::vector<JsonLocations>>(text);
    ASSERT_FALSE(back.IsError()) << back.GetError().Message;
    // Whole records are compared, so a null must come back as an empty optional and not as an
    // empty string.
    EXPECT_EQ(*back, list);
}

} // namespace
} // namespace skv
