// POSIX implementation of the atomic file store.
#include "engine/storage/atomic_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skv::storage {

namespace {

// Replaces, reads and deletes whole files through POSIX calls, and turns errno values into Error
// messages that carry the path. A write runs in a fixed order: temporary file, all bytes, fsync,
// close, rename, then a sync of the folder and a sweep of old leftovers. The rename is the last
// step that can make the write fail, so an earlier failure leaves the target untouched. Reads and
// deletes treat a missing file as a normal result.
Error ErrnoError(std::string_view what, const std::filesystem::path& path, int err) {
    return Error::From(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    // Closes now and reports the result (a deferred write error shows here).
    int Close() {
        const int rc = ::close(fd_);
        // Marks the descriptor as gone even when close failed, so the destructor does not close it
        // a second time.
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// Loops because write may accept only part of the data: of 10 bytes it may take 6, after which p
// moves on by 6 and left is 4. Empty input succeeds without a call.
bool WriteAll(int fd, std::string_view bytes, int& err) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

ErrorOr<void> WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return Error::From("cannot create folder " + dir.string() + ": " + ec.message());

    // The temporary name extends the full target path, so both lie in one folder and the rename
    // need not cross file systems. mkostemp overwrites the six X characters in place.
    std::string tmp = path.string() + ".tmp-XXXXXX";
    const int raw = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (raw < 0) return ErrnoError("cannot create a temporary file for", path, errno);
    Fd fd(raw);
    // Callers pass errno as an argument, so it is copied before unlink can change it.
    auto fail = [&](std::string_view what, int err) -> ErrorOr<void> {
        ::unlink(tmp.c_str());
        return ErrnoError(what, path, err);
    };
    int err = 0;
    if (!WriteAll(fd.Get(), bytes, err)) return fail("cannot write", err);
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on incomplete content.
    if (::fsync(fd.Get()) != 0) return fail("cannot flush", errno);
    if (fd.Close() != 0) return fail("cannot close", errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("cannot replace", errno);

    // Make the rename itself durable; a failure here leaves a valid file.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    RemoveStaleTemporaries(path);
    return {};
}

void RemoveStaleTemporaries(const std::filesystem::path& path, std::chrono::seconds minAge) {
    const std::string prefix = path.filename().string() + ".tmp-";
    const auto now = std::filesystem::file_time_type::clock::now();
    std::error_code ec;
    std::filesystem::directory_iterator it(path.has_parent_path() ? path.parent_path() : ".", ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // mkostemp's suffix is six characters.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::error_code timeEc;
        const auto written = std::filesystem::last_write_time(it->path(), timeEc);
        // A file whose time cannot be read is kept. With the default minAge, one written 59
        // seconds ago stays and one written 61 seconds ago goes.
        if (timeEc || now - written < minAge) continue; // may be another writer's
        std::filesystem::remove(it->path(), timeEc);
    }
}

ErrorOr<std::optional<std::string>> ReadWholeFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes) {
    const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>{};
        return ErrnoError("cannot open", path, errno);
    }
    Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return ErrnoError("cannot inspect", path, errno);
    if (!S_ISREG(st.st_mode)) return Error::From(path.string() + " is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return Error::From(path.string() + " is too large");
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrnoError("cannot read", path, errno);
        }
        if (n == 0) break; // shrank while reading
        got += static_cast<std::size_t>(n);
    }
    // When the file shrank, got is below the size first allocated, so the unused zero bytes at the
    // end are cut off.
    bytes.resize(got);
    return std::optional<std::string>(std::move(bytes));
}

ErrorOr<bool> RemoveFileIfPresent(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return ErrnoError("cannot delete", path, errno);
}

std::filesystem::path DefaultDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "skelvora";
    const char* home = std::getenv("HOME");
    std::filesystem::path base = home && home[0] ? home : ".";
    return base / ".local" / "share" / "skelvora";
}

} // namespace skv::storage
