// V4L2 capture: the ioctls of a streaming capture device, nothing more.
#include "engine/sensors/v4l2_camera.h"

#include "engine/base/log.h"
#include "engine/render/picture.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace skv {

namespace {

// Captures webcam frames through memory-mapped kernel buffers and converts them to RGBA. Open
// negotiates a format, maps and queues the buffers and starts the stream; Poll then takes filled
// buffers out, converts them and queues them again. A buffer's V4L2 index is also its place in
// buffers_. Ioctl repeats calls cut short by a signal, so its callers do not handle EINTR. An
// error in Open drops the half-built camera and leaves the cleanup to its destructor, while a
// device error in Poll sets failed_, which stays set.
int Ioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Reads errno, so call it right after the failing call, before another one can change it.
std::string Why(const std::string& device, const char* what) {
    return device + ": " + what + " (" + std::strerror(errno) + ")";
}

// Conversion results can leave the byte range, and a bare cast would wrap: 300 would become 44.
uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

} // namespace

bool YuyvToRgba(std::span<const uint8_t> yuyv, int width, int height, std::vector<uint8_t>& rgba) {
    // Two neighbouring pixels share one U and one V, so the width has to be even. On false, rgba
    // is left as it was.
    if (width <= 0 || height <= 0 || width % 2 ||
        yuyv.size() < static_cast<size_t>(width) * height * 2)
        return false;
    rgba.resize(static_cast<size_t>(width) * height * 4);
    const size_t pairs = static_cast<size_t>(width) * height / 2;
    for (size_t i = 0; i < pairs; ++i) {
        const int y0 = yuyv[i * 4] - 16, u = yuyv[i * 4 + 1] - 128, y1 = yuyv[i * 4 + 2] - 16,
                  v = yuyv[i * 4 + 3] - 128;
        // BT.601 studio range, in fixed point.
        for (int k = 0; k < 2; ++k) {
            const int c = 298 * (k ? y1 : y0);
            uint8_t* out = &rgba[(i * 2 + k) * 4];
            // The factors are scaled by 256, and adding 128 rounds before the shift. White (Y 235,
            // U and V 128) gives c = 298 * 219 = 65262, and (65262 + 128) >> 8 = 255.
            out[0] = Clamp((c + 409 * v + 128) >> 8);
            out[1] = Clamp((c - 100 * u - 208 * v + 128) >> 8);
            out[2] = Clamp((c + 516 * u + 128) >> 8);
            out[3] = 255;
        }
    }
    return true;
}

ErrorOr<std::unique_ptr<V4l2Camera>> V4l2Camera::Open(const std::string& device, int width,
                                                      int height) {
    std::unique_ptr<V4l2Camera> cam(new V4l2Camera());
    cam->device_ = device;
    // O_NONBLOCK makes VIDIOC_DQBUF fail with EAGAIN when no frame is ready; Poll relies on that
    // to end its loop.
    cam->fd_ = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (cam->fd_ < 0) return Error::From(Why(device, "cannot open"));
    v4l2_capability cap{};
    if (Ioctl(cam->fd_, VIDIOC_QUERYCAP, &cap) < 0)
        return Error::From(Why(device, "not a V4L2 device"));
    // capabilities covers the whole physical device; device_caps, when the flag says it is filled
    // in, covers just the opened node.
    const uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return Error::From(device + ": not a streaming capture device");
    // YUYV first (every UVC camera has it), MJPEG when the driver offers only that.
    bool set = false;
    for (uint32_t pixel : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}) {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = static_cast<uint32_t>(width);
        fmt.fmt.pix.height = static_cast<uint32_t>(height);
        fmt.fmt.pix.pixelformat = pixel;
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
        if (Ioctl(cam->fd_, VIDIOC_S_FMT, &fmt) < 0) continue;
        // The driver may answer with another format or size than asked, so what it returned is
        // checked and stored.
        if (fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV &&
            fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_MJPEG)
            continue;
        cam->format_ = fmt.fmt.pix.pixelformat;
        cam->width_ = static_cast<int>(fmt.fmt.pix.width);
        cam->height_ = static_cast<int>(fmt.fmt.pix.height);
        set = true;
        break;
    }
    if (!set || cam->width_ <= 0 || cam->height_ <= 0 || cam->width_ > kMaxPictureSide ||
        cam->height_ > kMaxPictureSide)
        return Error::From(device + ": offers neither YUYV nor MJPEG");
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(cam->fd_, VIDIOC_REQBUFS, &req) < 0 || req.count < 1)
        return Error::From(Why(device, "no capture buffers"));
    // The driver may grant a different number of buffers than the 4 asked for, so req.count is
    // read back.
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (Ioctl(cam->fd_, VIDIOC_QUERYBUF, &buf) < 0) return Error::From(Why(device, "QUERYBUF"));
        void* start =
            mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, cam->fd_, buf.m.offset);
        if (start == MAP_FAILED) return Error::From(Why(device, "mmap"));
        // Stored before queuing, so the destructor unmaps it if QBUF fails.
        cam->buffers_.push_back({start, buf.length});
        if (Ioctl(cam->fd_, VIDIOC_QBUF, &buf) < 0) return Error::From(Why(device, "QBUF"));
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(cam->fd_, VIDIOC_STREAMON, &type) < 0) return Error::From(Why(device, "STREAMON"));
    // Set only once the stream runs, as the destructor uses it to decide on STREAMOFF.
    cam->streaming_ = true;
    SKV_LOG_INFO("webcam {}: {}x{} {}", device, cam->width_, cam->height_,
                 cam->format_ == V4L2_PIX_FMT_YUYV ? "YUYV" : "MJPEG");
    return cam;
}

V4l2Camera::~V4l2Camera() {
    if (streaming_) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(fd_, VIDIOC_STREAMOFF, &type);
    }
    // Capture is stopped before the memory it fills is unmapped.
    for (const Buffer& b : buffers_) munmap(b.Start, b.Length);
    if (fd_ >= 0) ::close(fd_);
}

bool V4l2Camera::Poll(int& width, int& height, std::vector<uint8_t>& rgba) {
    if (failed_) return false;
    bool got = false;
    // Drain the queue so the newest frame is the one shown.
    for (;;) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(fd_, VIDIOC_DQBUF, &buf) < 0) {
            // EAGAIN just means the queue is empty. After another error, a frame converted earlier
            // in this call is still reported.
            if (errno != EAGAIN) {
                SKV_LOG_WARN("webcam {}: {}", device_, std::strerror(errno));
                failed_ = true;
            }
            return got;
        }
        if (buf.index < buffers_.size()) {
            const Buffer& b = buffers_[buf.index];
            // bytesused is the filled part, which varies for MJPEG; the minimum keeps the span
            // inside the mapping.
            const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(b.Start),
                                                 std::min<size_t>(buf.bytesused, b.Length));
            if (format_ == V4L2_PIX_FMT_YUYV) {
                if (YuyvToRgba(bytes, width_, height_, rgba)) {
                    width = width_;
                    height = height_;
                    got = true;
                }
            } else if (auto picture = DecodePicture(bytes); !picture.IsError()) {
                // The size comes from the decoded picture, not from width_ and height_. A frame
                // that fails to decode is skipped.
                width = picture->Width;
                height = picture->Height;
                rgba = std::move(picture->Rgba);
                got = true;
            }
        }
        // Queued again only after its bytes are converted, since the driver may then overwrite
        // them. Unusable frames go back too, or the driver would run out of buffers.
        if (Ioctl(fd_, VIDIOC_QBUF, &buf) < 0) {
            failed_ = true;
            return got;
        }
    }
}

} // namespace skv
