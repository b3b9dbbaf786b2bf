// Connection: taking the profile and the squad, and the steps the start-up
// paths share (account subsystem).
#include "core/connection.h"

#include "core/game_context.h"

#include "engine/base/assert.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"

#include <cmath>

namespace skv {

// Takes a profile into the controller, hands it out to other threads, and saves it to the device.
// SetGamer also sets the server address, so it has to run before AskToConnectWithMainGhostServer:
// without an address the connection attempt ends at once as failed. GetGamer and GetGamerGroup
// read under the lock that SetGamer writes under.
void Connection::SetGamer(std::shared_ptr<SkelvoraGamerProfile> profile) {
    SKV_ASSERT(profile, "SetGamer needs a profile");
    Link.ServerIP = profile->GameServerIP;
    {
        std::lock_guard lock(Locks.LockProfileGroup);
        Player.Gamer = profile;
    }
    if (GameObject* rank = Ref("RankImage"))
        if (auto* image = rank->GetComponent<Image>())
            image->Sprite = "Ranks/" + profile->LevelX.value_or("");
    if (GameObject* bar = Ref("AchievementBar")) {
        // A threshold of 0 would draw an endless bar; show it empty instead.
        float scale = static_cast<float>(profile->CollectedWeights) /
                      static_cast<float>(profile->LevelWeightsThreashold);
        // 30 of 120 gives 0.25. With a threshold of 0, 5 / 0 is infinite and 0 / 0 is NaN, and
        // both end up here.
        if (!std::isfinite(scale)) scale = 0.0f;
        bar->GetTransform().LocalScale = {scale, 1.0f, 1.0f};
    }

    std::optional<LoginLog> stored = Game ? Game->Files.GetLoginLog() : std::nullopt;
    if (!stored) {
        stored.emplace();
        if (Game) Game->Files.SaveLoginLog(*stored);
    }
    // Once this is set, OnApplicationPause and OnApplicationQuit no longer return early.
    Player.loginLog = std::make_shared<LoginLog>(*stored);
    // Changes the copy in memory only; SaveExitDate writes it to the device later.
    Player.loginLog->LoginDate = FromSystemTime(Now());

    SKV_LOG_INFO("PROFILEPROFILE:{}", profile->GamerName.value_or(""));
    ResumePendingPurchase();

    // Push setup stays last, because this return skips whatever follows when there is no context.
    if (!Game || !Game->System) return;
    PushOptions push;
    push.AppId = Game->Settings.PushAppId;
    push.AutoPrompt = false;
    push.InAppLinks = false;
    push.ForegroundAsSystem = true;
    push.OnOpened = [](const std::string&) {};
    Game->System->InitialisePush(push);
    Game->System->RequestPushPermission(
        [](bool granted) { SKV_LOG_INFO("push permission: {}", granted ? "true" : "false"); });
}

std::shared_ptr<SkelvoraGamerProfile> Connection::GetGamer() {
    // The lock covers the pointer, not the profile's fields. The caller's own reference keeps the
    // profile alive if SetGamer replaces it meanwhile.
    std::lock_guard lock(Locks.LockProfileGroup);
    return Player.Gamer;
}

std::shared_ptr<SkelvoraGroup> Connection::GetGamerGroup() {
    std::lock_guard lock(Locks.LockProfileGroup);
    return Player.GamerGroup;
}

bool Connection::SaveGamerToDevice(const SkelvoraGamerProfile& gamer) {
    if (!Game) return false;
    SkelvoraGamerProfile copy;
    {
        // Copied under the lock and written after it, so the bait lock is not held during file
        // work. SaveExitDate calls this holding LockScore, so code needing both must take
        // LockScore first.
        std::lock_guard lock(Locks.LockBait);
        copy = gamer;
    }
    return Game->Files.SaveRegisteredUser(copy);
}

void Connection::AskToConnectWithMainGhostServer() {
    ++Link.ConnectRequested;
    SKV_LOG_INFO("game-server session requested for {}", Link.ServerIP.value_or("(no address)"));
    ConnectWithMainGhostServer();
}

} // namespace skv
