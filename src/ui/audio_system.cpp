// AudioSystem.
#include "ui/audio_system.h"

#include "engine/app/services.h"
#include "engine/audio/audio_source.h"
#include "engine/base/log.h"
#include "engine/resources/resources.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "ui/wav_clip.h"

#include <algorithm>

namespace skv {

namespace {
// Plays the game's music and effects through audio sources looked up by name, and keeps the mute
// button's picture in step with them. Source is the way to each of them: it loads the clip on
// first use and may return null, so callers test the result. Mute and UnMute set the shared `mute`
// flag and pass it on to the sources; some effects also test it before they play. Ducking lowers
// the music at once, and Update brings it back step by step while NormalIntro is set.
constexpr float kDuckedVolume = 0.05f;
// Counted in frames, not seconds: from 0.05 to 0.5 takes about 45 updates, some 0.75 s at 60
// frames a second.
constexpr float kFadeStep = 0.01f; // a frame
constexpr float kMusicVolume = 0.5f;
} // namespace

AudioSource* AudioSystem::Source(const char* name) const {
    AudioSource* source = Refs.Component<AudioSource>(*this, name);
    // The scene names each source's sound file; it is read on first use.
    if (source && !source->Clip() && !source->ClipResource.empty() && GetScene().HasServices() &&
        GetScene().GetServices().Assets) {
        auto path = GetScene().GetServices().Assets->Resolve(source->ClipResource);
        // A path that does not resolve is wrapped in the type LoadWavClip returns, so both
        // failures end in the one warning below.
        auto clip = path ? LoadWavClip(path.Value(), name)
                         : ErrorOr<std::shared_ptr<AudioClip>>(path.GetError());
        if (clip)
            source->SetClip(clip.Value());
        else {
            SKV_LOG_WARN("sound {}: {}", name, clip.GetError().Message);
            source->ClipResource.clear(); // do not try again every call
        }
    }
    // A source whose clip failed to load is still returned, only without a clip.
    return source;
}

void AudioSystem::SetAllMuted(bool muted) {
    // Goes through Source, so the first mute or unmute also loads the clips not read yet.
    for (const char* name : kSources)
        if (AudioSource* s = Source(name)) s->SetMute(muted);
}

void AudioSystem::PlayIntro(bool mm) {
    mute = mm;
    if (mm)
        Mute();
    else
        UnMute();
    // Started after the mute state is set, and started even when muted, so a later UnMute finds
    // the music running.
    if (AudioSource* music = Source("IntroAudio")) {
        music->Play();
        SKV_LOG_INFO("music playing{}", mm ? ", muted" : "");
    }
}

void AudioSystem::Mute() {
    mute = true;
    SetAllMuted(true);
    if (auto* image = Refs.Component<Image>(*this, "MuteUnMute")) image->Sprite = "Mute/mute";
}

void AudioSystem::UnMute() {
    mute = false;
    SetAllMuted(false);
    if (auto* image = Refs.Component<Image>(*this, "MuteUnMute")) image->Sprite = "Mute/unmute";
}

void AudioSystem::CheckMute() {
    if (mute)
        UnMute();
    else
        Mute();
}

void AudioSystem::ReduceIntroVolume() {
    if (AudioSource* music = Source("IntroAudio")) music->SetVolume(kDuckedVolume);
}

void AudioSystem::Update(float) {
    if (!NormalIntro) return;
    AudioSource* music = Source("IntroAudio");
    if (!music) {
        // Drops the request, so a missing source is not looked up again each frame.
        NormalIntro = false;
        return;
    }
    // The cap makes the last step land exactly on 0.5, which ends the fade. A volume above that,
    // say 0.8, comes down to 0.5 in a single step.
    const float next = std::min(music->Volume() + kFadeStep, kMusicVolume);
    music->SetVolume(next);
    if (next >= kMusicVolume) NormalIntro = false;
}

void AudioSystem::PlayBait() {
    // Played even when muted: the source itself is muted then.
    ReduceIntroVolume();
    if (AudioSource* s = Source("BaitAudio")) s->Play();
}

void AudioSystem::PlayCoinAnimation() {
    // Returns before the duck, so a muted effect leaves the music's volume alone; PlayBait ducks
    // it either way.
    if (mute) return;
    ReduceIntroVolume();
    if (AudioSource* s = Source("CoinsAudio")) s->Play();
}

void AudioSystem::PlayWinBattle() {
    if (mute) return;
    if (AudioSource* music = Source("IntroAudio")) music->Stop();
    if (AudioSource* s = Source("WinBattle")) s->Play();
}

void AudioSystem::IntoBattleScene() {
    if (AudioSource* music = Source("IntroAudio")) music->Stop();
    if (AudioSource* s = Source("BattleSceneAudio")) s->Play();
}

void AudioSystem::EndBattleScene() {
    if (AudioSource* s = Source("BattleSceneAudio")) s->Stop();
    if (AudioSource* music = Source("IntroAudio")) music->Play();
}

OperationTable AudioSystem::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(AudioSystem, Mute),
        SKV_OPERATION(AudioSystem, UnMute),
        SKV_OPERATION(AudioSystem, CheckMute),
        SKV_OPERATION(AudioSystem, ReduceIntroVolume),
        SKV_OPERATION(AudioSystem, NormalIntroVolume),
        SKV_OPERATION(AudioSystem, PlayBait),
        SKV_OPERATION(AudioSystem, PlayCoinAnimation),
        SKV_OPERATION(AudioSystem, PlayWinBattle),
        SKV_OPERATION(AudioSystem, IntoBattleScene),
        SKV_OPERATION(AudioSystem, EndBattleScene),
        // The argument says whether the game stays muted.
        {"PlayIntro",
         [](Component& c, std::string_view mm) {
             // Only the exact text "true" mutes; "True", "1" or no argument starts the game with
             // sound.
             static_cast<AudioSystem&>(c).PlayIntro(mm == "true");
         }},
    };
    return kTable;
}

} // namespace skv
