// GamerInfo: the device files of the player (profile, squad, login log,
// play-time progress, tutorial flag, bonus calendar, legacy message lists),
// one save / read / remove per file, and the id generators.
//
// Saves replace a file atomically. Reads yield none for a missing or empty
// file and for one that cannot be decoded (the decoder's message goes to the
// debug log); they never create files. No failure ends the program.
// The profile's Password and NSPassword are stored encrypted with the key
// store's key; a profile whose secrets do not decrypt reads as none.
// Not synchronised beyond the key cache: callers hold the controller's locks
// where needed.
#pragma once

#include "engine/nrbf/reader.h"
#include "engine/storage/key_store.h"
#include "model/file_records.h"
#include "model/id_generator.h"
#include "model/profile_records.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace skv {

class GamerInfo {
public:
    static constexpr std::string_view kProfileFile = "gamer_profile.bin";
    static constexpr std::string_view kGroupFile = "gamer_group.bin";
    static constexpr std::string_view kLoginLogFile = "loginLog.bin";
    static constexpr std::string_view kProgressFile = "gamer_progress.bin";
    static constexpr std::string_view kTutorialFile = "tutorial_video.bin";
    static constexpr std::string_view kBonusFile = "bonus.bin";
    static constexpr std::string_view kIncomingMessagesFile = "gamer_incoming_messages.bin";
    static constexpr std::string_view kOutgoingMessagesFile = "gamer_outgoing_messages.bin";

    // `keys` holds the key for the secret fields; null means the key file in
    // `dataDir`.
    explicit GamerInfo(std::filesystem::path dataDir,
                       std::shared_ptr<storage::KeyStore> keys = nullptr);

    const std::filesystem::path& DataDir() const { return dataDir_; }

    // Each save returns whether the file was written; failures are logged.
    // `why`, when given, receives the reason of a failure (a full disk, ...).
    bool SaveRegisteredUser(const SkelvoraGamerProfile& profile, std::string* why = nullptr);
    std::optional<SkelvoraGamerProfile> GetRegsiteredUser();
    void RemoveGamerProfile();
    // The profile of the last successful GetRegsiteredUser.
    const std::optional<SkelvoraGamerProfile>& LastProfileRead() const { return lastProfile_; }

    bool SaveGamerGroup(const std::optional<SkelvoraGroup>& group);
    std::optional<SkelvoraGroup> GetGamerGroup();
    void RemoveGamerGroup();

    bool SaveLoginLog(const LoginLog& log);
    std::optional<LoginLog> GetLoginLog();
    void RemoveLogin();

    bool SaveProgressTime(const GamerProgressTimeAndSound& progress);
    std::optional<GamerProgressTimeAndSound> GetProgressTime();

    bool SaveTutorialVideoVew(const TutorialVideo& flag);
    std::optional<TutorialVideo> GetTutorialVideoVew();

    bool SaveBonusReward(const BonusRewards& calendar);
    std::optional<BonusRewards> GetBonusReward();
    void RemoveBonusFile();

    std::optional<std::vector<OutgoingMessage>> GetGamerOutgoingMessages();
    void RemoveIncomingMessages();
    void RemoveOutgoingMessages();

    // The clean-up sets: the welcome screen's login/sign-up reset (everything
    // including the login log), RestartApp (the login log stays), and
    // DeleteAllUserFiles.DeleteUserFiles (profile, messages, squad; logs "done11").
    void RemoveFilesForLoginSignup();
    void RemoveFilesForRestart();
    void DeleteUserFiles();

    std::int32_t GenerateNewRandomIdInt() { return ids_.GenerateNewRandomIdInt(); }
    std::string GenerateNewRandomId() { return ids_.GenerateNewRandomId(); }
    IdGenerator& Ids() { return ids_; }

    // Payloads in the binary object format of the game server and squad mates:
    // an object graph (the peer list), or an array of 32-bit floats (voice).
    // A bad stream is an error value, never a crash.
    static ErrorOr<nrbf::Graph> ByteArrayToObject(std::span<const std::uint8_t> bytes) {
        return nrbf::Read(bytes);
    }
    static ErrorOr<std::vector<float>> ByteArrayToFloat(std::span<const std::uint8_t> bytes) {
        return nrbf::ReadFloatArray(bytes);
    }

private:
    template <typename T>
    bool Save(std::string_view file, const std::optional<T>& value, bool needsKey,
              std::string* why = nullptr);
    template <typename T>
    std::optional<T> Read(std::string_view file, bool needsKey, std::string_view logPrefix);
    void Remove(std::string_view file, bool logDeleted);
    enum class CreateKey { Yes, No };
    const storage::SecretKey* Key(CreateKey create);

    std::filesystem::path dataDir_;
    std::shared_ptr<storage::KeyStore> keys_;
    std::mutex keyLock_; // saves under different controller locks may race here
    std::optional<storage::SecretKey> key_;
    std::optional<SkelvoraGamerProfile> lastProfile_;
    IdGenerator ids_;
};

} // namespace skv
