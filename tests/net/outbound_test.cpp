// Every outbound text, pinned character for character; 32-bit floats in
// their own short text; the tracked ones are exactly the shared list.
#include "net/outbound.h"

#include "net/protocol_fields.h"
#include "net/tracked_messages.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

// One row: the text a builder returned and the literal it must equal. Both are owned strings, so a
// row stays valid after the builder's temporary result is gone.
struct Case {
    std::string Built;
    std::string Expected;
};

TEST(Outbound, EveryMessageHasItsExactText) {
    namespace o = outbound;
    // The rows below show how this time is written: month before day without padding, then a
    // 12-hour clock, so 17:04:09.123 becomes "3/7/2021 5#04#09 PM:123". The clock uses "#" because
    // the colon separates fields, and the milliseconds are a field of their own.
    const DateTime laid = DateTime::Make(2021, 3, 7, 17, 4, 9, 123);
    // Range, Capacity and BatteryCharge all differ, so two swapped fields would change the text.
    // The coordinates 51.5 and -0.125 are exact in binary and bring no rounding into these rows;
    // rounding has its own test further down.
    const o::BaitPlacement bait{.BaitName = "Bait7",
                                .Owner = "ann",
                                .Latitude = 51.5f,
                                .Longitude = -0.125f,
                                .Range = 50,
                                .Capacity = 3,
                                .BatteryCharge = 3600,
                                .LaidAt = laid,
                                .City = "LDN"};
    // The builders run while this table is filled, before the first comparison. An empty group
    // still keeps its place, as in "TrackGoodGhost:123:Good_1::ann", so the fields after it do not
    // shift. UnTrackGhost picks its message name from the ghost's name: "Momo_1" gives
    // UnTrackGhost, "Good_1" gives UnTrackGoodGhost. SetBaitSE puts the extra ghost name between
    // the milliseconds and the city. Misspelled message names are part of the pinned text, so
    // correcting one here means changing the builder and whoever reads the message too.
    const Case cases[] = {
        {o::TrackGhost("ann123", "Momo_1", "Owls", "ann"), "TrackGhost:ann123:Momo_1:Owls:ann"},
        {o::TrackGoodGhost("123", "Good_1", "", "ann"), "TrackGoodGhost:123:Good_1::ann"},
        {o::UnTrackGhost("ann9", "Momo_1", "Owls", "ann"), "UnTrackGhost:ann9:Momo_1:Owls:ann"},
        {o::UnTrackGhost("ann9", "Good_1", "Owls", "ann"), "UnTrackGoodGhost:ann9:Good_1:Owls:ann"},
        {o::GamerHasVisual("ann5", "Momo_1", "Owls", "ann"), "GamerHasVisual:ann5:Momo_1:Owls:ann"},
        {o::GhostHit("ann6", "Momo_1", "", "ann"), "GhostHit:ann6:Momo_1::ann"},
        {o::SetBaitE("ann7", bait),
         "SetBaitE:ann7:Bait7:ann:51.5:-0.125:50:3:3600:3/7/2021 5#04#09 PM:123:LDN"},
        {o::SetBaitSE("ann8", bait, "Momo_2"),
         "SetBaitSE:ann8:Bait7:ann:51.5:-0.125:50:3:3600:3/7/2021 5#04#09 PM:123:Momo_2:LDN"},
        {o::CreateGroup("77ann", "Owls", "Hoot", "ann"), "CreateGroup:77ann:Owls:Hoot:ann"},
        {o::JoinGroupReq("77", "ann", "Owls", "bob", "Level3"),
         "JoinGroupReq:77:ann:Owls:bob:Level3"},
        {o::CancelJoinRequest("77", "ann"), "CancelJoinRequest:77:ann"},
        {o::GroupAdminAcceptRequest("r1", "cat", "Owls", "bob"),
         "GroupAdminAcceptRequest:r1:cat:Owls:bob"},
        {o::GroupAdminRejectedJoinRequest("r1", "cat", "Owls", "bob"),
         "GroupAdminRejectedJoinRequest:r1:cat:Owls:bob"},
        {o::GamerLeftGroup("ann1", "ann", "Owls", "bob"), "GamerLeftGroup:ann1:ann:Owls:bob"},
        {o::DisolveGroup("bob1", "Owls", "bob"), "DisolveGroup:bob1:Owls:bob"},
        {o::AdminRemoveGroupMember("5", "Owls", "bob", "cat"),
         "AdminRemoveGroupMember:5:Owls:bob:cat"},
        {o::UpdateGroupInfo("5", "ann", "Owls"), "UpdateGroupInfo:5:ann:Owls"},
        {o::MyUDPPrivateIPAndPort("9", "ann", "10.0.0.2", 40000, "203.0.113.5", 5555, "Owls"),
         "MyUDPPrivateIPAndPort:9:ann:10.0.0.2:40000:203.0.113.5:5555:Owls"},
        {o::MyUDPPrivateIPAndPort("9", "ann", "10.0.0.2", 40000, "203.0.113.5", 5555, ""),
         "MyUDPPrivateIPAndPort:9:ann:10.0.0.2:40000:203.0.113.5:5555:"},
        {o::GamerE("QUJD"), "GamerE:QUJD"},
        {o::ITalk("ann", "Owls"), "ITalk:ann:Owls"},
        {o::PeerStopTalk("ann", "Owls"), "PeerStopTalk:ann:Owls"},
        {o::WhichCity(51.5074f, -0.1278f), "WhichCity:51.5074:-0.1278"},
        {o::SkelvoraCharacterDownloadSucess(),
         "SkelvoraCharacterDownloadSucess:ReadyToGamerHasVisual"},
        {o::ReceivedXGamerBreakIce("bob", "42"), "ReceivedXGamerBreakIce:bob:42"},
        {o::XrorrTotalMilForDownlaodingGoogleMap(812), "XRORR:TotalMilForDownlaodingGoogleMap:812"},
        {o::XrorrSkelvoraBundle("ann", "momo_3", "timed out"),
         "XRORR:SkelvoraBundle:ann:momo_3:Exception-timed out"},
        {o::XrorrGamerHasVisual("ann", "boom"), "XRORR::ann:GamerHasVisual:Exception-boom"},
        {o::XsuccessUpdatingBottle("OK"), "XSUCCESS:UpdatingBottle:OK"},
        {o::XrorrUpdatingBottleError("Bad Request"), "XRORR:UpdatingBottleError:Bad Request"},
        {o::XrrorUpdateBaitGhostCaptured("ann", "Momo_1", "nope"),
         "XRROR:UpdateBaitGhostCaptured:ann:Momo_1:nope"},
        {o::ReceivedDuplicateLogin("1"), "ReceivedDuplicateLogin:1"},
        {o::ReceivedGamerAbortJoin("1"), "ReceivedGamerAbortJoin:1"},
        {o::ReceivedAnimationPlan("1"), "ReceivedAnimationPlan:1"},
        {o::ReceivedJoinAttack("1"), "ReceivedJoinAttack:1"},
        {o::ReceivedBattleViewer("1"), "ReceivedBattleViewer:1"},
        {o::ReceivedStartFirstScene("1"), "ReceivedStartFirstScene:1"},
        {o::ReceivedUdpIPAndPort("1"), "ReceivedUdpIPAndPort:1"},
        {o::GroupUpdatedReceived("1"), "GroupUpdatedReceived:1"},
        {o::AcceptReqGMRSayThankYou("1", "ann", "Owls"), "AcceptReqGMRSayThankYou:1:ann:Owls"},
        {o::GamerRemovedReceived("1"), "GamerRemovedReceived:1"},
        {o::GhostTrappedReceived("Bait7"), "GhostTrappedReceived:Bait7"},
        {o::GroupAdminReceivedCancelJoin("r1", "cat", "bob"),
         "GroupAdminReceivedCancelJoin:r1:cat:bob"},
        {o::AcceptReqMemberSayThankYou("1", "ann", "cat"), "AcceptReqMemberSayThankYou:1:ann:cat"},
        {o::GamerLeftReceived("1"), "GamerLeftReceived:1"},
        {o::GamerReceivedDisolveGroupOrder("1"), "GamerReceivedDisolveGroupOrder:1"},
        {o::RejectReqGMRSayThankYou("1"), "RejectReqGMRSayThankYou:1"},
        {o::GroupAdminReceivedJoinRequest("r1"), "GroupAdminReceivedJoinRequest:r1"},
        {o::GetMyUDPIPAndPort("ann55", "ann"), "GetMyUDPIPAndPort:ann55:ann"},
        {o::FeedCredentialsLine("ann", "pw", "tok"), "ann:pw:tok"},
        {o::GLocationE(-0.2, -0.1, 51.4, 51.6, "LDN"), "GLocationE:-0.2:-0.1:51.4:51.6:LDN"},
    };
    // EXPECT rather than ASSERT, so one wrong text does not hide the rows after it; the failure
    // prints both strings, which identifies the row.
    for (const Case& c : cases) EXPECT_EQ(c.Built, c.Expected);
}

// The line has the same ten fields with or without a group. Placeholders stand in when there is
// none, so the reader can go by position.
TEST(Outbound, CredentialsLineWithAndWithoutASquad) {
    // These three strings must live as long as the credentials, because GroupName and GroupAdmin
    // hold pointers to them and not copies.
    const std::string owls = "Owls";
    const std::string ann = "ann";
    const std::string bob = "bob";
    // The two group pointers are left unset here, and that is what yields "NoGroup:NoMember".
    outbound::SessionCredentials c{.Name = "ann",
                                   .Password = "pw",
                                   .NSPassword = "tok",
                                   .DeviceModel = "Pixel",
                                   .Language = "English",
                                   .Latitude = 51.5f,
                                   .Longitude = -0.25f};
    // "2.0" comes from the builder, as no field of the struct supplies it. The line also ends in a
    // colon, which a strict comparison has to include.
    EXPECT_EQ(outbound::CredentialsLine(c),
              "ann:pw:tok:NoGroup:NoMember:Pixel:2.0:English:51.5:-0.25:");
    c.GroupName = &owls;
    c.GroupAdmin = &ann;
    // The role is worked out, not passed in: the admin's name equals Name ("ann"), so the fifth
    // field is "Admin".
    EXPECT_EQ(outbound::CredentialsLine(c), "ann:pw:tok:Owls:Admin:Pixel:2.0:English:51.5:-0.25:");
    // Changing nothing but the admin to "bob" turns the role into "Member", since the name no
    // longer matches "ann".
    c.GroupAdmin = &bob;
    EXPECT_EQ(outbound::CredentialsLine(c), "ann:pw:tok:Owls:Member:Pixel:2.0:English:51.5:-0.25:");
}

TEST(Outbound, ThirtyTwoBitFloatsGoOutInTheirOwnShortText) {
    // Widened to double these would read "25.190000534057617" and
    // "55.209999084472656".
    const float lat = 25.19f, lng = 55.21f;
    EXPECT_EQ(outbound::WhichCity(lat, lng), "WhichCity:25.19:55.21");
    outbound::SessionCredentials c{.Name = "ann",
                                   .Password = "pw",
                                   .NSPassword = "tok",
                                   .DeviceModel = "Pixel",
                                   .Language = "English",
                                   .Latitude = lat,
                                   .Longitude = lng};
    EXPECT_EQ(outbound::CredentialsLine(c),
              "ann:pw:tok:NoGroup:NoMember:Pixel:2.0:English:25.19:55.21:");
    // Range, Capacity and BatteryCharge are not set, and they go out as "0:0:0" instead of being
    // left empty or dropped.
    const outbound::BaitPlacement bait{.BaitName = "b",
                                       .Owner = "ann",
                                       .Latitude = lat,
                                       .Longitude = -71.05686f,
                                       .LaidAt = DateTime::Make(2021, 3, 7, 17, 4, 9, 123),
                                       .City = "DB"};
    EXPECT_EQ(outbound::SetBaitE("1", bait),
              "SetBaitE:1:b:ann:25.19:-71.05686:0:0:0:3/7/2021 5#04#09 PM:123:DB");

    // The table covers the shapes a float's text can take: a whole number has no decimal point
    // (250.0f is "250"), very small and very large values switch to an exponent of at least two
    // digits (1e-7f is "1e-07"), and 3.4028235e38f is the largest finite float.
    const struct {
        float Value;
        const char* Text;
    } floats[] = {{25.19f, "25.19"},   {-0.1278f, "-0.1278"},
                  {42.363f, "42.363"}, {250.0f, "250"},
                  {0.0f, "0"},         {0.1f, "0.1"},
                  {1e-7f, "1e-07"},    {3.4028235e38f, "3.4028235e+38"}};
    for (const auto& f : floats) {
        EXPECT_EQ(FloatText(f.Value), f.Text);
        // The text reads back to the very same float.
        EXPECT_EQ(MessageFields("x:" + FloatText(f.Value)).Float(1), f.Value) << f.Text;
    }
}

TEST(Outbound, TheTrackedBuildersAreExactlyTheSharedList) {
    namespace o = outbound;
    // The position, counts and time keep their defaults, since this test reads just the message
    // name and the order id.
    const o::BaitPlacement bait{.BaitName = "b", .Owner = "ann", .City = "DB"};
    // The order matters: row i is compared with entry i of kTrackedMessages, so a newly tracked
    // message needs its row at the same index. UnTrackGhost stands here twice because its ghost
    // argument chooses between two message names, and both are tracked.
    const std::string tracked[] = {
        o::TrackGhost("1", "g", "", "ann"),
        o::TrackGoodGhost("1", "g", "", "ann"),
        o::UnTrackGhost("1", "Momo_1", "", "ann"),
        o::UnTrackGhost("1", "Good_1", "", "ann"),
        o::GamerHasVisual("1", "g", "", "ann"),
        o::GhostHit("1", "g", "", "ann"),
        o::SetBaitE("1", bait),
        o::SetBaitSE("1", bait, "g"),
        o::CreateGroup("1", "Owls", "Hoot", "ann"),
        o::JoinGroupReq("1", "ann", "Owls", "bob", "Level1"),
        o::CancelJoinRequest("1", "ann"),
        o::GroupAdminAcceptRequest("1", "cat", "Owls", "ann"),
        o::GroupAdminRejectedJoinRequest("1", "cat", "Owls", "ann"),
        o::GamerLeftGroup("1", "ann", "Owls", "bob"),
        o::DisolveGroup("1", "Owls", "ann"),
        o::AdminRemoveGroupMember("1", "Owls", "ann", "cat"),
        o::UpdateGroupInfo("1", "ann", "Owls"),
        o::MyUDPPrivateIPAndPort("1", "ann", "10.0.0.2", 1, "203.0.113.5", 2, ""),
    };
    // This has to be an ASSERT: the loop below runs to the size of the shared list, and a shorter
    // array would be read past its end.
    ASSERT_EQ(std::size(tracked), kTrackedMessages.size());
    for (size_t i = 0; i < kTrackedMessages.size(); ++i) {
        const MessageFields f(tracked[i]);
        EXPECT_EQ(f.At(0), kTrackedMessages[i]) << tracked[i];
        // Each builder above was given "1" as its id, so a builder that put the id elsewhere would
        // show another value here.
        EXPECT_EQ(f.At(1), "1") << "the order id is field 1: " << tracked[i];
    }
    // A sample from the other side. GetMyUDPIPAndPort is the telling one: it too starts with an
    // id-like field, yet it is not tracked, so the name decides and not the shape.
    for (std::string_view untracked : {"GamerE", "WhichCity", "ITalk", "GetMyUDPIPAndPort"})
        EXPECT_FALSE(IsTrackedMessage(untracked)) << untracked;
}

} // namespace
} // namespace skv
