// The tutorial panels (TutorialVideoCheck): after registration the video must
// play 45 s before its close button shows; from the menu it plays with the
// game sound muted and restores the sound when closed. PlayVideo shows the
// splash video's picture once the clip is prepared.
#pragma once

#include "ui/scene_refs.h"

namespace skv {

class VideoPlayer;
class Connection;

class TutorialVideoCheck final : public Component {
public:
    SKV_COMPONENT(TutorialVideoCheck)
    void Update(float dt) override;
    bool Invoke(std::string_view operation, std::string_view argument) override;

    static constexpr float kCloseAfterSeconds = 45.0f;

    // Video (object with the VideoPlayer), TutorialPanel, CloseButtonReg,
    // MePlayer, MusicSystem (the AudioSystem's object).
    SceneRefs Refs;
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
    SceneRefs Refs; // rawImage, VideoPlayer, BlackWall

private:
    float sinceCheck_ = 0.0f;
    bool shown_ = false;
};

} // namespace skv
