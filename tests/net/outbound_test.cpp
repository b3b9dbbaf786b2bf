// Every outbound text, pinned character for character.
#include "net/outbound.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

struct Case {
    std::string Built;
    std::string Expected;
};

TEST(Outbound, EveryMessageHasItsExactText) {
    namespace o = outbound;
    const DateTime laid = DateTime::Make(2021, 3, 7, 17, 4, 9, 123);
    const o::BaitPlacement bait{.BaitName = "Bait7",
                                .Owner = "ann",
                                .Latitude = 51.5,
                                .Longitude = -0.125,
                                .Range = 50,
                                .Capacity = 3,
                                .BatteryCharge = 3600,
                                .LaidAt = laid,
                                .City = "LDN"};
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
        {o::WhichCity(51.5074, -0.1278), "WhichCity:51.5074:-0.1278"},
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
    for (const Case& c : cases) EXPECT_EQ(c.Built, c.Expected);
}

TEST(Outbound, CredentialsLineWithAndWithoutASquad) {
    const std::string owls = "Owls";
    const std::string ann = "ann";
    const std::string bob = "bob";
    outbound::SessionCredentials c{.Name = "ann",
                                   .Password = "pw",
                                   .NSPassword = "tok",
                                   .DeviceModel = "Pixel",
                                   .Language = "English",
                                   .Latitude = 51.5,
                                   .Longitude = -0.25};
    EXPECT_EQ(outbound::CredentialsLine(c),
              "ann:pw:tok:NoGroup:NoMember:Pixel:2.0:English:51.5:-0.25:");
    c.GroupName = &owls;
    c.GroupAdmin = &ann;
    EXPECT_EQ(outbound::CredentialsLine(c), "ann:pw:tok:Owls:Admin:Pixel:2.0:English:51.5:-0.25:");
    c.GroupAdmin = &bob;
    EXPECT_EQ(outbound::CredentialsLine(c), "ann:pw:tok:Owls:Member:Pixel:2.0:English:51.5:-0.25:");
}

} // namespace
} // namespace skv
