// Reading MS-NRBF streams (the .NET binary serialization format) from the
// game server and squad mates. Hardened for hostile input: every length is
// checked against the bytes left, nesting is bounded, references must
// resolve; a bad stream gives an error, never a crash or a huge allocation.
#pragma once

#include "engine/base/error.h"
#include "engine/nrbf/graph.h"

#include <cstdint>
#include <span>
#include <vector>

namespace skv::nrbf {

// The whole stream, from its header to its message end, as an object graph.
// Supports the record kinds of serialized objects (not remoting calls).
ErrorOr<Graph> Read(std::span<const uint8_t> bytes);

// A single-dimensional array of 32-bit floats as the root object.
ErrorOr<std::vector<float>> ReadFloatArray(std::span<const uint8_t> bytes);

} // namespace skv::nrbf
