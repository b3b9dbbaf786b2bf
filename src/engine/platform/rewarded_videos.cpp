// The scripted video player and the desktop's sandbox player with its clip.
#include "engine/platform/rewarded_videos.h"

#include "engine/app/engine.h"
#include "engine/base/log.h"
#include "engine/platform/sandbox_overlay.h"
#include "engine/scene/scene.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <utility>

namespace skv {

// Runs rewarded videos one at a time and, on the desktop, draws the clip that stands for one. Show
// either answers with an error or marks the placement as playing; End clears that and reports the
// result. Listeners are called from a copy of the list, and each is checked to be still registered
// before its call. The sandbox's hooks only set its flag and clock, while its per-frame Step
// builds the player, advances the clip, ends it after kClipSeconds and removes the player.
const char* ResultName(ShowResult result) {
    switch (result) {
    case ShowResult::Failed:
        return "Failed";
    case ShowResult::Skipped:
        return "Skipped";
    case ShowResult::Finished:
        return "Finished";
    }
    return "Failed";
}

bool IsVideoGameId(const std::string& id) {
    // "1234567" passes; "123456" and "123456a" do not. The lambda takes unsigned char because
    // isdigit is undefined for negative values.
    return id.size() == 7 &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); });
}

void ScriptedVideoService::Initialize(const std::string& gameId, bool testMode) {
    (void)testMode;
    initialized_ = IsVideoGameId(gameId);
    if (!initialized_) SKV_LOG_WARN("rewarded videos: no valid game id; none will be ready");
}

void ScriptedVideoService::AddListener(RewardedVideoListener* listener) {
    // A listener added twice is kept once, so it hears each event once.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void ScriptedVideoService::RemoveListener(RewardedVideoListener* listener) {
    std::erase(listeners_, listener);
}

bool ScriptedVideoService::IsReady(const std::string& placement) const {
    // While a video plays no placement is ready, so a second Show answers with an error and leaves
    // the running video alone.
    return initialized_ && Available && !placement.empty() && !playing_;
}

void ScriptedVideoService::Show(const std::string& placement) {
    // Counts requests, including those answered with an error.
    ++shown_;
    // Listeners may go while they hear an answer: walk a copy.
    const auto listeners = listeners_;
    // ErrorNext is looked at first, so it is used up even if the placement was not ready anyway.
    // It is emptied before the listeners are called.
    if (ErrorNext || !IsReady(placement)) {
        const std::string message =
            ErrorNext ? *std::exchange(ErrorNext, std::nullopt) : "placement not ready";
        for (auto* l : listeners)
            if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
                l->OnVideoError(message);
        return;
    }
    // The state and the hook come before the callbacks, so a listener may already call End from
    // OnVideoStarted.
    playing_ = placement;
    VideoStarted();
    for (auto* l : listeners)
        if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
            l->OnVideoStarted(placement);
}

bool ScriptedVideoService::End(ShowResult result) {
    if (!playing_) return false;
    // Taken out before the callbacks, so a listener can Show the next video from OnVideoFinished.
    // VideoEnded must also run before them, or it would clear the player wish of that next video.
    const std::string placement = *std::exchange(playing_, std::nullopt);
    VideoEnded();
    SKV_LOG_INFO("rewarded video {} ended: {}", placement, ResultName(result));
    const auto listeners = listeners_;
    for (auto* l : listeners)
        if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
            l->OnVideoFinished(placement, result);
    return true;
}

void SandboxVideoService::InstallInto(Services& services) {
    services_ = &services;
    // The callback keeps this object's address, so the service must live as long as the dispatcher
    // can run.
    services.FrameDispatchers.push_back([this] { Step(); });
}

void SandboxVideoService::VideoStarted() {
    playerWanted_ = true;
    played_ = 0.0f;
    // No picture has the number -1, so the first DrawFrame of a video is sure to paint.
    frameDrawn_ = -1;
}

void SandboxVideoService::VideoEnded() { playerWanted_ = false; }

void SandboxVideoService::Step() {
    Scene* scene = services_ && services_->Scenes ? services_->Scenes->Current() : nullptr;
    if (!scene) return;
    GameObject* player = scene->Root().FindChildOrNull(kPlayerName);
    // A player being destroyed counts as gone, so a new video gets its own.
    if (player && player->IsPendingDestroy()) player = nullptr;
    if (!playerWanted_) {
        if (player) scene->Destroy(*player);
        return;
    }
    if (!player) {
        BuildPlayer();
        return; // the clip starts on the frame it shows
    }
    played_ += services_->Frame.DeltaTime;
    if (played_ >= kClipSeconds) {
        // End clears playerWanted_ through VideoEnded, and the player's objects are removed by the
        // next Step unless a listener has started another video.
        End(ShowResult::Finished);
        return;
    }
    DrawFrame();
}

void SandboxVideoService::BuildPlayer() {
    Scene& scene = *services_->Scenes->Current();
    GameObject& root = overlay::Panel(scene, nullptr, kPlayerName, {}, {0, 0, 0, 1});
    GameObject& clip = scene.CreateObject("Clip", &root);
    auto& rect = clip.AddComponent<RectTransform>();
    rect.AnchorMin = {0, 0.3f};
    rect.AnchorMax = {1, 0.6f};
    clip.AddComponent<RawImage>();
    overlay::Label(scene, root, "Caption", {0, 0.62f, 1, 0.68f}, "Sandbox video", 22,
                   {0.7f, 0.75f, 0.9f, 1});
    overlay::Label(scene, root, "Countdown", {0, 0.04f, 0.3f, 0.1f}, "", 22, colors::White, true);
    // Skip and Close differ only in the result they report; both leave removing the player to
    // Step.
    overlay::PressButton(scene, root, "Skip", {0.62f, 0.86f, 0.96f, 0.93f}, "Skip",
                         {0.25f, 0.25f, 0.3f, 1}, [this] { End(ShowResult::Skipped); });
    overlay::PressButton(
        scene, root, "Close", {0.78f, 0.03f, 0.97f, 0.1f}, "Close", {0.25f, 0.25f, 0.3f, 1},
        [this] { End(ShowResult::Failed); }, true);
    // Fills in the first picture and the count at once, as Step returns right after building.
    DrawFrame();
}

void SandboxVideoService::DrawFrame() {
    Scene& scene = *services_->Scenes->Current();
    GameObject* player = scene.Root().FindChildOrNull(kPlayerName);
    if (!player) return;
    // Ten pictures a second: at 2.37 seconds played this is picture 23. The clip runs from picture
    // 0 to 59.
    const int frame = static_cast<int>(played_ * kFramesPerSecond);
    // The count is refreshed on each call, before the check for a new picture. Rounding up shows 6
    // at the start and 1 during the last second; 0 is not reached because Step ends the clip
    // first.
    if (GameObject* count = player->FindChildOrNull("Countdown"))
        if (auto* text = count->GetComponent<Text>())
            text->Value = std::to_string(static_cast<int>(std::ceil(kClipSeconds - played_)));
    // Within the same tenth of a second the picture would be identical, so the repaint is skipped.
    if (frame == frameDrawn_) return;
    frameDrawn_ = frame;
    GameObject* clip = player->FindChildOrNull("Clip");
    auto* image = clip ? clip->GetComponent<RawImage>() : nullptr;
    if (!image) return;
    // A ghost drifting over a night sky while a coin spins beside it.
    constexpr int kW = 160, kH = 90;
    // Four bytes per pixel, row after row: 160 * 90 * 4 = 57,600.
    std::vector<std::uint8_t> px(kW * kH * 4);
    const float t = static_cast<float>(frame) / kFramesPerSecond;
    // The ghost's centre moves from x 30 towards 130, so it is at 80 after 3 seconds, and sways 8
    // pixels about y 45.
    const float gx = 30.0f + 100.0f * (t / kClipSeconds), gy = 45.0f + 8.0f * std::sin(t * 3.0f);
    const float spin = std::abs(std::cos(t * 4.0f));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* p = &px[(y * kW + x) * 4];
            // Later shapes paint over earlier ones, so the order is sky, body, eyes, coin. The sky
            // stays within a byte: in the last row, y 89, g is 66.5 and b is 140.1.
            float r = 12, g = 22 + y * 0.5f, b = 60 + y * 0.9f;
            const float dx = x - gx, dy = y - gy;
            // The body is a disc of radius about 13.4 joined to a block of the same half width
            // that reaches 18 pixels towards larger y.
            if (dx * dx + dy * dy < 180.0f || (dy > 0 && dy < 18 && std::abs(dx) < 13.4f))
                r = g = b = 235;
            if ((dx + 5) * (dx + 5) + (dy + 3) * (dy + 3) < 5 ||
                (dx - 5) * (dx - 5) + (dy + 3) * (dy + 3) < 5)
                r = g = b = 20;
            // Dividing by spin squeezes the disc of radius 8 sideways, which looks like turning.
            // The floor of 0.1 avoids a division by zero and leaves a sliver 0.8 pixels to each
            // side.
            const float cx = (x - 135.0f) / std::max(spin, 0.1f), cy = y - 20.0f;
            if (cx * cx + cy * cy < 64.0f) r = 255, g = 200, b = 40;
            p[0] = static_cast<std::uint8_t>(r);
            p[1] = static_cast<std::uint8_t>(g);
            p[2] = static_cast<std::uint8_t>(b);
            p[3] = 255;
        }
    (void)image->SetPixels(kW, kH, std::move(px));
}

} // namespace skv
