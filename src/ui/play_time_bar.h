// The play-time reward bar (ProgressBar): six segments fill over 15 minutes of
// play; a full bar shows its notification and pays 500 coins once collected.
// The time played is kept with the sound setting in "gamer_progress.bin", so
// it survives restarts; starting the bar starts the music with that setting.
#pragma once

#include "engine/base/life_token.h"
#include "engine/scene/scene_refs.h"
#include "model/file_records.h"

#include <array>
#include <optional>

namespace skv {

namespace play_time {
inline constexpr float kFullSeconds = 900.0f;
inline constexpr float kSegmentSeconds = 150.0f;
inline constexpr int kSegments = 6;
inline constexpr std::int32_t kReward = 500;
// How many segments `seconds` of play show (0 to 6).
int SegmentsFor(float seconds);
} // namespace play_time

class ProgressBar final : public Component {
public:
    SKV_COMPONENT(ProgressBar)
    ProgressBar();
    void Update(float dt) override;
    void OnDestroy() override;
    OperationTable Operations() const override; // ClickMe, CollectYourCoins

    // Activies0..5 (the segments), MePlayer, Notification, Collectbutton and
    // MusicSystem (the sound mixer the bar starts).
    SceneRefs Refs;
    const SceneRefs* References() const override { return &Refs; }

    float _time = 0.0f;
    std::optional<GamerProgressTimeAndSound> progressTimeAndsound;
    bool start_counting = false;
    bool ready_to_collect = false;

    // The main screen's opening: read the record (or make and store one) and
    // start the music with its sound setting.
    void StartBar();
    void ClickMe();
    void CollectYourCoins();
    // Stores the record with the given sound setting (when there is one).
    void SaveProgressBar(bool mute);

private:
    void ShowSegments(int count);
    void SetCollectClickable(bool clickable);
    bool hooked_ = false;
    LifeToken life_; // the controller's save hook does nothing once the bar is gone
};

} // namespace skv
