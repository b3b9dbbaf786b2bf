// Connection: filling the reserved bottle after a capture, the collected
// weight and the rank, and the bottle grid.
#include "core/connection.h"

#include "core/game_context.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "hunt/bait_support.h"
#include "hunt/bottle_grid.h"
#include "hunt/ranks.h"
#include "model/backend_records.h"
#include "net/outbound.h"
#include "ui/audio_system.h"

#include <cmath>

namespace skv {

namespace {

// Records the result of a capture: the caught ghost goes into the reserved bottle, and its weight
// is added to the player's total, which may bring a promotion. Both paths change the profile
// first, save it, and only then post to the backend, so without Game the local result still
// stands. The answer to a bottle update is merely passed on to the game server, whereas the answer
// to a weight update can also set a new threshold, which then rescales the achievement bar.
std::string SquadOf(Connection& c) {
    auto group = c.GetGamerGroup();
    return group && group->GroupName ? *group->GroupName : std::string();
}

void ScaleAchievementBar(Connection& c, const SkelvoraGamerProfile& gamer) {
    GameObject* bar = c.Ref("AchievementBar");
    if (!bar) return;
    // The casts keep the fraction: 250 of 1000 gives 0.25. There is no upper limit, so a weight
    // above the threshold gives a scale over 1.
    float scale = static_cast<float>(gamer.CollectedWeights) /
                  static_cast<float>(gamer.LevelWeightsThreashold);
    // A threshold of 0 would draw an endless bar; show it empty instead.
    if (!std::isfinite(scale)) scale = 0.0f;
    bar->GetTransform().LocalScale = {scale, 1.0f, 1.0f};
}

} // namespace

void Connection::UpdateBottle() {
    auto gamer = GetGamer();
    if (!gamer || !Tracking.bottleForBattle) {
        SKV_LOG_WARN("UpdateBottle: no bottle reserved for this capture");
        return;
    }
    const TrackedGhost& ghost = Tracking.GhostInTrack;
    Bottle* bottle = nullptr;
    // The reserved bottle is a copy, so the profile's own entry is looked up by id and changed
    // through a pointer. That pointer holds only while the Bottles list isn't resized.
    for (Bottle& b : gamer->Bottles)
        if (b.BottleId == Tracking.bottleForBattle->BottleId) bottle = &b;
    if (!bottle) {
        SKV_LOG_WARN("UpdateBottle: bottle {} is no longer in the profile",
                     Tracking.bottleForBattle->BottleId);
        return;
    }
    if (bottle->BottleStatus == "HasGhost") {
        // One ghost a bottle: a second capture report fills nothing twice.
        SKV_LOG_WARN("UpdateBottle: bottle {} already holds {}", bottle->BottleId,
                     bottle->GhostName.value_or(""));
        return;
    }
    bottle->GhostName = ghost.GhostId;
    bottle->GhostWeight = ghost.GhostWeight;
    bottle->GhostDifficulty = ghost.Difficulty;
    bottle->BottleStatus = "HasGhost";
    // Copied back once all four fields are set, so the reserved copy agrees with the profile
    // entry.
    Tracking.bottleForBattle = *bottle;
    SaveGamerProfile(*this);
    if (!Game) return;
    BottleToUpdate request;
    SetCredentials(request, *gamer);
    request.Bottle = *bottle;
    // The answer comes later and its callback uses this object, hence Life is handed to the
    // client.
    BackendClient(Game->Backend, Life)
        .Post("UpdateBottle", request, [this](const BackendResponse& r) {
            SKV_LOG_INFO("UpdateBottle: {}", r.Status);
            SendToGameServer(r.Success ? outbound::XsuccessUpdatingBottle(r.Reason)
                                       : outbound::XrorrUpdatingBottleError(r.Reason));
        });
}

void Connection::UpdateCollectedWeight() {
    auto gamer = GetGamer();
    if (!gamer) return;
    // The weight is measured against the threshold held now; a new threshold only comes with the
    // backend's answer below.
    const WeightOutcome out =
        AddCapturedWeight(gamer->LevelX.value_or(""), gamer->CollectedWeights,
                          gamer->LevelWeightsThreashold, Tracking.GhostInTrack.GhostWeight);
    gamer->LevelX = out.LevelX;
    gamer->CollectedWeights = out.CollectedWeights;
    // The reward is set only on a promotion. It isn't credited here but left in Score, before the
    // notice appears, and NextLevelUpgrade::UpdateScore pays it on the click.
    if (out.PromotionReward) {
        SKV_LOG_INFO("promoted to {} ({} coins)", out.LevelX, *out.PromotionReward);
        if (GameObject* button = Ref("PromotionButton"))
            if (auto* upgrade = button->GetComponent<NextLevelUpgrade>())
                upgrade->Score = *out.PromotionReward;
        DisbaleClickingMomoAndGoodMomo();
        if (GameObject* notice = Ref("PromotionMessage")) notice->SetActive(true);
        if (AudioSystem* music = MusicOf(*this)) music->PlayWinBattle();
    }
    // Set after every capture, promoted or not, so the picture always follows LevelX.
    if (GameObject* rank = Ref("RankImage"))
        if (auto* image = rank->GetComponent<Image>()) image->Sprite = "Ranks/" + out.LevelX;
    SaveGamerProfile(*this);
    if (!Game) return;
    UpdateWeights request;
    SetCredentials(request, *gamer);
    // This is the new total, not the weight of this capture.
    request.NewWeight = gamer->CollectedWeights;
    request.NewLevel = gamer->LevelX;
    const std::string squad = SquadOf(*this);
    if (!squad.empty()) request.GroupName = squad;
    BackendClient(Game->Backend, Life)
        .Post("UpdateWeights", request, [this, squad](const BackendResponse& r) {
            // On failure the bar, the squad message and the leaderboard refresh are all skipped;
            // the weight saved above stays.
            if (!r.Success) {
                SKV_LOG_WARN("UpdateWeights: {} {}; the threshold stays", r.Status, r.Reason);
                return;
            }
            auto answer = ParseBackendBody<NewThreashold>("UpdateWeights", r);
            // Fetched again because the profile may have gone while the request was under way.
            auto profile = GetGamer();
            if (!profile) return;
            // An unreadable answer keeps the old threshold, but the save, the bar and the messages
            // still follow.
            if (!answer.IsError())
                profile->LevelWeightsThreashold = ThresholdAfterAnswer(
                    profile->LevelWeightsThreashold, answer.Value().Threashold);
            SaveGamerProfile(*this);
            ScaleAchievementBar(*this, *profile);
            SKV_LOG_INFO("collected weight {} of {} at {}", profile->CollectedWeights,
                         profile->LevelWeightsThreashold, profile->LevelX.value_or(""));
            // The squad name was captured with the request, so this message names the same group
            // the backend was told about.
            if (!squad.empty()) {
                const std::string orderId = Link.OrderIds.GenerateNewRandomId();
                SendTracked(orderId, outbound::UpdateGroupInfo(orderId, OwnCallSign(*this), squad));
            }
            GetLeaderBoard(true, false);
        });
}

void Connection::LoadBottleGrid() {
    auto gamer = GetGamer();
    GameObject* o = Ref("BottlesGrid");
    auto* grid = o ? o->GetComponent<BottleGrid>() : nullptr;
    // Needs both the profile and the grid component; if either is missing the items stay as they
    // were.
    if (gamer && grid) grid->LoadBottles(*gamer);
}

} // namespace skv
