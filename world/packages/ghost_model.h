// A ghost's model package: a glTF binary (GLB) with one model named like the
// package (a skinned ghost body, vertex-coloured, on the bone chain
// "Joints"/"Root_M"/"Spine_M"/"Head_M"), one animation named like the plan,
// and its animation controller ("<package>_controller", one final state
// playing the plan) in the root's extras.
#pragma once

#include "engine/base/error.h"

#include <cstdint>
#include <string>

namespace skv::world {

struct GhostModelSpec {
    std::string Package;   // e.g. "wisp_bgr_mirror"
    std::string Plan;      // "BGR", "BGR_Mirror", "GRB", "GRB_Mirror", "RBG" or "RBG_Mirror"
    uint32_t Colour = 0;   // 0xRRGGBB of the body
    int Level = 1;         // shapes the hem a little
    double Seconds = 34.0; // the animation's length
};

// The GLB bytes. Fails on a plan it does not know.
ErrorOr<std::string> BuildGhostModel(const GhostModelSpec& spec);

} // namespace skv::world
