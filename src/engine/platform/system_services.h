// The operating-system services the game asks for: opening a URL in the
// browser, push-notification registration and the share sheet. The desktop
// backend uses xdg-open (never through a shell) and the clipboard; the
// recorded backend (headless runs, tests) keeps the calls and answers
// permission requests with a fixed value.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace skv {

struct PushOptions {
    std::string AppId;              // 8-4-4-4-12 hexadecimal identifier
    bool AutoPrompt = false;        // the client's own permission prompt
    bool InAppLinks = false;        // links opened inside the app
    bool ForegroundAsSystem = true; // foreground notifications shown by the system
    std::function<void(const std::string&)> OnOpened; // a notification was opened
};

class SystemServices {
public:
    virtual ~SystemServices() = default;
    // Opens an http(s) URL in the system browser; other schemes are refused.
    // Returns whether the request was handed on.
    virtual bool OpenUrl(const std::string& url) = 0;
    virtual void InitialisePush(const PushOptions& options) = 0;
    // Asks for notification permission; `answer` runs on the caller's thread.
    virtual void RequestPushPermission(const std::function<void(bool)>& answer) = 0;
    // The share sheet with a file attached. Returns whether it was handed on.
    virtual bool ShareFile(const std::filesystem::path& file) = 0;
    // The share sheet with a text (a link).
    virtual bool ShareText(const std::string& text) = 0;
};

// True for an identifier of the form 8-4-4-4-12 hexadecimal digits.
bool IsPushAppId(const std::string& id);
// True for http:// and https:// URLs without control characters or spaces.
bool IsOpenableUrl(const std::string& url);

class RecordedSystemServices final : public SystemServices {
public:
    explicit RecordedSystemServices(bool grantPush = true) : grantPush_(grantPush) {}
    bool OpenUrl(const std::string& url) override;
    void InitialisePush(const PushOptions& options) override;
    void RequestPushPermission(const std::function<void(bool)>& answer) override;
    bool ShareFile(const std::filesystem::path& file) override;
    bool ShareText(const std::string& text) override;

    std::vector<std::string> OpenedUrls;
    std::vector<std::filesystem::path> SharedFiles;
    std::vector<std::string> SharedTexts;
    std::vector<PushOptions> PushInits;
    int PermissionRequests = 0;

private:
    bool grantPush_;
};

// Puts a text on the desktop's clipboard; false when it could not.
using ClipboardWriter = std::function<bool(const std::string&)>;

// xdg-open for URLs (run without a shell); desktop notifications have no
// permission step, so the request is granted when an application id is set.
// Sharing a file opens the folder that holds it with xdg-open, or, when that
// cannot start, puts the file's path on the clipboard; sharing a text puts it
// on the clipboard. Without a clipboard writer the clipboard steps fail.
std::unique_ptr<SystemServices> MakeDesktopSystemServices(ClipboardWriter clipboard = {});

} // namespace skv
