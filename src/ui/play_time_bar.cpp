// ProgressBar.
#include "ui/play_time_bar.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/base/log.h"
#include "engine/ui/widgets.h"
#include "ui/audio_system.h"

#include <string>
#include <vector>

namespace skv {

namespace play_time {
// Measures play time and turns it into a reward that can be earned again after each collection.
// StartBar has to run first: it loads or creates the record and turns counting on. Update then
// adds the frame time to _time, copies it into the record and lights segments, until a full bar
// stops the count and sets ready_to_collect. CollectYourCoins pays and starts the next round. The
// record is written by StartBar when it is new, and later by SaveProgressBar, which the controller
// reaches through a hook.
int SegmentsFor(float seconds) {
    // Keeps a negative time at 0 segments: -400 / 150 would truncate to -2.
    if (seconds < kSegmentSeconds) return 0;
    // 320 s gives 2.13, cut to 2; 2000 s gives 13, capped at 6 so that Update's index segments - 1
    // stays inside kSegmentNames.
    const int n = static_cast<int>(seconds / kSegmentSeconds);
    return n > kSegments ? kSegments : n;
}
} // namespace play_time

namespace {
std::vector<SceneRefs::Name> BarNames() {
    return {"Activies0", "Activies1", "Activies2",    "Activies3",     "Activies4",
            "Activies5", "MePlayer",  "Notification", "Collectbutton", "MusicSystem"};
}
constexpr const char* kSegmentNames[] = {"Activies0", "Activies1", "Activies2",
                                         "Activies3", "Activies4", "Activies5"};
} // namespace

ProgressBar::ProgressBar() : Refs(BarNames()) {}

void ProgressBar::StartBar() {
    // The main screen shown again: the time counted in memory stands.
    if (progressTimeAndsound) return;
    // Counting starts even when the stored time is already full: with 900 s loaded, the next
    // Update finds 6 segments and makes the bar collectable.
    start_counting = true;
    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    GameContext* game = c ? c->Game : nullptr;
    std::optional<GamerProgressTimeAndSound> stored;
    if (game) stored = game->Files.GetProgressTime();
    auto* audio = Refs.Component<AudioSystem>(*this, "MusicSystem");
    if (!stored) {
        if (audio) audio->PlayIntro(false);
        progressTimeAndsound = GamerProgressTimeAndSound{0.0f, false};
        _time = 0.0f;
        if (game) game->Files.SaveProgressTime(*progressTimeAndsound);
    } else {
        progressTimeAndsound = stored;
        if (audio) audio->PlayIntro(stored->mute);
        _time = stored->Time;
    }
    if (c && !hooked_) {
        hooked_ = true;
        // The mute state is read when the save happens, not here, so a later change of the sound
        // setting is stored too.
        c->Lifecycle.SaveProgressBar = [this, alive = life_.Watch()] {
            if (alive.expired()) return;
            auto* mixer = Refs.Component<AudioSystem>(*this, "MusicSystem");
            SaveProgressBar(mixer ? mixer->mute : false);
        };
    }
}

void ProgressBar::OnDestroy() {
    if (!hooked_) return;
    if (auto* c = Refs.Component<Connection>(*this, "MePlayer")) c->Lifecycle.SaveProgressBar = {};
    hooked_ = false;
}

void ProgressBar::ShowSegments(int count) {
    for (int i = 0; i < play_time::kSegments; ++i)
        Refs.SetActive(*this, kSegmentNames[i], i < count);
}

void ProgressBar::SetCollectClickable(bool clickable) {
    if (auto* b = Refs.Component<Button>(*this, "Collectbutton")) b->Interactable = clickable;
}

void ProgressBar::Update(float dt) {
    if (!start_counting) return;
    _time += dt;
    if (progressTimeAndsound) progressTimeAndsound->Time = _time;
    const int segments = play_time::SegmentsFor(_time);
    if (segments > 0) {
        // Segments fill in order, so the highest one shows whether the bar is up to date: at 320 s
        // that is Activies1, and once it is active nothing is switched.
        GameObject* highest = Refs.Get(*this, kSegmentNames[segments - 1]);
        if (highest && !highest->ActiveSelf()) ShowSegments(segments);
    }
    if (segments == play_time::kSegments) {
        Refs.SetActive(*this, "Notification", true);
        // With counting off, this block runs once per round and the time stands still until the
        // coins are collected.
        start_counting = false;
        ready_to_collect = true;
        SetCollectClickable(true);
    }
    if (progressTimeAndsound) progressTimeAndsound->Time = _time;
}

void ProgressBar::ClickMe() {
    if (!ready_to_collect) return;
    Refs.SetActive(*this, "Notification", false);
    if (auto* c = Refs.Component<Connection>(*this, "MePlayer")) c->SetCollectRewardActive();
    SetCollectClickable(false);
}

void ProgressBar::CollectYourCoins() {
    // The reward message's button: only a full bar pays.
    if (!ready_to_collect) return;
    if (auto* c = Refs.Component<Connection>(*this, "MePlayer"))
        c->UpdateGamerScoreViaPrpgress(play_time::kReward);
    _time = 0.0f;
    // Update leaves the segments alone while the count is 0, so the old ones must be hidden here.
    ShowSegments(0);
    if (progressTimeAndsound) progressTimeAndsound->Time = 0.0f;
    start_counting = true;
    ready_to_collect = false;
}

void ProgressBar::SaveProgressBar(bool mute) {
    if (!progressTimeAndsound) return;
    progressTimeAndsound->mute = mute;
    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    if (c && c->Game) c->Game->Files.SaveProgressTime(*progressTimeAndsound);
}

OperationTable ProgressBar::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(ProgressBar, ClickMe),
        SKV_OPERATION(ProgressBar, CollectYourCoins),
    };
    return kTable;
}

} // namespace skv
