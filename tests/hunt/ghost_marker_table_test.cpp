// The map's marker table and pool in the headless scene: a list shares its
// records on the way to the pass, markers come from the pool and the pool
// refills, and markers that go or move some other way are found again.
#include "map/support/map_fixture.h"

#include "hunt/ghost_feed.h"
#include "hunt/ghost_json.h"
#include "hunt/ghost_marker_table.h"
#include "hunt/set_baited.h"
#include "net/ghost_list.h"
#include "net/protocol_fields.h"

namespace skv::test {
namespace {

// Metres in one degree of latitude: the Earth's radius times the radians in a degree, about
// 111,195.
constexpr double kMetresPerDegreeLat = 6371000.0 * 0.017453292519943295;

class MarkerTable : public MapScene {
protected:
    // The base scene has to be up before the controller is touched. The player's position is
    // copied from the map, so the distances given to North are distances from the player, and the
    // empty sender swallows the feed requests that the frames may send.
    void SetUp() override {
        MapScene::SetUp();
        UntilFirstImage();
        Connection& c = Controller();
        c.Location.userGPS = UserGPSPosition(Map().userLat, Map().userLon);
        c.Ghosts.SendGLocationEncrypet = [](const std::string&) {};
    }
    // Only the latitude differs from the player's, so the distance needs no longitude scaling: 10
    // m is 10 / 111,195, about 0.00009 degrees. ST and GR stay empty, which makes a free ghost.
    JsonLocations North(const std::string& id, double metres) {
        JsonLocations r;
        r.ID = id;
        r.Lt = Map().userLat + metres / kMetresPerDegreeLat;
        r.Ln = Map().userLon;
        return r;
    }
    GhostMarkerTable& Table() { return *Plane().GetComponent<GhostMarkerTable>(); }
    GameObject* Marker(const std::string& id) { return Controller().GetMarker(id); }
    // The marker is dereferenced unchecked, so a test has to know that it exists before it asks
    // for its label.
    std::string Label(const std::string& id) {
        return Marker(id)->FindChildOrNull("txtDistance")->GetComponent<Text>()->Value;
    }
};

TEST_F(MarkerTable, AListIsSharedNotCopiedOnItsWayToThePass) {
    Connection& c = Controller();
    c.Link.SessionToSvrInitiated = true;
    ActionToTake a = MakeAction(actions::ProcessGhostsMoves);
    // The list takes the feed's own route: padded text in the action, the main thread queue, then
    // the handler during the next frame.
    a.Parameter4 = GhostListText(GhostListToJson({North("A", 10), North("B", 20)}));
    Connection::FunctionsQueueOnMainThread.Append(std::move(a));
    Frames(1);
    ASSERT_EQ(c.Ghosts.mostRecentSkelvroaLoc.size(), 2u);
    // Addresses are compared because equal contents would also hold for two separate copies.
    EXPECT_EQ(&c.Ghosts.filtered_list.Records(), &c.Ghosts.mostRecentSkelvroaLoc.Records())
        << "the last list received and the list applied are one list";
    ASSERT_NE(Marker("B"), nullptr);
    // A change to one holder leaves the other as it was.
    GhostList copy = c.Ghosts.filtered_list;
    // The write has to detach the copy first. If it reached the shared records, filtered_list
    // would grow to 3 as well.
    copy.push_back(North("C", 30));
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(c.Ghosts.filtered_list.size(), 2u);
}

TEST_F(MarkerTable, MarkersComeFromThePoolWhichRefillsInQuietFrames) {
    GhostMarkerTable& table = Table();
    ASSERT_GE(table.SpareCount(), 3u) << "copies are made while the feed is quiet";
    // The scene's pool is large: it fills over the start's first seconds.
    for (int i = 0; i < 1000 && table.SpareCount() < static_cast<size_t>(table.Spares); ++i)
        Frames(1);
    // The wait above is capped at 1000 frames, so a pool that stops short of Spares fails the next
    // check instead of hanging the test.
    const size_t ready = table.SpareCount();
    ASSERT_EQ(ready, static_cast<size_t>(table.Spares));
    // Counted before the pass, so the later check looks only at the three markers added, whatever
    // the scene already holds under this tag.
    const size_t momos = Current().CountWithTag("Momo");
    // The pass runs inside this call, with no frame in which the pool could refill. The spare
    // count therefore shows the three copies taken.
    Controller().GetAzureTable({North("P1", 10), North("P2", 20), North("P3", 30)});
    EXPECT_EQ(table.SpareCount(), ready - 3);
    GameObject* p1 = Marker("P1");
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->Parent(), &Plane());
    EXPECT_EQ(p1->Tag(), "Momo");
    EXPECT_TRUE(p1->ActiveInHierarchy());
    EXPECT_EQ(Label("P1"), "10 m");
    EXPECT_EQ(Current().CountWithTag("Momo"), momos + 3) << "waiting copies carry no tag";
    Frames(2);
    EXPECT_EQ(table.SpareCount(), ready) << "the pool is full again";
}

TEST_F(MarkerTable, AMarkerDestroyedOrMovedElsewhereIsMadeAgain) {
    Connection& c = Controller();
    c.GetAzureTable({North("Gone", 10), North("Moved", 20)});
    GameObject* gone = Marker("Gone");
    GameObject* moved = Marker("Moved");
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(moved, nullptr);
    Current().Destroy(*gone); // not through RemoveMarker
    Frames(1);                // ... and freed
    // The object stays alive and keeps its name, so its parent is what tells that it is no longer
    // a marker on the map.
    moved->SetParent(Current().Root());
    c.GetAzureTable({North("Gone", 15), North("Moved", 25)});
    // No pointer comparison with the old marker here: that object has been freed, and a new one
    // may lawfully get the same address. The new label is the proof instead.
    ASSERT_NE(Marker("Gone"), nullptr);
    EXPECT_EQ(Label("Gone"), "15 m");
    ASSERT_NE(Marker("Moved"), nullptr);
    EXPECT_NE(Marker("Moved"), moved) << "a new marker on the map";
    EXPECT_EQ(Label("Moved"), "25 m");
    EXPECT_EQ(Current().FindOrNull("/Moved"), moved) << "the one moved away is left alone";
}

TEST_F(MarkerTable, AMarkerMadeElsewhereIsMovedByThePass) {
    // Instantiated straight from the template, so neither the pool nor an earlier pass has dealt
    // with this object. Its name, set next, is what ties it to the ghost's ID.
    GameObject& foreign =
        Current().Instantiate(*Current().FindTemplateOrNull("GhostPref"), Plane());
    foreign.SetName("Foreign");
    Controller().GetAzureTable({North("Foreign", 42)});
    EXPECT_EQ(Marker("Foreign"), &foreign);
    EXPECT_EQ(Label("Foreign"), "42 m");
    // A second list checks that the marker is still found and moved after the pass has taken it
    // over.
    Controller().GetAzureTable({North("Foreign", 43)});
    EXPECT_EQ(Label("Foreign"), "43 m");
}

TEST_F(MarkerTable, ASecondMarkerOfAnIdReplacesTheFirstInTheTable) {
    const GameObject& pref = *Current().FindTemplateOrNull("GhostPref");
    GameObject& first = Current().Instantiate(pref, Plane());
    GameObject& second = Current().Instantiate(pref, Plane());
    first.SetName("Twin");
    second.SetName("Twin");
    GhostMarkerIndex& index = Table().Index();
    // Both twins go into the index directly. It keeps one entry for an ID, so the second Add
    // replaces the first entry and the count stays 1.
    ASSERT_NE(index.Add(first, 0), nullptr);
    ASSERT_NE(index.Add(second, 0), nullptr);
    EXPECT_EQ(index.Count(), 1u);
    ASSERT_NE(index.Find("Twin", 5), nullptr);
    EXPECT_EQ(index.Find("Twin", 5)->Marker, &second);
    Current().Destroy(first); // the replaced one no longer speaks for the ID
    Frames(1);
    // The end of the replaced marker must not take the entry with it, since the name they share
    // now belongs to the second.
    ASSERT_NE(index.Find("Twin", 5), nullptr);
    EXPECT_EQ(index.Find("Twin", 5)->Marker, &second);
}

TEST_F(MarkerTable, LabelsChangedBetweenPassesArePutRightByTheNext) {
    Connection& c = Controller();
    c.GetAzureTable({North("S", 10)});
    GameObject* s = Marker("S");
    ASSERT_NE(s, nullptr);
    // Something else shows the baited label: a roaming ghost's pass hides it.
    s->GetComponent<SetBaited>()->ShowBaitedText();
    // This record equals the one before, so a pass that skipped ghosts whose status had not
    // changed would leave the wrong label showing.
    c.GetAzureTable({North("S", 10)});
    EXPECT_FALSE(s->FindChildOrNull("txtBaited")->ActiveSelf());
    EXPECT_EQ(Label("S"), "10 m");
    JsonLocations trapped = North("S", 12);
    trapped.ST = "T";
    trapped.GR = "rival";
    c.GetAzureTable({trapped});
    EXPECT_TRUE(s->FindChildOrNull("txtBaited")->ActiveSelf());
    s->GetComponent<SetBaited>()->HideAllText();
    // The opposite case: the status is still "T", but its label has been switched off since, and
    // the same record has to switch it on again.
    c.GetAzureTable({trapped});
    EXPECT_TRUE(s->FindChildOrNull("txtBaited")->ActiveSelf()) << "shown again";
    EXPECT_EQ(Label("S"), "12 m");
}

TEST_F(MarkerTable, ListsInADifferentOrderFindTheSameMarkers) {
    Connection& c = Controller();
    c.GetAzureTable({North("A", 10), North("B", 20), North("C", 30)});
    GameObject* a = Marker("A");
    GameObject* b = Marker("B");
    // A moves from the first place to the third and a new ghost joins the end, so matching markers
    // by position in the list would mix them up. The ID has to decide.
    c.GetAzureTable({North("C", 31), North("B", 21), North("A", 11), North("D", 40)});
    EXPECT_EQ(Marker("A"), a);
    EXPECT_EQ(Marker("B"), b);
    EXPECT_EQ(Label("A"), "11 m");
    EXPECT_EQ(Label("C"), "31 m");
    // No frame runs between the removal and the next list, so the removed marker must stop being
    // found at once and not only when a later frame clears it away.
    c.RemoveMarker("B");
    c.GetAzureTable({North("A", 12), North("B", 22)});
    ASSERT_NE(Marker("B"), nullptr);
    EXPECT_NE(Marker("B"), b) << "a removed marker is not found again";
    EXPECT_EQ(Label("B"), "22 m");
}

} // namespace
} // namespace skv::test
