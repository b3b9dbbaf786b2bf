// The process's open-file limit: every connection is one file descriptor, so
// the connection limits must fit under it.
#pragma once

#include <cstddef>

namespace skv::world {

// Raises the soft limit to the hard one; returns the limit now in force.
size_t RaiseOpenFileLimit();

// The soft limit in force.
size_t OpenFileLimit();

} // namespace skv::world
