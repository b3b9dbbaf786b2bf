// Private file writing with POSIX calls so the mode is right from the first byte.
#include "world/secure_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace skv::world {

// Writes a temporary file beside the target and renames it over the target at the end, so a reader
// finds either the old content or the complete new one.
ErrorOr<void> WritePrivateFile(const std::filesystem::path& path, std::string_view content) {
    std::random_device random;
    const auto temp = path.string() + ".tmp" + std::to_string(random());
    // O_EXCL makes the call fail if the name already exists, so an existing file or link is never
    // opened and written through.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Error::From("cannot create " + temp + ": " + std::strerror(errno));
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close and unlink may change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return Error::From("cannot write " + temp + ": " + why);
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        written += static_cast<size_t>(n);
    }
    // umask may have narrowed the mode already; make sure it is exactly 0600.
    ::fchmod(fd, 0600);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        return Error::From("cannot flush " + temp);
    }
    // Comes after the fsync, so the target's name never points to data that has not been flushed.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return Error::From("cannot replace " + path.string() + ": " + why);
    }
    return {};
}

ErrorOr<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error::From("cannot read " + path.string());
    std::ostringstream content;
    // An empty file sets the fail bit on content only, so it is returned as an empty string, not
    // as an error.
    content << in.rdbuf();
    if (in.bad()) return Error::From("cannot read " + path.string());
    return content.str();
}

ErrorOr<void> MakePrivateDir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return Error::From("cannot create " + dir.string() + ": " + ec.message());
    // An existing directory is no error above, so its mode is narrowed here too. Only the last
    // directory is restricted; parents created on the way keep their default mode.
    if (::chmod(dir.c_str(), 0700) != 0) {
        return Error::From("cannot restrict " + dir.string() + ": " + std::strerror(errno));
    }
    return {};
}

} // namespace skv::world
