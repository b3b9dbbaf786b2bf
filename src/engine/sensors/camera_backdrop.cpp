// The battle's camera picture: a webcam when one opens, otherwise a room
// drawn ray by ray (floor, walls with a window, a door, a picture and a
// bookshelf, a flickering lamp), seen the way the gyroscope points.
#include "engine/sensors/camera_backdrop.h"

#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "engine/sensors/sensors.h"
#include "engine/sensors/v4l2_camera.h"
#include "engine/ui/raw_image.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace skv {

namespace {

// Feeds the RawImage beside the component with webcam frames or a ray-cast room. OnEnable picks
// the source, and a non-null camera_ means the webcam is in use. Update then either polls it or,
// at the set frame rate, calls GeneratedView; both hand their pixels to Show. GeneratedView finds
// the wall each pixel's ray hits, asks Surface for the colour there, and adds lamp light and
// vignette. A webcam that fails is dropped, and the room takes over until the next OnEnable.
struct Rgb {
    float R, G, B;
};

Rgb Mix(Rgb a, Rgb b, float t) {
    return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

// The same n gives the same fraction, so planks and books keep their look from frame to frame with
// nothing stored.
float Hash(float n) {
    const float s = std::sin(n * 127.1f) * 43758.5453f;
    return s - std::floor(s);
}

// Floor, not truncation, keeps patterns running evenly through zero: -0.25 gives 0.75.
float Frac(float v) { return v - std::floor(v); }

bool Inside(float a, float lo, float hi) { return a >= lo && a <= hi; }

// The room, metres: the eye at the origin, 1.5 m above the floor.
constexpr float kFloor = -1.5f, kCeiling = 1.3f, kHalfWidth = 3.0f, kFar = -4.0f, kNear = 2.5f;
// The light hangs 0.1 below the ceiling, so the ceiling's downward normal still faces it and gets
// some light.
constexpr float kLampX = 0.0f, kLampY = 1.2f, kLampZ = -0.8f;

// What the room shows where a ray from the eye meets it, and whether it
// glows by itself (the window, the lamp).
Rgb Surface(int face, float x, float y, float z, double t, bool& emissive) {
    emissive = false;
    const Rgb trim{0.88f, 0.87f, 0.83f};
    // Faces: 0 floor, 1 ceiling, 2 left (-x), 3 right (+x), 4 far (-z), 5 near (+z). The test
    // calls and kNormals in GeneratedView must keep this numbering.
    switch (face) {
    case 0: { // floor: planks along z
        const float w = 0.18f;
        const float plank = std::floor(x / w);
        const float h = Hash(plank);
        Rgb wood = Mix({0.42f, 0.27f, 0.15f}, {0.55f, 0.37f, 0.21f}, h);
        const float grain = 0.06f * std::sin(z * 23.0f + h * 9.0f + std::sin(z * 3.1f) * 2.0f);
        wood = {wood.R + grain, wood.G + grain * 0.7f, wood.B + grain * 0.4f};
        // Dark seams: 5% of a plank's 0.18 width, and an end joint every 1.4 along z, shifted by
        // the plank's hash so that neighbours' joints do not line up.
        if (Frac(x / w) < 0.05f || Frac((z + h * 1.7f) / 1.4f) < 0.012f)
            wood = Mix(wood, {0.12f, 0.07f, 0.04f}, 0.8f);
        return wood;
    }
    case 1: { // ceiling with the lamp
        const float dx = x - kLampX, dz = z - kLampZ;
        if (dx * dx + dz * dz < 0.06f) {
            emissive = true;
            return {1.0f, 0.94f, 0.78f};
        }
        return {0.80f, 0.78f, 0.74f};
    }
    default:
        break;
    }
    // Walls: striped paper, a skirting board and a picture rail.
    const float along = face == 2 || face == 3 ? z : x; // across the wall
    // Skirting and rail return before the wall features below, so the door and the bookshelf show
    // only from 0.14 above the floor.
    if (y < kFloor + 0.14f) return trim;
    if (Inside(y, 0.95f, 1.0f)) return trim;
    Rgb paper = Frac(along / 0.32f) < 0.5f ? Rgb{0.50f, 0.56f, 0.47f} : Rgb{0.46f, 0.52f, 0.43f};
    if (y > 1.0f) paper = {0.74f, 0.72f, 0.64f};
    if (face == 4) { // far wall: the window at night, clouds drifting past the moon
        if (Inside(x, -1.05f, 1.05f) && Inside(y, -0.35f, 0.85f)) {
            // The outer edge and the two crossing bars return before emissive is set, so the lamp
            // lights the frame while the panes glow.
            const bool frame = !Inside(x, -0.98f, 0.98f) || !Inside(y, -0.28f, 0.78f) ||
                               std::abs(x) < 0.03f || std::abs(y - 0.25f) < 0.03f;
            if (frame) return trim;
            emissive = true;
            Rgb sky = Mix({0.03f, 0.05f, 0.16f}, {0.10f, 0.16f, 0.34f}, (0.85f - y) / 1.2f);
            const float mx = x - 0.45f, my = y - 0.55f;
            // Painting order matters: the moon goes over the sky, clouds over the moon, and roofs
            // over them all.
            if (mx * mx + my * my < 0.012f) sky = {0.93f, 0.92f, 0.80f};
            const float drift = static_cast<float>(t) * 0.05f;
            const float cloud = std::sin((x + drift) * 4.0f + std::sin(y * 7.0f)) *
                                std::sin((x * 0.7f + drift * 1.3f) * 3.0f + y * 5.0f);
            // Mix does not clamp, hence the min: a cloud value of 0.75 blends 0.6, while 1.0 would
            // give 1.35.
            if (cloud > 0.55f)
                sky = Mix(sky, {0.30f, 0.33f, 0.42f}, std::min(1.0f, (cloud - 0.55f) * 3));
            if (y < -0.05f) { // roofs across the street
                const float roof =
                    -0.05f - 0.12f * Frac(x * 1.3f + 0.2f) - 0.1f * Hash(std::floor(x * 1.3f));
                if (y < roof) sky = {0.02f, 0.02f, 0.04f};
            }
            return sky;
        }
    }
    if (face == 3 && Inside(z, -1.6f, -0.6f) && y < 0.65f) { // right wall: the door
        if (!Inside(z, -1.55f, -0.65f) || y > 0.6f) return trim;
        Rgb door{0.36f, 0.21f, 0.12f};
        const bool panel = (Inside(z, -1.45f, -1.15f) || Inside(z, -1.05f, -0.75f)) &&
                           (Inside(y, -1.2f, -0.5f) || Inside(y, -0.3f, 0.45f));
        if (panel) door = {0.31f, 0.18f, 0.10f};
        const float kz = z + 1.45f, ky = y + 0.45f;
        if (kz * kz + ky * ky < 0.0012f) return {0.80f, 0.68f, 0.30f};
        return door;
    }
    if (face == 2 && Inside(z, -1.3f, 0.3f) && Inside(y, 0.0f, 0.8f)) { // left wall: a painting
        if (!Inside(z, -1.24f, 0.24f) || !Inside(y, 0.06f, 0.74f)) return {0.62f, 0.48f, 0.18f};
        Rgb art = Mix({0.10f, 0.16f, 0.12f}, {0.32f, 0.36f, 0.30f}, (y - 0.06f) / 0.7f);
        if (y < 0.3f + 0.08f * std::sin(z * 5.0f)) art = {0.14f, 0.20f, 0.10f};
        return art;
    }
    if (face == 5 && Inside(x, -1.6f, 1.6f) && y < 0.85f) { // near wall: a bookshelf
        if (!Inside(x, -1.52f, 1.52f) || y > 0.78f) return {0.25f, 0.15f, 0.08f};
        // Height within one 0.46 compartment, as a fraction: the lowest 8% is the board, and books
        // stand above it.
        const float shelf = Frac((y - kFloor) / 0.46f);
        if (shelf < 0.08f) return {0.25f, 0.15f, 0.08f};
        // The row offset gives the book directly above another id, and so another height and
        // colour.
        const float book = std::floor(x / 0.07f) + std::floor((y - kFloor) / 0.46f) * 31.0f;
        // Book tops lie between 0.2 and 0.7 of the compartment; above them is the dark back.
        if (shelf > 0.2f + 0.5f * Hash(book + 3.0f)) return {0.07f, 0.05f, 0.04f};
        const float h = Hash(book);
        return Mix(Mix({0.45f, 0.10f, 0.08f}, {0.12f, 0.22f, 0.40f}, h), {0.60f, 0.52f, 0.30f},
                   Hash(book + 7.0f) * 0.6f);
    }
    return paper;
}

} // namespace

// Copies the settings only. The webcam handle has a single owner, so a copy starts without a feed
// and opens its own in OnEnable.
CameraBackdrop::CameraBackdrop(const CameraBackdrop& other)
    : Component(other), Source(other.Source), Device(other.Device),
      FramesPerSecond(other.FramesPerSecond), Width(other.Width), Height(other.Height) {}

CameraBackdrop::CameraBackdrop() = default;
// Defined here because destroying the unique_ptr needs the full V4l2Camera type, which the header
// only forward-declares.
CameraBackdrop::~CameraBackdrop() = default;

void CameraBackdrop::OnEnable() {
    frames_ = 0;
    // Makes the first Update draw a generated frame at once.
    nextFrame_ = time_;
    camera_.reset();
    std::string why = "asked for the generated room";
    if (Source != BackdropSource::Generated) {
        std::vector<std::string> devices{Device};
        // A device the scene names is the only one; the default leads the others.
        for (int i = 0; i < 10 && Device == kDefaultWebcam; ++i) {
            const std::string path = "/dev/video" + std::to_string(i);
            std::error_code ec;
            // The comparison keeps /dev/video0 from being listed twice, and the error_code
            // overload makes a failed lookup count as absent instead of throwing.
            if (path != Device && std::filesystem::exists(path, ec)) devices.push_back(path);
        }
        why = "no webcam";
        for (const std::string& device : devices) {
            auto opened = V4l2Camera::Open(device);
            if (!opened.IsError()) {
                camera_ = std::move(opened.Value());
                break;
            }
            // Only the configured device's error is kept for the log, not those of the fallbacks.
            if (device == Device) why = opened.GetError().Message;
        }
    }
    feed_ = camera_ ? camera_->Device() : "generated";
    if (camera_)
        SKV_LOG_INFO("camera backdrop: webcam {}", feed_);
    else
        SKV_LOG_INFO("camera backdrop: a generated room ({})", why);
}

void CameraBackdrop::OnDisable() { camera_.reset(); } // the webcam is free again

void CameraBackdrop::Show(int width, int height, std::vector<uint8_t> rgba) {
    auto* image = Owner().GetComponent<RawImage>();
    if (!image) return;
    // Frames the image refuses are not counted, nor are those that find no RawImage.
    if (!image->SetPixels(width, height, std::move(rgba)).IsError()) ++frames_;
}

void CameraBackdrop::Update(float dt) {
    time_ += dt;
    if (camera_) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgba;
        if (camera_->Poll(w, h, rgba)) Show(w, h, std::move(rgba));
        // Checked after Poll, so a frame that arrived is still shown. On failure control falls
        // through and the room is drawn in this same Update, as nextFrame_ is still the time of
        // enabling.
        if (!camera_->Failed()) return;
        SKV_LOG_WARN("camera backdrop: webcam {} stopped; a generated room instead", feed_);
        camera_.reset();
        feed_ = "generated";
    }
    if (time_ + 1e-9 < nextFrame_) return;
    // Counted from now, not from the missed deadline, so a long pause causes no burst of frames.
    // The floor of 1 keeps a zero or negative rate from breaking the division.
    nextFrame_ = time_ + 1.0 / std::max(1.0f, FramesPerSecond);
    // Where the phone points: the camera's forward after the fixed correction.
    float yaw = 0.0f, pitch = 0.0f;
    if (GetScene().HasServices() && GetScene().GetServices().Sensors &&
        GetScene().GetServices().Sensors->Gyro) {
        const glm::quat rot(0.0f, 0.0f, 0.0f, 1.0f);
        const glm::vec3 f =
            (GetScene().GetServices().Sensors->Gyro->Attitude() * rot) * glm::vec3(0, 0, -1);
        yaw = glm::degrees(std::atan2(-f.x, -f.z));
        // Rounding can push f.y just past 1, where asin would give NaN.
        pitch = glm::degrees(std::asin(std::clamp(f.y, -1.0f, 1.0f)));
    }
    // The size passed to Show must match the one the buffer was made with, so both use the same
    // minimum of 2.
    Show(std::max(2, Width), std::max(2, Height),
         GeneratedView(std::max(2, Width), std::max(2, Height), yaw, pitch, time_));
}

std::vector<uint8_t> CameraBackdrop::GeneratedView(int width, int height, float yaw, float pitch,
                                                   double t) {
    // The cast comes first so that the product is computed in size_t rather than int. Width and
    // height must be positive, as both are divided by below.
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    // A hand holds the phone: a slow sway.
    const float swayYaw = yaw + 1.2f * static_cast<float>(std::sin(t * 0.41));
    const float swayPitch = pitch + 0.6f * static_cast<float>(std::sin(t * 0.53 + 1.0));
    const float cy = std::cos(glm::radians(swayYaw)), sy = std::sin(glm::radians(swayYaw));
    const float cp = std::cos(glm::radians(swayPitch)), sp = std::sin(glm::radians(swayPitch));
    // Half the vertical angle; the width follows from the aspect. At 180x320 the aspect is 0.5625,
    // giving about 36 degrees across.
    const float tanHalf = std::tan(glm::radians(30.0f)); // the engine's 60 degree cameras
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float flicker =
        0.92f + 0.08f * static_cast<float>(std::sin(t * 13.0) * std::sin(t * 7.3));
    // The eye stands 4.5 from the far wall and 2 from the near one.
    const float ox = 0.0f, oy = 0.0f, oz = 0.5f;
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            // The half pixel aims through pixel centres; the vertical term is flipped because row
            // 0 is the top.
            const float sx = (2.0f * (px + 0.5f) / width - 1.0f) * tanHalf * aspect;
            const float syv = (1.0f - 2.0f * (py + 0.5f) / height) * tanHalf;
            // Pitch about x, then yaw about y (left positive).
            float dx = sx, dy = syv * cp + sp, dz = syv * sp - cp;
            const float rx = dx * cy + dz * sy, rz = -dx * sy + dz * cy;
            dx = rx;
            dz = rz;
            // The nearest wall the ray meets from inside the room.
            float best = 1e9f;
            int face = 0;
            // The sign of d leaves one wall of each pair ahead, and a ray nearly parallel to the
            // pair is skipped to avoid dividing by zero. With dy = -0.5 and dz = -1 the floor is
            // at 3 and the far wall at 4.5, so the floor wins, at z = -2.5.
            auto test = [&](float d, float o, float lo, float hi, int faceLo, int faceHi) {
                if (d > 1e-6f) {
                    const float tt = (hi - o) / d;
                    if (tt < best) best = tt, face = faceHi;
                } else if (d < -1e-6f) {
                    const float tt = (lo - o) / d;
                    if (tt < best) best = tt, face = faceLo;
                }
            };
            test(dy, oy, kFloor, kCeiling, 0, 1);
            test(dx, ox, -kHalfWidth, kHalfWidth, 2, 3);
            test(dz, oz, kFar, kNear, 4, 5);
            // The direction need not be unit length, since best was measured in the same multiples
            // of it.
            const float hx = ox + dx * best, hy = oy + dy * best, hz = oz + dz * best;
            bool emissive = false;
            Rgb c = Surface(face, hx, hy, hz, t, emissive);
            if (!emissive) {
                // Normals point into the room, indexed by face.
                static constexpr float kNormals[6][3] = {{0, 1, 0},  {0, -1, 0}, {1, 0, 0},
                                                         {-1, 0, 0}, {0, 0, 1},  {0, 0, -1}};
                const float lx = kLampX - hx, ly = kLampY - hy, lz = kLampZ - hz;
                const float d2 = lx * lx + ly * ly + lz * lz;
                const float dn =
                    (lx * kNormals[face][0] + ly * kNormals[face][1] + lz * kNormals[face][2]) /
                    std::sqrt(std::max(d2, 1e-4f));
                // 0.30 is the light left where the lamp does not reach. On the floor right below
                // it d2 is 7.29, so at flicker 0.92 the result is about 1.08.
                const float light =
                    0.30f + 1.6f * flicker * std::max(0.0f, dn) / (1.0f + 0.12f * d2);
                c = {c.R * light, c.G * light, c.B * light};
            }
            // A phone camera's dark corners.
            const float ux = 2.0f * px / width - 1.0f, uy = 2.0f * py / height - 1.0f;
            // 1 at the centre, 0.7 at the middle of an edge and about 0.4 in the corners; glowing
            // surfaces darken too.
            const float vignette = 1.0f - 0.3f * (ux * ux + uy * uy);
            uint8_t* o = &out[(static_cast<size_t>(py) * width + px) * 4];
            // Light can lift a colour above 1, and converting an out-of-range float to uint8_t is
            // undefined, hence the clamp.
            o[0] = static_cast<uint8_t>(std::clamp(c.R * vignette * 255.0f, 0.0f, 255.0f));
            o[1] = static_cast<uint8_t>(std::clamp(c.G * vignette * 255.0f, 0.0f, 255.0f));
            o[2] = static_cast<uint8_t>(std::clamp(c.B * vignette * 255.0f, 0.0f, 255.0f));
            o[3] = 255;
        }
    }
    return out;
}

} // namespace skv
