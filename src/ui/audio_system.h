// The game's sound mixer (AudioSystem): seven sources, the mute switch with
// its sprite, the music's duck and fade-back, and the effects.
#pragma once

#include "engine/scene/scene_refs.h"

#include <array>

namespace skv {

class AudioSource;

class AudioSystem final : public Component {
public:
    SKV_COMPONENT(AudioSystem)
    void Update(float dt) override;
    OperationTable Operations() const override;

    // The seven sources, by the names the scene gives them.
    static constexpr std::array<const char*, 7> kSources = {
        "IntroAudio", "SystemAudio", "BattleSceneAudio", "BaitAudio",
        "LaserAudio", "WinBattle",   "CoinsAudio"};
    // The seven sources and MuteUnMute (the mute button's image).
    SceneRefs Refs{"IntroAudio", "SystemAudio", "BattleSceneAudio", "BaitAudio",
                   "LaserAudio", "WinBattle",   "CoinsAudio",       "MuteUnMute"};
    const SceneRefs* References() const override { return &Refs; }

    bool mute = false;
    bool NormalIntro = false;

    void PlayIntro(bool mm);
    void Mute();
    void UnMute();
    void CheckMute();
    void ReduceIntroVolume();
    void NormalIntroVolume() { NormalIntro = true; }
    void PlayBait();
    void PlayCoinAnimation();
    void PlayWinBattle();
    void IntoBattleScene();
    void EndBattleScene();

    AudioSource* Source(const char* name) const;

private:
    void SetAllMuted(bool muted);
};

} // namespace skv
