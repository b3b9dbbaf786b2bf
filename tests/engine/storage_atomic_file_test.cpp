// The atomic file store: whole-file reads and replaces, missing files, and a
// write that fails halfway leaving the previous file in place.
#include "engine/storage/atomic_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace skv::storage {
namespace {

// Runs the file store against a real folder, made afresh for each fixture test and removed after
// it. Tests write with WriteFileAtomically, read back with ReadWholeFile and use Entries to see
// whether temporaries remain. A read has two layers: an error, or an optional that is empty when
// no file is there. The failing write happens in a child process, so that its file-size limit does
// not bind the rest of the run.
class StorageAtomicFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "skv-store-XXXXXX").string();
        // mkdtemp overwrites the X's in the string's own buffer, hence the writable copy;
        // afterwards tmpl holds the real folder name.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before a test compares
        // them.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir_;
};

TEST_F(StorageAtomicFileTest, WritesReplacesAndReadsWholeFiles) {
    const auto path = dir_ / "a.bin";
    // The length is spelled out because the text holds a zero byte: 5 + 1 + 5 = 11. Without it the
    // string would end at "first".
    ASSERT_FALSE(WriteFileAtomically(path, std::string("first\0bytes", 11)).IsError());
    auto read = ReadWholeFile(path);
    ASSERT_FALSE(read.IsError());
    ASSERT_TRUE(read->has_value());
    // The first star opens the result, the second the optional inside it.
    EXPECT_EQ(**read, std::string("first\0bytes", 11));

    ASSERT_FALSE(WriteFileAtomically(path, "second").IsError());
    EXPECT_EQ(**ReadWholeFile(path), "second");
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.bin"}); // no temporary left behind

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission bits; 0600 lets the owner read and write and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StorageAtomicFileTest, CreatesTheFolderOnWriteButNeverOnRead) {
    const auto nested = dir_ / "x" / "y" / "f.bin";
    // A missing file is a successful read with an empty optional, and looking for it must not
    // create the folders on the way.
    auto missing = ReadWholeFile(nested);
    ASSERT_FALSE(missing.IsError());
    EXPECT_FALSE(missing->has_value());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
    ASSERT_FALSE(WriteFileAtomically(nested, "").IsError());
    // An empty file differs from a missing one: the optional is set and holds an empty string.
    auto empty = ReadWholeFile(nested);
    ASSERT_TRUE(empty->has_value());
    EXPECT_TRUE((*empty)->empty());
}

TEST_F(StorageAtomicFileTest, RemoveReportsWhetherAFileWasThere) {
    const auto path = dir_ / "gone.bin";
    ASSERT_FALSE(WriteFileAtomically(path, "x").IsError());
    EXPECT_TRUE(RemoveFileIfPresent(path).Value());
    EXPECT_FALSE(RemoveFileIfPresent(path).Value());
    // A missing parent folder also counts as "not there" and not as an error.
    EXPECT_FALSE(RemoveFileIfPresent(dir_ / "no" / "such").Value());
}

TEST_F(StorageAtomicFileTest, ReadsRefuseFoldersAndOversizedFiles) {
    EXPECT_TRUE(ReadWholeFile(dir_).IsError());
    ASSERT_FALSE(WriteFileAtomically(dir_ / "big", std::string(100, 'b')).IsError());
    // The size limit is inclusive: 100 bytes are refused at 99 and accepted at 100.
    EXPECT_TRUE(ReadWholeFile(dir_ / "big", 99).IsError());
    EXPECT_FALSE(ReadWholeFile(dir_ / "big", 100).IsError());
}

TEST_F(StorageAtomicFileTest, AFailedWriteKeepsThePreviousFile) {
    const auto path = dir_ / "profile.bin";
    const std::string previous(1000, 'p');
    ASSERT_FALSE(WriteFileAtomically(path, previous).IsError());

    // A file-size limit makes write() fail halfway, as a full disk would.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Crossing the limit raises SIGXFSZ, which kills the process by default. Once it is
        // ignored, write() returns an error that the store can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // Both the soft and the hard limit are 4096 bytes, far below the 1,048,576 bytes written
        // next.
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto result = WriteFileAtomically(path, std::string(1 << 20, 'n'));
        // _Exit skips the exit handlers and static destructors the child inherited from the test
        // process; the exit code alone carries the outcome to the parent.
        std::_Exit(result.IsError() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the oversized write should have failed";
    EXPECT_EQ(**ReadWholeFile(path), previous);
    // The failed write must also have removed its own temporary.
    EXPECT_EQ(Entries(), std::vector<std::string>{"profile.bin"});
}

TEST_F(StorageAtomicFileTest, LeftoverTemporariesAreClearedOnceStale) {
    const auto path = dir_ / "profile.bin";
    const auto stale = dir_ / "profile.bin.tmp-abc123";
    const auto fresh = dir_ / "profile.bin.tmp-def456";
    const auto unrelated = dir_ / "other.bin.tmp-abc123";
    for (const auto& p : {stale, fresh, unrelated})
        ASSERT_FALSE(WriteFileAtomically(p, "half").IsError());
    // One hour back is old enough to count as stale, while a file written just now is not.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(stale, old);
    std::filesystem::last_write_time(unrelated, old);
    // Writing profile.bin triggers the clearing. It takes temporaries that start with this file's
    // name and are old; a fresh one could belong to a write still under way.
    ASSERT_FALSE(WriteFileAtomically(path, "whole").IsError());
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(unrelated));
}

TEST(StorageDataDirTest, FollowsXdgDataHome) {
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    // Copied because the setenv calls below may invalidate the pointer getenv returned.
    const std::string saved = savedXdg ? savedXdg : "";
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(DefaultDataDir(), std::filesystem::path("/srv/data/skelvora"));
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is ignored, which leaves the default below HOME, or below the
    // current folder if HOME is unset.
    EXPECT_EQ(DefaultDataDir(), std::filesystem::path(home ? home : ".") / ".local/share/skelvora");
    if (savedXdg)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace skv::storage
