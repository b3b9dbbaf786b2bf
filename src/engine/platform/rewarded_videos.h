// Rewarded videos: the game asks whether a placement is ready, shows it and
// hears how it ended (finished, skipped or failed) or that it failed to play.
// Our own sandbox player plays a short clip it draws itself, with a skip
// button and a close button; the scripted player ends a video when a test or
// a script tells it. Answers arrive on the main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace skv {

struct Services;

enum class ShowResult { Failed, Skipped, Finished };
const char* ResultName(ShowResult result);

class RewardedVideoListener {
public:
    virtual ~RewardedVideoListener() = default;
    virtual void OnVideoReady(const std::string& placement) = 0;
    virtual void OnVideoStarted(const std::string& placement) = 0;
    virtual void OnVideoFinished(const std::string& placement, ShowResult result) = 0;
    virtual void OnVideoError(const std::string& message) = 0;
};

class RewardedVideoService {
public:
    virtual ~RewardedVideoService() = default;
    virtual void InstallInto(Services& services) { (void)services; }
    // A game id is 7 decimal digits; placements are ready only with one.
    virtual void Initialize(const std::string& gameId, bool testMode) = 0;
    virtual void AddListener(RewardedVideoListener* listener) = 0;
    virtual void RemoveListener(RewardedVideoListener* listener) = 0;
    virtual bool IsReady(const std::string& placement) const = 0;
    virtual void Show(const std::string& placement) = 0;
};

// True for 7 decimal digits.
bool IsVideoGameId(const std::string& id);

// The player's logic without a face.
class ScriptedVideoService : public RewardedVideoService {
public:
    void Initialize(const std::string& gameId, bool testMode) override;
    void AddListener(RewardedVideoListener* listener) override;
    void RemoveListener(RewardedVideoListener* listener) override;
    bool IsReady(const std::string& placement) const override;
    void Show(const std::string& placement) override;

    // Whether videos can be had (say, no network): false makes every
    // placement not ready.
    bool Available = true;
    // The next Show plays nothing and answers OnVideoError with this text.
    std::optional<std::string> ErrorNext;

    // The video showing, if any.
    const std::optional<std::string>& Playing() const { return playing_; }
    // Ends the video showing; false when none is.
    bool End(ShowResult result);
    int Shown() const { return shown_; }
    bool Initialized() const { return initialized_; }

protected:
    virtual void VideoStarted() {}
    virtual void VideoEnded() {}

private:
    std::vector<RewardedVideoListener*> listeners_;
    bool initialized_ = false;
    std::optional<std::string> playing_;
    int shown_ = 0;
};

// The desktop's player: a clip of kClipSeconds drawn frame by frame over the
// scene, a count-down, "Skip" (the video ends as skipped) and "Close" (it
// ends as failed: nothing watched). Played to its end it is finished.
class SandboxVideoService final : public ScriptedVideoService {
public:
    void InstallInto(Services& services) override;

    static constexpr const char* kPlayerName = "SandboxVideoPlayer";
    static constexpr float kClipSeconds = 6.0f;
    static constexpr float kFramesPerSecond = 10.0f;
    // Seconds played (observation).
    float Played() const { return played_; }

private:
    void VideoStarted() override;
    void VideoEnded() override;
    void Step();
    void BuildPlayer();
    void DrawFrame();

    Services* services_ = nullptr;
    bool playerWanted_ = false;
    float played_ = 0.0f;
    int frameDrawn_ = -1;
};

} // namespace skv
