// The device files on the atomic file store, with the device-file layout.
#include "model/gamer_info.h"

#include "engine/base/log.h"
#include "engine/storage/atomic_file.h"
#include "model/device_file_codec.h"

namespace skv {

GamerInfo::GamerInfo(std::filesystem::path dataDir, std::shared_ptr<storage::KeyStore> keys)
    : dataDir_(std::move(dataDir)), keys_(std::move(keys)) {
    // Uses the member dataDir_ because the parameter has been moved from. Without a store from the
    // caller, the key is kept in device.key in the same directory as the data files.
    if (!keys_) keys_ = std::make_shared<storage::FileKeyStore>(dataDir_ / "device.key");
}

// Gets the key from the store once and then serves it from key_. The returned pointer refers to
// key_ itself and is used after the lock is released, so key_ must not be replaced once set. A
// failure is not remembered, so the next call asks the store again.
const storage::SecretKey* GamerInfo::Key(CreateKey create) {
    // Held across the store call too, so two threads saving at once on this object cannot both
    // create a key.
    std::lock_guard guard(keyLock_);
    if (key_) return &*key_;
    if (create == CreateKey::Yes) {
        auto key = keys_->LoadOrCreateKey();
        if (key.IsError()) {
            SKV_LOG_ERROR("no key for the stored secrets ({}): {}", keys_->Name(),
                          key.GetError().Message);
            return nullptr;
        }
        key_ = key.Value();
        return &*key_;
    }
    // Reads never create a key: without one the secrets simply do not open.
    auto key = keys_->LoadKey();
    if (key.IsError()) {
        SKV_LOG_ERROR("no key for the stored secrets ({}): {}", keys_->Name(),
                      key.GetError().Message);
        return nullptr;
    }
    // Having no key yet is not logged as an error. Decode then fails at the first secret that has
    // a value, while a profile whose secrets are all absent still loads.
    if (!key->has_value()) return nullptr;
    key_ = **key;
    return &*key_;
}

// Builds all the bytes in memory before touching the file, so a missing key or a failed encoding
// leaves the previous file as it was. The reason for a failure goes to the log and, if why is not
// null, to the caller.
template <typename T>
bool GamerInfo::Save(std::string_view file, const std::optional<T>& value, bool needsKey,
                     std::string* why) {
    auto fail = [&](const std::string& reason) {
        SKV_LOG_ERROR("{} not saved: {}", file, reason);
        if (why) *why = reason;
        return false;
    };
    const storage::SecretKey* key = needsKey ? Key(CreateKey::Yes) : nullptr;
    if (needsKey && !key) return fail("the secrets cannot be encrypted");
    auto bytes = devfile::Encode<T>(value, key);
    if (bytes.IsError()) return fail(bytes.GetError().Message);
    auto written = storage::WriteFileAtomically(dataDir_ / file, bytes.Value());
    if (written.IsError()) return fail(written.GetError().Message);
    return true;
}

// An empty result can mean a missing or empty file, a read or decode error, or a file saved
// without a record. The caller cannot tell these apart; only the errors are logged.
template <typename T>
std::optional<T> GamerInfo::Read(std::string_view file, bool needsKey, std::string_view logPrefix) {
    auto bytes = storage::ReadWholeFile(dataDir_ / file);
    if (bytes.IsError()) {
        SKV_LOG_ERROR("{} not read: {}", file, bytes.GetError().Message);
        return std::nullopt;
    }
    if (!bytes->has_value() || (*bytes)->empty()) return std::nullopt;
    // Looked up only once there are bytes to decode, so a missing file does not touch the key
    // store.
    const storage::SecretKey* key = needsKey ? Key(CreateKey::No) : nullptr;
    auto decoded = devfile::Decode<T>(**bytes, key);
    if (decoded.IsError()) {
        // The profile's line keeps the prefix the support tooling looks for.
        if (!logPrefix.empty())
            SKV_LOG_DEBUG("{}{}", logPrefix, decoded.GetError().Message);
        else
            SKV_LOG_DEBUG("{}: {}", file, decoded.GetError().Message);
        return std::nullopt;
    }
    return std::move(decoded.Value());
}

void GamerInfo::Remove(std::string_view file, bool logDeleted) {
    auto removed = storage::RemoveFileIfPresent(dataDir_ / file);
    if (removed.IsError()) {
        SKV_LOG_ERROR("{}", removed.GetError().Message);
        return;
    }
    if (removed.Value() && logDeleted) SKV_LOG_DEBUG("file deleted");
}

bool GamerInfo::SaveRegisteredUser(const SkelvoraGamerProfile& profile, std::string* why) {
    // The type is given explicitly because T cannot be deduced from a plain profile for an
    // optional parameter. The profile is the only record saved with a key, so a secret that has a
    // value in one of the others would fail to encode.
    return Save<SkelvoraGamerProfile>(kProfileFile, profile, true, why);
}

std::optional<SkelvoraGamerProfile> GamerInfo::GetRegsiteredUser() {
    auto profile = Read<SkelvoraGamerProfile>(kProfileFile, true, "Exceptopn: ");
    // Changes only on a successful read, so lastProfile_ keeps the earlier profile after a failed
    // read or after RemoveGamerProfile.
    if (profile) lastProfile_ = profile;
    return profile;
}

void GamerInfo::RemoveGamerProfile() { Remove(kProfileFile, true); }

// An empty group does not delete the file but replaces it with a bare header. GetGamerGroup then
// returns nothing, just as it does after RemoveGamerGroup.
bool GamerInfo::SaveGamerGroup(const std::optional<SkelvoraGroup>& group) {
    return Save<SkelvoraGroup>(kGroupFile, group, false);
}
std::optional<SkelvoraGroup> GamerInfo::GetGamerGroup() {
    return Read<SkelvoraGroup>(kGroupFile, false, "");
}
void GamerInfo::RemoveGamerGroup() { Remove(kGroupFile, true); }

bool GamerInfo::SaveLoginLog(const LoginLog& log) {
    return Save<LoginLog>(kLoginLogFile, log, false);
}
std::optional<LoginLog> GamerInfo::GetLoginLog() {
    return Read<LoginLog>(kLoginLogFile, false, "");
}
void GamerInfo::RemoveLogin() { Remove(kLoginLogFile, false); }

bool GamerInfo::SaveProgressTime(const GamerProgressTimeAndSound& progress) {
    return Save<GamerProgressTimeAndSound>(kProgressFile, progress, false);
}
std::optional<GamerProgressTimeAndSound> GamerInfo::GetProgressTime() {
    return Read<GamerProgressTimeAndSound>(kProgressFile, false, "");
}

bool GamerInfo::SaveTutorialVideoVew(const TutorialVideo& flag) {
    return Save<TutorialVideo>(kTutorialFile, flag, false);
}
std::optional<TutorialVideo> GamerInfo::GetTutorialVideoVew() {
    return Read<TutorialVideo>(kTutorialFile, false, "");
}

bool GamerInfo::SaveBonusReward(const BonusRewards& calendar) {
    return Save<BonusRewards>(kBonusFile, calendar, false);
}
std::optional<BonusRewards> GamerInfo::GetBonusReward() {
    return Read<BonusRewards>(kBonusFile, false, "");
}
void GamerInfo::RemoveBonusFile() { Remove(kBonusFile, false); }

// No file gives an empty optional, while a file with a count of zero gives an empty list.
std::optional<std::vector<OutgoingMessage>> GamerInfo::GetGamerOutgoingMessages() {
    return Read<std::vector<OutgoingMessage>>(kOutgoingMessagesFile, false, "");
}
void GamerInfo::RemoveIncomingMessages() { Remove(kIncomingMessagesFile, false); }
void GamerInfo::RemoveOutgoingMessages() { Remove(kOutgoingMessagesFile, false); }

// Progress and tutorial files are kept. A removal that fails is logged and the next ones still
// run, so some files may remain afterwards.
void GamerInfo::RemoveFilesForLoginSignup() {
    RemoveGamerGroup();
    RemoveGamerProfile();
    RemoveIncomingMessages();
    RemoveOutgoingMessages();
    RemoveBonusFile();
    RemoveLogin();
}

// Differs from the login and signup set in one point: the login log stays.
void GamerInfo::RemoveFilesForRestart() {
    RemoveGamerGroup();
    RemoveGamerProfile();
    RemoveIncomingMessages();
    RemoveOutgoingMessages();
    RemoveBonusFile();
}

// Leaves the bonus and login files in place, as well as progress and tutorial.
void GamerInfo::DeleteUserFiles() {
    RemoveGamerProfile();
    RemoveIncomingMessages();
    RemoveOutgoingMessages();
    RemoveGamerGroup();
    // Reached even when a removal failed, since Remove reports errors only to the log.
    SKV_LOG_DEBUG("done11");
}

} // namespace skv
