// What the phone's camera would show behind the battle: the component feeds
// the RawImage on its object with frames of a V4L2 webcam when one opens, or
// else with a generated room that turns with the gyroscope, so the ghost
// stands in a place either way. The window draws the picture under the 3D
// view, filling the object's rect (the whole canvas without one).
#pragma once

#include "engine/scene/component.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace skv {

class RawImage;
class V4l2Camera;

// Auto: a webcam when one opens, else the generated room.
enum class BackdropSource { Auto, Generated };

class CameraBackdrop final : public Component {
public:
    SKV_COMPONENT(CameraBackdrop)
    CameraBackdrop();
    CameraBackdrop(const CameraBackdrop& other);
    CameraBackdrop& operator=(const CameraBackdrop&) = delete;
    ~CameraBackdrop() override;

    BackdropSource Source = BackdropSource::Auto;
    static constexpr const char* kDefaultWebcam = "/dev/video0";
    // The webcam; the default is tried first, then /dev/video1..9.
    std::string Device = kDefaultWebcam;
    float FramesPerSecond = 15.0f; // of the generated room
    int Width = 180;               // of the generated room's frames
    int Height = 320;

    void OnEnable() override;
    void OnDisable() override;
    void Update(float dt) override;

    // What feeds the picture now: a webcam's device path or "generated".
    const std::string& Feed() const { return feed_; }
    // Frames handed to the RawImage since the feed opened.
    uint64_t Frames() const { return frames_; }

    // One frame of the generated room: the view at `yaw` / `pitch` degrees
    // (yaw left positive, as the gyroscope's) at time `t` seconds. RGBA rows
    // top to bottom.
    static std::vector<uint8_t> GeneratedView(int width, int height, float yaw, float pitch,
                                              double t);

private:
    void Show(int width, int height, std::vector<uint8_t> rgba);

    std::unique_ptr<V4l2Camera> camera_;
    std::string feed_;
    double time_ = 0.0;
    double nextFrame_ = 0.0;
    uint64_t frames_ = 0;
};

} // namespace skv
