// The ghost tracking panel (TrackMomo), the tap handler that opens it
// (SkelvoraClicked) and the untrack button's component (UntrackGhost).
#pragma once

#include "engine/scene/component.h"
#include "engine/scene/scene_refs.h"
#include "model/profile_records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skv {

class Connection;

class TrackMomo final : public Component {
public:
    SKV_COMPONENT(TrackMomo)
    // "Battle", "BaitNBattle", "UnTrackGhost", "CloseGhostTrackPanel".
    OperationTable Operations() const override;

    // The shown ghost.
    std::string GhostID;
    std::int32_t GhostWeight = 0;
    std::string GhostDifficulty;
    std::string GhostLevel;
    std::int32_t GhostPower = 0;
    std::int32_t RewardCoins = 0;
    std::optional<Bottle> bottleForBattle;

    // Profile has the children "CharacterPic" and "CharacterFullPic".
    SceneRefs Refs{
        "txtCharacterName", "txtProfileDescription", "DifficultyTxt", "txtCoinsReward", "Profile",
        "txtBaited",        "SkelvoraBustedDBox",    "UntrackButton", "TrackPanel",     "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
    // Paths of the eight difficulty bars, in order.
    std::array<std::string, 8> DifficultyBars;
    std::vector<ProfileDescription> en_profileDescriptions;

    void RefreshCharcterProfile(const std::string& ghost_id, bool is_ghost_baited);
    // Battle now.
    void TrackGhost();
    // Selective bait and battle.
    void TrackGhostSelective();
    void UnTrackGhost();
    void CloseGhostTrackPanel();
    std::string GetCharDescription(const std::string& name) const;

private:
    Connection* Controller() const;
    void SetText(const char* ref, const std::string& text) const;
    void ShowPicture(const char* child, const std::string& resource) const;
};

class SkelvoraClicked final : public Component {
public:
    SKV_COMPONENT(SkelvoraClicked)
    void Update(float dt) override;

    bool DontCheck = false; // while set, taps are ignored
    SceneRefs Refs{"camera",         "MomoTrackPanel", "btnBattle",
                   "btnBaitNBattle", "trackMomo",      "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }

    // The ghost under a screen point: the nearest object tagged "Momo" the
    // ray from the camera meets, or null.
    GameObject* GhostAt(glm::vec2 screen) const;
    // What a tap on this ghost does (also for tests without a pointer).
    void Tapped(const std::string& ghostId);

    // Distance rule for a ghost someone holds: the battle button up to this.
    static constexpr int kBattleReach = 270;
};

class UntrackGhost final : public Component {
public:
    SKV_COMPONENT(UntrackGhost)
    OperationTable Operations() const override;
    SceneRefs Refs{"MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
    void StopTrackingGhost();
};

// A bottle of the player's whose BottleStatus is "Empty", if any.
std::optional<Bottle> FirstEmptyBottle(const SkelvoraGamerProfile& gamer);

} // namespace skv
