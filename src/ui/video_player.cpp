// VideoPlayer.
#include "ui/video_player.h"

#include <cmath>
#include <utility>

namespace skv {

// Simulates a clip as a small state machine driven by Update: idle, preparing, prepared, playing.
// Play on an unprepared clip records the wish and starts Prepare, and Update begins playback when
// the countdown ends. CurrentFrame then turns the playing time into a picture name.
void VideoPlayer::Awake() {
    if (PlayOnAwake) Play();
}

float VideoPlayer::ClipLength() const {
    // 24 frames at 12 per second last 2 seconds.
    if (!Frames.empty() && FrameRate > 0) return static_cast<float>(Frames.size()) / FrameRate;
    return Length;
}

void VideoPlayer::Prepare() {
    // A repeated call neither restarts the countdown nor prepares a ready clip again.
    if (prepared_ || preparing_) return;
    preparing_ = true;
    prepareLeft_ = PrepareTime;
}

void VideoPlayer::Play() {
    if (prepared_) {
        playing_ = true;
        return;
    }
    playWhenPrepared_ = true;
    Prepare();
}

void VideoPlayer::Pause() {
    playing_ = false;
    // Also drops a Play still waiting for preparation, so the clip does not start by itself later.
    playWhenPrepared_ = false;
}

void VideoPlayer::Stop() {
    Pause();
    time_ = 0.0;
}

void VideoPlayer::Update(float dt) {
    if (preparing_) {
        prepareLeft_ -= dt;
        if (prepareLeft_ > 0) return;
        preparing_ = false;
        prepared_ = true;
        if (std::exchange(playWhenPrepared_, false)) playing_ = true;
        // The update that finishes preparing adds no playing time; the clip starts from its
        // current time on the next one.
        return;
    }
    if (!playing_) return;
    time_ += dt;
    const float length = ClipLength();
    if (length <= 0 || time_ < length) return;
    if (Loop)
        time_ = std::fmod(time_, static_cast<double>(length));
    else {
        time_ = length;
        playing_ = false;
    }
}

std::string VideoPlayer::CurrentFrame() const {
    if (Frames.empty() || !prepared_) return {};
    size_t index = static_cast<size_t>(time_ * FrameRate);
    // A finished clip rests at its full length, where 2 s at 12 per second gives index 24 of 24
    // frames; the clamp holds the last picture, 23.
    if (index >= Frames.size()) index = Frames.size() - 1;
    return Frames[index];
}

OperationTable VideoPlayer::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(VideoPlayer, Play),
        SKV_OPERATION(VideoPlayer, Pause),
        SKV_OPERATION(VideoPlayer, Stop),
        SKV_OPERATION(VideoPlayer, Prepare),
    };
    return kTable;
}

} // namespace skv
