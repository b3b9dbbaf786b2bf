// System services: xdg-open and the recorded stand-in.
#include "engine/platform/system_services.h"

#include "engine/base/log.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <thread>

// POSIX leaves this declaration to the program; SpawnXdgOpen passes it on so that the child
// inherits this process's environment.
extern char** environ;

namespace skv {

// The 36 characters are 32 digits and 4 dashes, the dashes at 8, 13, 18 and 23 (8 digits, then
// three groups of 4, each after a dash). Upper and lower case digits both pass. The cast matters
// because isxdigit is undefined for negative char values.
bool IsPushAppId(const std::string& id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    }
    return true;
}

bool IsOpenableUrl(const std::string& url) {
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
    // The bytes are read as unsigned, otherwise UTF-8 bytes from 0x80 up could be negative and
    // fail the comparison with 0x20.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

bool RecordedSystemServices::OpenUrl(const std::string& url) {
    if (!IsOpenableUrl(url)) {
        SKV_LOG_WARN("not opening \"{}\": not an http(s) URL", url);
        return false;
    }
    SKV_LOG_INFO("open URL {}", url);
    OpenedUrls.push_back(url);
    return true;
}

bool RecordedSystemServices::ShareFile(const std::filesystem::path& file) {
    SKV_LOG_INFO("share sheet: the file {}", file.string());
    SharedFiles.push_back(file);
    return true;
}

bool RecordedSystemServices::ShareText(const std::string& text) {
    SKV_LOG_INFO("share sheet: the text {}", text);
    SharedTexts.push_back(text);
    return true;
}

void RecordedSystemServices::InitialisePush(const PushOptions& options) {
    PushInits.push_back(options);
}

// The request is counted even without a callback. The answer comes before this returns, and is
// true only if the fixed grant is on and the latest InitialisePush carried a well-formed id; the
// empty() test must stay ahead of back().
void RecordedSystemServices::RequestPushPermission(const std::function<void(bool)>& answer) {
    ++PermissionRequests;
    if (answer) answer(grantPush_ && !PushInits.empty() && IsPushAppId(PushInits.back().AppId));
}

namespace {

// xdg-open with one argument, which no shell sees; false when it cannot start.
bool SpawnXdgOpen(const std::string& target) {
    // argv takes writable char pointers, hence the local copies, which outlive the spawn call.
    std::string program = "xdg-open";
    std::string arg = target;
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // The child must be waited for or it stays a zombie. A detached thread does that without
    // blocking the caller, and takes pid by value because this frame is gone by then. The exit
    // status is dropped, so true means only that xdg-open started.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

class DesktopSystemServices final : public SystemServices {
public:
    explicit DesktopSystemServices(ClipboardWriter clipboard) : clipboard_(std::move(clipboard)) {}

    bool OpenUrl(const std::string& url) override {
        if (!IsOpenableUrl(url)) {
            SKV_LOG_WARN("not opening \"{}\": not an http(s) URL", url);
            return false;
        }
        if (!SpawnXdgOpen(url)) {
            SKV_LOG_WARN("cannot start xdg-open for {}", url);
            return false;
        }
        return true;
    }
    bool ShareFile(const std::filesystem::path& file) override {
        // A desktop has no share sheet: the file manager shows the folder, and
        // the player takes the file on from there.
        const std::filesystem::path folder = file.parent_path();
        // A bare file name such as "a.png" has an empty parent path and goes straight to the
        // clipboard step.
        if (!folder.empty() && SpawnXdgOpen(folder.string())) {
            SKV_LOG_INFO("shared: the folder {} is opened", folder.string());
            return true;
        }
        // The writer is tested first because calling an empty std::function throws.
        if (clipboard_ && clipboard_(file.string())) {
            SKV_LOG_INFO("shared: the path {} is on the clipboard", file.string());
            return true;
        }
        SKV_LOG_WARN("cannot share {}: no xdg-open and no clipboard", file.string());
        return false;
    }
    bool ShareText(const std::string& text) override {
        if (clipboard_ && clipboard_(text)) {
            SKV_LOG_INFO("shared: the text is on the clipboard");
            return true;
        }
        SKV_LOG_WARN("cannot share the text: no clipboard");
        return false;
    }
    void InitialisePush(const PushOptions& options) override { appId_ = options.AppId; }
    void RequestPushPermission(const std::function<void(bool)>& answer) override {
        // Until InitialisePush has stored an id, appId_ is empty and fails the length test, so the
        // answer is false.
        if (answer) answer(IsPushAppId(appId_));
    }

private:
    ClipboardWriter clipboard_;
    std::string appId_;
};

} // namespace

std::unique_ptr<SystemServices> MakeDesktopSystemServices(ClipboardWriter clipboard) {
    return std::make_unique<DesktopSystemServices>(std::move(clipboard));
}

} // namespace skv
