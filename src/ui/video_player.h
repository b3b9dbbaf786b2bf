// Our video layer: a clip is an image sequence at a frame rate (pictures
// under assets/, or frames a generator made). It reports prepared / playing
// and its playing time, which advances with the game clock only while it
// plays, so rules that count playing time hold in headless runs too.
#pragma once

#include "engine/scene/component.h"

#include <string>
#include <vector>

namespace skv {

class VideoPlayer final : public Component {
public:
    SKV_COMPONENT(VideoPlayer)
    void Update(float dt) override;
    OperationTable Operations() const override;

    // Frame pictures (resource paths) and their rate; the clip's length is
    // Frames.size() / FrameRate, or Length when no frames are given.
    std::vector<std::string> Frames;
    float FrameRate = 12.0f;
    float Length = 0.0f;
    bool Loop = false;
    bool PlayOnAwake = false;
    // Seconds of game time the clip takes to become ready after Prepare.
    float PrepareTime = 0.25f;

    void Prepare();
    void Play(); // prepares first when needed
    void Pause();
    void Stop(); // back to the start
    bool IsPrepared() const { return prepared_; }
    bool IsPlaying() const { return playing_; }
    double Time() const { return time_; }
    float ClipLength() const;
    // The picture to show now (empty before the first frame).
    std::string CurrentFrame() const;

    void Awake() override;

private:
    bool preparing_ = false;
    bool prepared_ = false;
    bool playing_ = false;
    bool playWhenPrepared_ = false;
    float prepareLeft_ = 0.0f;
    double time_ = 0.0;
};

} // namespace skv
