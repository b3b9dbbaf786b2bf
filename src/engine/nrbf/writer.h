// Writing the two MS-NRBF payloads this game sends: voice chunks (a float
// array) and, in the local world, the squad peer list.
#pragma once

#include "engine/nrbf/peer.h"

#include <cstdint>
#include <span>
#include <vector>

namespace skv::nrbf {

// A root single-dimensional array of 32-bit floats.
std::vector<uint8_t> WriteFloatArray(std::span<const float> samples);

// A root generic List of `SharedSkelvora.Peer` from library `SharedSkelvora`,
// version 1.0.0.0, laid out as the .NET serializer lays out a List.
std::vector<uint8_t> WritePeerList(std::span<const Peer> peers);

} // namespace skv::nrbf
