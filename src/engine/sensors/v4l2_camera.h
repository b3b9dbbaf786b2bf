// A webcam through plain V4L2: memory-mapped capture of YUYV or MJPEG frames,
// handed over as RGBA. Non-blocking: Poll returns the newest frame, if any.
#pragma once

#include "engine/base/error.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace skv {

class V4l2Camera {
public:
    // Opens a capture device and starts streaming at about the asked size.
    static ErrorOr<std::unique_ptr<V4l2Camera>> Open(const std::string& device, int width = 640,
                                                     int height = 480);
    ~V4l2Camera();
    V4l2Camera(const V4l2Camera&) = delete;
    V4l2Camera& operator=(const V4l2Camera&) = delete;

    const std::string& Device() const { return device_; }
    // A new frame when one is ready; false when none is (or on an error,
    // which Failed then tells).
    bool Poll(int& width, int& height, std::vector<uint8_t>& rgba);
    bool Failed() const { return failed_; }

private:
    V4l2Camera() = default;
    struct Buffer {
        void* Start = nullptr;
        size_t Length = 0;
    };
    std::string device_;
    int fd_ = -1;
    int width_ = 0, height_ = 0;
    uint32_t format_ = 0;
    std::vector<Buffer> buffers_;
    bool streaming_ = false;
    bool failed_ = false;
};

// YUYV 4:2:2 (two pixels in four bytes) to RGBA; false when the bytes are too
// few for the size.
bool YuyvToRgba(std::span<const uint8_t> yuyv, int width, int height, std::vector<uint8_t>& rgba);

} // namespace skv
