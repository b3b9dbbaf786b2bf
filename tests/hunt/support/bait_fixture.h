// The game scene with a game context whose backend is a loopback fake, a
// player with baits and bottles, and the helpers the bait tests share.
#pragma once

#include "hunt/support/fake_backend.h"
#include "map/support/map_fixture.h"

#include "engine/base/log.h"
#include "hunt/bait_battery_check.h"
#include "hunt/bait_grid.h"
#include "hunt/drop_bait.h"
#include "model/json.h"

#include <random>

namespace skv::test {

// Runs the map scene against a game context that talks to a local HTTP fake, so a bait test can
// script the server's answers and then see what the game did. A test gives the gamer baits or
// bottles, acts through the panel or by queueing a main-thread action, runs frames, and checks the
// sent messages, the backend's calls, the dialog and the captured log. Grid, Drop and DropButton
// dereference what they find, so their objects must exist, while Shown, TextOf and Battery accept
// a missing one.
inline constexpr const char* kBaitPanel = "/Canvas/BaitPanel";
inline constexpr const char* kGridContent = "/Canvas/BaitPanel/BaitsGrid/BaitGridContent";
inline constexpr const char* kDropButton = "/Canvas/BaitPanel/btnDropBait";

class BaitScene : public MapScene {
protected:
    // The context reads its data directory and backend address from the settings, so both are set
    // before it is built, and the base fixture's setup runs only once context points at it. The
    // gamer is filled in after the first image, when the controller and the map position can be
    // read.
    void SetUp() override {
        std::random_device random;
        // The random suffix gives each test its own directory, so data written by another run does
        // not leak in.
        dir =
            std::filesystem::temp_directory_path() / ("skv-bait-test-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        ClientSettings s;
        s.DataDir = dir;
        s.BackendBaseUrl = backend.Url();
        game = std::make_unique<GameContext>(s);
        context = game.get();
        log::Init({.Capture = true});
        MapScene::SetUp();
        UntilFirstImage();
        Connection& c = Controller();
        c.Location.userGPS = UserGPSPosition(Map().userLat, Map().userLon);
        c.Ghosts.SendGLocationEncrypet = [](const std::string&) {};
        auto profile = std::make_shared<SkelvoraGamerProfile>();
        profile->GamerProfileId = 7;
        profile->GamerName = "me";
        profile->Password = "pw-me";
        profile->NSPassword = "ns-me";
        profile->Score = 100;
        c.Player.Gamer = profile;
        c.Player.loginLog = std::make_shared<LoginLog>();
        c.Link.SessionToSvrInitiated = true;
        if (GameObject* welcome = Current().FindOrNull("/Canvas/WelcomeScreen"))
            welcome->SetActive(false);
        // Drops what setup logged, so LogLines counts only lines that come after it.
        log::ClearCaptured();
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing, so a leftover file
        // does not fail the test.
        std::filesystem::remove_all(dir, ignored);
    }

    SkelvoraGamerProfile& Gamer() { return *Controller().Player.Gamer; }
    // Adds a bait with a full battery, since capacity and charge both start at the given seconds.
    // Id 5 gets the name bait_me_5. The reference is to the bait in the gamer's own list, so a
    // test can change further fields through it.
    Bait& GiveBait(int id, int range, const char* type = "Normal", const char* status = "Picked",
                   double seconds = 300) {
        Bait b;
        b.BaitId = id;
        b.BaitName = "bait_me_" + std::to_string(id);
        b.Gamer = "me";
        b.Range = range;
        b.Capacity = 1;
        b.ChargerCapacity = b.BatteryCharger = seconds;
        b.BaitStatus = status;
        b.BaitType = type;
        b.GamerProfileId = 7;
        Gamer().Baits.push_back(b);
        return Gamer().Baits.back();
    }
    void GiveBottle(int id = 3) {
        Bottle b;
        b.BottleId = id;
        b.BottleStatus = "Empty";
        Gamer().Bottles.push_back(b);
    }
    Bait* FindBait(const std::string& name) {
        for (Bait& b : Gamer().Baits)
            if (b.BaitName == name) return &b;
        return nullptr;
    }
    GameObject* Find(const std::string& path) { return Current().FindOrNull(path); }
    bool Shown(const std::string& path) {
        GameObject* o = Find(path);
        return o && o->ActiveInHierarchy();
    }
    std::string TextOf(const std::string& path) {
        GameObject* o = Find(path);
        Text* t = o ? o->GetComponent<Text>() : nullptr;
        // The placeholder tells a missing object or text component apart from a text that is
        // empty.
        return t ? t->Value : "(none)";
    }
    std::string DialogTitle() { return TextOf("/Canvas/SkelvoraBustedDBox/ContainerPanel/Title"); }
    std::string DialogMsg() { return TextOf("/Canvas/SkelvoraBustedDBox/ContainerPanel/Msg"); }
    bool DialogShown() { return Shown("/Canvas/SkelvoraBustedDBox/ContainerPanel"); }
    void CloseDialog() { Find("/Canvas/SkelvoraBustedDBox/ContainerPanel")->SetActive(false); }
    BaitGrid& Grid() { return *Find("/Canvas/BaitPanel/BaitsGrid")->GetComponent<BaitGrid>(); }
    DropBait& Drop() { return *Find(kDropButton)->GetComponent<DropBait>(); }
    Button& DropButton() { return *Find(kDropButton)->GetComponent<Button>(); }
    // Tracked messages the controller sent, in order.
    std::vector<std::string> Sent() {
        std::vector<std::string> texts;
        for (const auto& r :
             Controller().Delivery.Lists.gamerServerCommunicationOutgoings.Snapshot())
            texts.push_back(r.Message);
        return texts;
    }
    size_t SentStarting(const std::string& prefix) {
        size_t n = 0;
        for (const auto& t : Sent()) n += t.starts_with(prefix);
        return n;
    }
    GameObject* Marker(const std::string& name) { return Controller().GetMarker(name); }
    BaitBatteryCheck* Battery(const std::string& name) {
        GameObject* m = Marker(name);
        GameObject* b = m ? m->FindChildOrNull("BaitBatteryCharge") : nullptr;
        return b ? b->GetComponent<BaitBatteryCheck>() : nullptr;
    }
    // Frames until `endpoint` has had `count` calls and their answers ran.
    bool UntilAnswered(const std::string& endpoint, size_t count = 1) {
        // The fake records a call before it writes the reply, so the count alone could be met
        // while the answer is still on its way. The pending check covers that gap.
        return FramesUntil([&] {
            return backend.CallsTo(endpoint).size() >= count && game->Backend.Pending() == 0;
        });
    }
    void Queue(ActionToTake a) { Connection::FunctionsQueueOnMainThread.Append(std::move(a)); }
    // Only builds the action; a test passes it to Queue to have it run. The selective flag travels
    // as text, not as a bool.
    ActionToTake Trapped(const std::string& bait, const std::string& ghost,
                         const char* selective = "false") {
        ActionToTake a = MakeAction(actions::GhostTrapped);
        a.Parameter = bait;
        a.Parameter1 = ghost;
        a.Paramater2 = selective;
        return a;
    }
    size_t LogLines(const std::string& needle) {
        size_t n = 0;
        // A line counts once, however often the needle occurs in it.
        for (const auto& line : log::Captured()) n += line.find(needle) != std::string::npos;
        return n;
    }
    // Lays a normal bait as the player does: panel, item, drop button.
    void LayFromGrid(const std::string& name) {
        // The panel is opened and set up, then given a frame, before the item is looked up by bait
        // name. The click on the item picks the bait that the drop button then lays, so the two
        // clicks cannot be swapped.
        Find(kBaitPanel)->SetActive(true);
        Controller().Setup_Baits_Booster_Bottles_CityMap_Panels();
        Frames(1);
        Find(std::string(kGridContent) + "/" + name)->GetComponent<Button>()->Click();
        DropButton().Click();
    }

    std::filesystem::path dir;
    FakeBackend backend;
    // Declared after the backend and so destroyed before it, which keeps the server listening
    // while the context shuts down.
    std::unique_ptr<GameContext> game;
};

} // namespace skv::test
