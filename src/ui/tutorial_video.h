// The tutorial panels (TutorialVideoCheck): after registration the video must
// play 45 s before its close button shows; from the menu it plays with the
// game sound muted and restores the sound when closed. PlayVideo shows the
// splash video's picture once the clip is prepared.
#pragma once

#include "engine/scene/scene_refs.h"

namespace skv {

class VideoPlayer;
class Connection;

class TutorialVideoCheck final : public Component {
public:
    SKV_COMPONENT(TutorialVideoCheck)
    void Update(float dt) override;
    OperationTable Operations() const override;

    static constexpr float kCloseAfterSeconds = 45.0f;

    // Video: the object with the VideoPlayer; MusicSystem: the AudioSystem's.
    SceneRefs Refs{"Video", "TutorialPanel", "CloseButtonReg", "MePlayer", "MusicSystem"};
    const SceneRefs* References() const override { return &Refs; }
    float _time = 0.0f;
    bool video_playing = false;
    bool ComingFromReg = false;
    bool mute = false;

    void OpenFromReg();
    void OpenFromNonReg();
    void GamerClosedTutoralNonReg();
    // Writes the tutorial-seen record.
    void SaveTutorialView();

private:
    VideoPlayer* Video() const;
    double lastVideoTime_ = 0.0;
};

class PlayVideo final : public Component {
public:
    SKV_COMPONENT(PlayVideo)
    void Start() override;
    void Update(float dt) override;
    SceneRefs Refs{"rawImage", "VideoPlayer", "BlackWall"};
    const SceneRefs* References() const override { return &Refs; }

private:
    float sinceCheck_ = 0.0f;
    bool shown_ = false;
};

} // namespace skv
