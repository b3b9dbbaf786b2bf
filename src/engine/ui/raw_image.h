// A picture made at run time from pixels or from JPEG/PNG bytes (the map image,
// downloaded pictures). Under a RectTransform it fills its rect; on a world
// object it is a quad of WorldSize in the object's plane. The renderer uploads
// the pixels again whenever Version changes.
#pragma once

#include "engine/base/error.h"
#include "engine/scene/component.h"
#include "engine/ui/widgets.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace skv {

// Which local plane a world quad lies in: XY faces the local -Z axis (a sprite
// turned to lie flat), XZ is a ground plane in the map's frame (x east, z
// north, y up: seen from above through the map camera's mirror). An XZ
// picture's top lies towards local -Z and its left towards local +X, so the
// plane turned half round about y reads north up and east right.
enum class QuadPlane { XY, XZ };

class RawImage final : public Component {
public:
    SKV_COMPONENT(RawImage)

    Color Tint = colors::White;
    glm::vec2 WorldSize{1.0f};
    QuadPlane Plane = QuadPlane::XY;
    // A picture file under the assets folder loaded when the object wakes
    // ("sprites/Map/demo_map.png"); empty for pictures made by code.
    std::string Source;

    void Awake() override;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Rows top to bottom, 4 bytes (R, G, B, A) a pixel.
    const std::vector<uint8_t>& Pixels() const { return pixels_; }
    // Changes on every new picture; unique across all RawImages of the process.
    uint64_t Version() const { return version_; }

    // Takes width * height * 4 bytes; refuses a size that does not match.
    ErrorOr<void> SetPixels(int width, int height, std::vector<uint8_t> rgba);
    // Decodes JPEG or PNG bytes (nothing else). On failure, or for a picture
    // wider or taller than 8192 pixels, the old picture stays.
    ErrorOr<void> LoadImage(std::span<const uint8_t> encoded);
    void Clear();

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
    uint64_t version_ = 0;
};

} // namespace skv
