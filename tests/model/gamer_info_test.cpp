// The device files: round trips of every file, the reading rules (missing,
// empty, truncated, foreign, undecryptable), the clean-up sets and a save
// interrupted halfway.
#include "model/gamer_info.h"

#include "engine/base/log.h"
#include "engine/storage/atomic_file.h"
#include "model/device_file_codec.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace skv {
namespace {

// Runs GamerInfo against real files in a temporary folder: a test saves, damages, swaps or removes
// a file and checks what the next read returns. FullProfile supplies awkward values, while the
// fixture's Bytes and Write go round GamerInfo to inspect or plant raw contents. A failed read
// returns just an empty optional, so the captured log is what tells one cause from another. The
// last two tests fork a child that saves into the same folder, and the parent checks what is left.
SkelvoraGamerProfile FullProfile(int items) {
    SkelvoraGamerProfile p;
    p.GamerProfileId = 42;
    p.GamerName = "ghosty";
    p.Password = "my secret pass";
    p.Email = "";
    p.Score = -5;
    p.NSPassword = "backend-credential-xyz";
    p.LevelX = "Level7";
    p.RankDate = DateTime::Make(2023, 4, 5, 6, 7, 8, 9, DateTimeKind::Utc);
    // Absent, unlike Email, which is present but empty; the round trip must keep the two apart.
    p.GameServerIP = std::nullopt;
    // The count sets the file size: small for tests of content, hundreds where a save has to be
    // large or slow.
    for (int i = 0; i < items; ++i) {
        Bait bait;
        bait.BaitId = -i;
        bait.BaitName = "bait_ghosty_" + std::to_string(-i);
        bait.Lat = 42.363f + static_cast<float>(i);
        bait.Range = 250 * (i % 3 + 1);
        bait.TrapSetDate = DateTime::Make(2000, 1, 1);
        bait.BatteryCharger = 0.1 * i;
        bait.Active = i % 2 == 0;
        // Odd baits get an empty id and even ones none, so both forms occur within one list.
        bait.CapturedGhostId = i % 2 ? OptString("") : std::nullopt;
        bait.BaitStatus = "Unknown" + std::to_string(i);
        p.Baits.push_back(bait);
        Booster booster;
        booster.BoosterId = i;
        // Neighbours differ by one tick, a ten-thousandth of a millisecond, so storing these dates
        // in milliseconds would make them equal.
        booster.BoosterSetDate = DateTime{DateTime::Make(2024, 1, 1).Ticks + i, DateTimeKind::Utc};
        p.Boosters.push_back(booster);
        Bottle bottle;
        bottle.BottleName = "bottle_" + std::to_string(i);
        p.Bottles.push_back(bottle);
        Battle battle;
        battle.BattleDate = DateTime::Make(2022, 2, 2, 2, 2, 2, i % 1000, DateTimeKind::Utc);
        battle.Lat = 1.0 / (i + 1);
        p.Battles.push_back(battle);
    }
    p.Chargers.push_back(Charger{1, 2.5, 3.5, 42, "c"});
    p.Tasers.push_back(Taser{1, std::nullopt, "g", 42, ""});
    IncomingMessage in;
    in.InMsgId = 3;
    // Far below the smallest float: a double narrowed on its way to the file would read back as 0.
    in.TimeElapsed = 1e-300;
    p.IncomingMessages.push_back(in);
    OutgoingMessage out;
    out.TimeElapsed = 3.25f;
    p.OutgoingMessages.push_back(out);
    return p;
}

// Gives each test its own folder and a GamerInfo on it. The key for secret fields lives in the
// same folder as device.key, so tests can delete or replace it like any other file.
class GamerInfoTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "skv-gamer-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so dir_ can only be taken from
        // tmpl afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        info_ = std::make_unique<GamerInfo>(dir_);
        // The captured log outlives a single test, and some tests expect it to be empty.
        log::ClearCaptured();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Missing, unreadable and empty files all give an empty string, so a check that something is
    // not in the file needs another that finds something.
    std::string Bytes(std::string_view file) {
        auto bytes = storage::ReadWholeFile(dir_ / file);
        return bytes.IsError() || !bytes->has_value() ? std::string() : **bytes;
    }
    // A failed ASSERT leaves only this helper; the calling test carries on, already marked as
    // failed.
    void Write(std::string_view file, std::string_view bytes) {
        ASSERT_FALSE(storage::WriteFileAtomically(dir_ / file, bytes).IsError());
    }
    bool LogMentions(std::string_view needle) {
        for (const auto& line : log::Captured())
            if (line.find(needle) != std::string::npos) return true;
        return false;
    }

    std::filesystem::path dir_;
    std::unique_ptr<GamerInfo> info_;
};

TEST_F(GamerInfoTest, ProfileRoundTripsEveryField) {
    const auto profile = FullProfile(5);
    ASSERT_TRUE(info_->SaveRegisteredUser(profile));
    auto back = info_->GetRegsiteredUser();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, profile);
    EXPECT_FALSE(back->GameServerIP.has_value());
    EXPECT_EQ(back->Email, "");
    // Bait 1 was given an empty id and bait 0 none.
    EXPECT_EQ(back->Baits[1].CapturedGhostId, "");
    EXPECT_FALSE(back->Baits[0].CapturedGhostId.has_value());
    EXPECT_EQ(back->RankDate.Kind, DateTimeKind::Utc);
    EXPECT_EQ(back->Baits[0].TrapSetDate.Kind, DateTimeKind::Unspecified);
    ASSERT_TRUE(info_->LastProfileRead().has_value());
    EXPECT_EQ(*info_->LastProfileRead(), profile);

    // A new GamerInfo on the same folder reads it with the stored key.
    GamerInfo fresh(dir_);
    EXPECT_EQ(fresh.GetRegsiteredUser(), profile);
}

TEST_F(GamerInfoTest, SecretsAreNotStoredInTheClear) {
    auto profile = FullProfile(1);
    ASSERT_TRUE(info_->SaveRegisteredUser(profile));
    const std::string bytes = Bytes(GamerInfo::kProfileFile);
    EXPECT_EQ(bytes.find("my secret pass"), std::string::npos);
    EXPECT_EQ(bytes.find("backend-credential-xyz"), std::string::npos);
    // This also proves that the file was really read: an empty string would pass the two checks
    // above.
    EXPECT_NE(bytes.find("ghosty"), std::string::npos); // other fields stay plain

    // Absent and empty secrets survive too.
    profile.Password = "";
    profile.NSPassword = std::nullopt;
    ASSERT_TRUE(info_->SaveRegisteredUser(profile));
    auto back = info_->GetRegsiteredUser();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Password, "");
    EXPECT_FALSE(back->NSPassword.has_value());
}

TEST_F(GamerInfoTest, AProfileWhoseSecretsDoNotDecryptReadsAsNone) {
    ASSERT_TRUE(info_->SaveRegisteredUser(FullProfile(1)));
    // Another key: the sealed values do not open.
    std::filesystem::remove(dir_ / "device.key");
    ASSERT_FALSE(storage::FileKeyStore(dir_ / "device.key").LoadOrCreateKey().IsError());
    // A new object, so nothing that info_ may hold from the save can help to open the file.
    GamerInfo otherKey(dir_);
    EXPECT_FALSE(otherKey.GetRegsiteredUser().has_value());
    // Log texts are matched letter for letter throughout these tests, so rewording a message in
    // GamerInfo breaks them.
    EXPECT_TRUE(LogMentions("Exceptopn: secret cannot be decrypted"));
    EXPECT_FALSE(otherKey.LastProfileRead().has_value());

    // No key at all: the read fails the same way and makes no key.
    std::filesystem::remove(dir_ / "device.key");
    log::ClearCaptured();
    GamerInfo noKey(dir_);
    EXPECT_FALSE(noKey.GetRegsiteredUser().has_value());
    EXPECT_TRUE(LogMentions("Exceptopn: no key for the secret fields"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "device.key"));
    // The failure messages must not carry the secrets themselves. The log was cleared just before,
    // so this covers the read without a key.
    for (const auto& line : log::Captured()) {
        EXPECT_EQ(line.find("my secret pass"), std::string::npos);
        EXPECT_EQ(line.find("backend-credential"), std::string::npos);
    }
}

TEST_F(GamerInfoTest, MissingAndEmptyFilesReadAsNoneSilentlyAndCreateNothing) {
    GamerInfo nowhere(dir_ / "not" / "there");
    EXPECT_FALSE(nowhere.GetRegsiteredUser());
    EXPECT_FALSE(nowhere.GetGamerGroup());
    EXPECT_FALSE(nowhere.GetLoginLog());
    EXPECT_FALSE(nowhere.GetBonusReward());
    EXPECT_FALSE(nowhere.GetGamerOutgoingMessages());
    // Two folder levels are missing. Looking for the upper one is enough, since the lower cannot
    // exist without it.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "not"));

    // An empty file counts as missing, not as damaged. The log is not cleared in between, so the
    // check below covers the reads from the missing folder too.
    Write(GamerInfo::kProfileFile, "");
    EXPECT_FALSE(info_->GetRegsiteredUser());
    EXPECT_TRUE(log::Captured().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "device.key"));
}

TEST_F(GamerInfoTest, TruncatedOrDamagedProfilesLogAndReadAsNone) {
    ASSERT_TRUE(info_->SaveRegisteredUser(FullProfile(3)));
    const std::string good = Bytes(GamerInfo::kProfileFile);
    // Starts at 1 because a file of zero bytes is the silent case, whereas every cut here has to
    // be logged. Steps of 13 bytes make the cuts fall at varied places without trying each length.
    for (std::size_t cut = 1; cut < good.size(); cut += 13) {
        log::ClearCaptured();
        Write(GamerInfo::kProfileFile, good.substr(0, cut));
        EXPECT_FALSE(info_->GetRegsiteredUser()) << cut;
        EXPECT_TRUE(LogMentions("Exceptopn: ")) << cut;
    }
    // One byte too many is refused as well, so a reader must consume the file exactly.
    Write(GamerInfo::kProfileFile, good + "x");
    EXPECT_FALSE(info_->GetRegsiteredUser());
    std::string otherVersion = good;
    // Changing this single byte brings the incompatible-build message, so the format version is
    // stored here. The new value must differ from the version currently written.
    otherVersion[4] = 9;
    Write(GamerInfo::kProfileFile, otherVersion);
    log::ClearCaptured();
    EXPECT_FALSE(info_->GetRegsiteredUser());
    EXPECT_TRUE(LogMentions("Exceptopn: written by an incompatible build"));
}

TEST_F(GamerInfoTest, FileSystemErrorsAreLoggedNotFatal) {
    // A folder where the file should be: neither read nor save can succeed.
    std::filesystem::create_directory(dir_ / GamerInfo::kProfileFile);
    EXPECT_FALSE(info_->GetRegsiteredUser());
    EXPECT_TRUE(LogMentions("gamer_profile.bin not read"));
    EXPECT_FALSE(info_->SaveRegisteredUser(FullProfile(1)));
    EXPECT_TRUE(LogMentions("gamer_profile.bin not saved"));
    // Removal must neither throw nor delete the folder, although the folder is empty.
    info_->RemoveGamerProfile();
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / GamerInfo::kProfileFile));
}

TEST_F(GamerInfoTest, AFileOfAnotherKindIsRejected) {
    ASSERT_TRUE(info_->SaveLoginLog(LoginLog{}));
    // The bytes are intact and only the name is wrong. The rejection therefore rests on the kind
    // recorded inside the file, not on where it lies.
    Write(GamerInfo::kProfileFile, Bytes(GamerInfo::kLoginLogFile));
    EXPECT_FALSE(info_->GetRegsiteredUser());
    EXPECT_TRUE(LogMentions("Exceptopn: holds a LoginLog, expected a SkelvoraGamerProfile"));
    Write(GamerInfo::kGroupFile, "not a device file at all");
    EXPECT_FALSE(info_->GetGamerGroup());
    EXPECT_TRUE(LogMentions("gamer_group.bin: not a device file"));
}

TEST_F(GamerInfoTest, SquadOfNoneReadsBackAsNone) {
    // Saving no squad still writes a file with content, and reading it gives none without a log
    // line, unlike a damaged file, which is also none but logged.
    ASSERT_TRUE(info_->SaveGamerGroup(std::nullopt));
    EXPECT_FALSE(Bytes(GamerInfo::kGroupFile).empty());
    EXPECT_FALSE(info_->GetGamerGroup());
    EXPECT_TRUE(log::Captured().empty());

    SkelvoraGroup group;
    group.GroupName = "night watch";
    group.GroupMembers.push_back(GroupMember{1, "a", "Level1", 9});
    group.GroupMembers.push_back(GroupMember{2, std::nullopt, "", 9});
    ASSERT_TRUE(info_->SaveGamerGroup(group));
    EXPECT_EQ(info_->GetGamerGroup(), group);
    info_->RemoveGamerGroup();
    EXPECT_TRUE(LogMentions("file deleted"));
    EXPECT_FALSE(info_->GetGamerGroup());
}

TEST_F(GamerInfoTest, SmallFilesRoundTrip) {
    // The last millisecond of a leap day with no kind, and the midnight right after it in UTC.
    const LoginLog login{DateTime::Make(2024, 2, 29, 23, 59, 59, 999),
                         DateTime::Make(2024, 3, 1, 0, 0, 0, 0, DateTimeKind::Utc)};
    ASSERT_TRUE(info_->SaveLoginLog(login));
    EXPECT_EQ(info_->GetLoginLog(), login);

    const GamerProgressTimeAndSound progress{123.456f, true};
    ASSERT_TRUE(info_->SaveProgressTime(progress));
    EXPECT_EQ(info_->GetProgressTime(), progress);

    ASSERT_TRUE(info_->SaveTutorialVideoVew(TutorialVideo{true}));
    EXPECT_EQ(info_->GetTutorialVideoVew(), TutorialVideo{true});

    BonusRewards bonus;
    bonus.DayCounter = 4;
    for (int day = 1; day <= 7; ++day)
        bonus.RewardCalender[day] = {DateTime::Make(2024, 5, day, 0, 0, 0, 0, DateTimeKind::Utc),
                                     day < 4, day * 10};
    ASSERT_TRUE(info_->SaveBonusReward(bonus));
    EXPECT_EQ(info_->GetBonusReward(), bonus);
    // None of these hold secrets, so no key is made for them.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "device.key"));
}

TEST_F(GamerInfoTest, LegacyOutgoingMessagesAreReadWhenPresent) {
    EXPECT_FALSE(info_->GetGamerOutgoingMessages());
    std::vector<OutgoingMessage> list(2);
    list[1].MessageType = "JoinGroupReq";
    // The file is made with the codec directly and planted under its name. The null argument is
    // accepted for this list.
    auto bytes = devfile::Encode<std::vector<OutgoingMessage>>(list, nullptr);
    ASSERT_FALSE(bytes.IsError());
    Write(GamerInfo::kOutgoingMessagesFile, *bytes);
    EXPECT_EQ(info_->GetGamerOutgoingMessages(), list);
}

TEST_F(GamerInfoTest, CleanUpSetsRemoveTheirFiles) {
    struct Case {
        const char* Name;
        void (GamerInfo::*CleanUp)();
        std::vector<std::string_view> Kept;
    };
    // The kept sets grow from case to case: progress and tutorial stay each time, a restart also
    // keeps the login log, and deleting user files keeps the bonus file on top of that.
    const Case cases[] = {
        {"login/sign-up",
         &GamerInfo::RemoveFilesForLoginSignup,
         {GamerInfo::kProgressFile, GamerInfo::kTutorialFile}},
        {"restart",
         &GamerInfo::RemoveFilesForRestart,
         {GamerInfo::kLoginLogFile, GamerInfo::kProgressFile, GamerInfo::kTutorialFile}},
        {"delete user files",
         &GamerInfo::DeleteUserFiles,
         {GamerInfo::kLoginLogFile, GamerInfo::kProgressFile, GamerInfo::kTutorialFile,
          GamerInfo::kBonusFile}},
    };
    // A file left out of this list is not checked by any case, so a new device file has to be
    // added here.
    const std::string_view all[] = {
        GamerInfo::kProfileFile,          GamerInfo::kGroupFile,           GamerInfo::kLoginLogFile,
        GamerInfo::kProgressFile,         GamerInfo::kTutorialFile,        GamerInfo::kBonusFile,
        GamerInfo::kIncomingMessagesFile, GamerInfo::kOutgoingMessagesFile};
    for (const auto& c : cases) {
        // Only existence matters, so one byte will do. The files are written again for each case
        // because the previous clean-up removed some.
        for (auto file : all) Write(file, "x");
        (info_.get()->*c.CleanUp)();
        for (auto file : all) {
            const bool kept = std::find(c.Kept.begin(), c.Kept.end(), file) != c.Kept.end();
            EXPECT_EQ(std::filesystem::exists(dir_ / file), kept) << c.Name << ": " << file;
        }
    }
    EXPECT_TRUE(LogMentions("done11"));
}

TEST_F(GamerInfoTest, AFailedSaveKeepsThePreviousProfile) {
    const auto previous = FullProfile(2);
    ASSERT_TRUE(info_->SaveRegisteredUser(previous));
    // The size limit applies to a whole process, so a child takes it on and the parent can still
    // write files in later tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file-size limit stands in for a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past 8192 bytes returns an error instead of killing the
        // child. A profile of 500 items, four records each, cannot fit.
        rlimit limit{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool saved = info_->SaveRegisteredUser(FullProfile(500));
        // Leaves at once, without TearDown, which would delete the folder the parent still needs.
        // Status 0 means the save reported failure, as it should.
        std::_Exit(saved ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to judge, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save should have reported failure";
    EXPECT_EQ(info_->GetRegsiteredUser(), previous);
}

TEST_F(GamerInfoTest, ASaveKilledMidWriteLeavesAWholeProfile) {
    // The two differ in length and score, so a file mixing parts of both would equal neither.
    const auto a = FullProfile(400);
    auto b = FullProfile(600);
    b.Score = 999;
    ASSERT_TRUE(info_->SaveRegisteredUser(a));
    // The child sends one byte after each save, which tells the parent that saving is under way
    // before it kills.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        GamerInfo writer(dir_);
        // Has no end of its own: the child runs until it is killed or the pipe fails. Alternating
        // the profiles makes each save change the contents.
        for (int i = 0;; ++i) {
            writer.SaveRegisteredUser(i % 2 ? a : b);
            const char tick = 1;
            if (::write(ready[1], &tick, 1) != 1) std::_Exit(0);
        }
    }
    ::close(ready[1]);
    // Let it finish a few saves, then kill it wherever it is.
    char ticks[5];
    std::size_t got = 0;
    // A read may return fewer than five bytes, so they are added up.
    while (got < sizeof ticks) {
        const ssize_t n = ::read(ready[0], ticks + got, sizeof ticks - got);
        // The parent has closed its own write end, so a child that died early shows up as 0 here
        // instead of blocking the read for good.
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    ::kill(child, SIGKILL);
    // Waiting for the child to be gone ensures that none of its writes can overlap the read below.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    auto read = info_->GetRegsiteredUser();
    ASSERT_TRUE(read.has_value());
    // Either profile is right, since the kill may land before or after the new file takes the old
    // one's place.
    EXPECT_TRUE(*read == a || *read == b);
}

} // namespace
} // namespace skv
