// RLIMIT_NOFILE.
#include "world/open_files.h"

#include <sys/resource.h>

namespace skv::world {

// Reads the soft limit, or 1024 if that fails and 1 << 20 if unlimited; raising it first tries the
// hard limit.
size_t OpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    return limit.rlim_cur == RLIM_INFINITY ? static_cast<size_t>(1) << 20
                                           : static_cast<size_t>(limit.rlim_cur);
}

size_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Read again, so a refused raise reports the old limit.
    return OpenFileLimit();
}

} // namespace skv::world
