// TutorialVideoCheck and PlayVideo.
#include "ui/tutorial_video.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/ui/widgets.h"
#include "ui/audio_system.h"
#include "ui/video_player.h"

#include <algorithm>

namespace skv {

// Runs the tutorial panels and the splash picture on top of VideoPlayer. OpenFromReg and
// OpenFromNonReg start the clip and set video_playing. After registration, Update then adds up the
// clip's playing time until the close button may show, while the other route keeps the mute flag
// for GamerClosedTutoralNonReg to hand back. The two Connection methods go through the panel's own
// TutorialVideoCheck when it has one. PlayVideo polls its player until the clip is prepared, then
// copies the current frame into rawImage on every update.
VideoPlayer* TutorialVideoCheck::Video() const {
    return Refs.Component<VideoPlayer>(*this, "Video");
}

void TutorialVideoCheck::OpenFromReg() {
    ComingFromReg = true;
    Refs.SetActive(*this, "TutorialPanel", true);
    Refs.SetActive(*this, "CloseButtonReg", false);
    _time = 0.0f;
    if (VideoPlayer* v = Video()) {
        // Counting starts from where the clip stands now, so a position left over from an earlier
        // viewing does not count towards the close button.
        lastVideoTime_ = v->Time();
        v->Play();
    }
    video_playing = true;
}

void TutorialVideoCheck::OpenFromNonReg() {
    ComingFromReg = false;
    auto* audio = Refs.Component<AudioSystem>(*this, "MusicSystem");
    // The flag is read before PlayIntro(true) because closing passes it back to PlayIntro; without
    // an AudioSystem it falls back to false.
    mute = audio ? audio->mute : false;
    if (audio) audio->PlayIntro(true);
    Refs.SetActive(*this, "TutorialPanel", true);
    if (VideoPlayer* v = Video()) v->Play();
    video_playing = true;
}

void TutorialVideoCheck::GamerClosedTutoralNonReg() {
    video_playing = false;
    if (VideoPlayer* v = Video()) v->Stop();
    Refs.SetActive(*this, "TutorialPanel", false);
    if (auto* audio = Refs.Component<AudioSystem>(*this, "MusicSystem")) audio->PlayIntro(mute);
}

// The controller's tutorial panel: the panel's own open and close, so the
// game's sound comes back as it was.
void Connection::OpenTutorialVideoPanel() {
    GameObject* panel = Ref("TutorialVideoPanel");
    if (!panel) return;
    if (auto* check = panel->GetComponent<TutorialVideoCheck>()) return check->OpenFromNonReg();
    // A panel without the component is simply shown, and the intro call is made here instead.
    panel->SetActive(true);
    if (GameObject* music = Ref("MusicSystem"))
        if (auto* audio = music->GetComponent<AudioSystem>()) audio->PlayIntro(true);
}

void Connection::CloseTutorialVideoPanel() {
    GameObject* panel = Ref("TutorialVideoPanel");
    if (!panel) return;
    if (auto* check = panel->GetComponent<TutorialVideoCheck>())
        return check->GamerClosedTutoralNonReg();
    panel->SetActive(false);
}

void TutorialVideoCheck::SaveTutorialView() {
    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    if (c && c->Game) c->Game->Files.SaveTutorialVideoVew(TutorialVideo{true});
}

void TutorialVideoCheck::Update(float) {
    // The registration route alone is timed, and clearing video_playing below ends the count, so
    // the button is activated once per opening.
    if (!video_playing || !ComingFromReg) return;
    VideoPlayer* v = Video();
    if (!v) return;
    // Count the clip's own playing time: a clip still preparing or paused
    // does not bring the close button nearer.
    const double now = v->Time();
    // A step backwards, as when a looping clip wraps from 9.9 to 0.1, counts as zero rather than
    // lowering the total.
    _time += static_cast<float>(std::max(0.0, now - lastVideoTime_));
    lastVideoTime_ = now;
    if (_time >= kCloseAfterSeconds) {
        Refs.SetActive(*this, "CloseButtonReg", true);
        video_playing = false;
    }
}

OperationTable TutorialVideoCheck::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(TutorialVideoCheck, OpenFromReg),
        SKV_OPERATION(TutorialVideoCheck, OpenFromNonReg),
        SKV_OPERATION(TutorialVideoCheck, GamerClosedTutoralNonReg),
        SKV_OPERATION(TutorialVideoCheck, SaveTutorialView),
    };
    return kTable;
}

void PlayVideo::Start() {
    if (auto* v = Refs.Component<VideoPlayer>(*this, "VideoPlayer")) v->Play();
    sinceCheck_ = 1.0f; // the first check runs at once
}

// Works in two phases. Until the clip is prepared it checks once a second, so a clip that is not
// ready at one check is picked up a second later; after that it refreshes the picture on every
// call and returns early.
void PlayVideo::Update(float dt) {
    auto* v = Refs.Component<VideoPlayer>(*this, "VideoPlayer");
    if (!v) return;
    if (shown_) {
        if (auto* image = Refs.Component<Image>(*this, "rawImage")) {
            const std::string frame = v->CurrentFrame();
            // An empty name keeps the previous picture on screen instead of blanking it.
            if (!frame.empty()) image->Sprite = frame;
        }
        return;
    }
    sinceCheck_ += dt;
    if (sinceCheck_ < 1.0f) return;
    sinceCheck_ = 0.0f;
    if (!v->IsPrepared()) return;
    shown_ = true;
    if (auto* image = Refs.Component<Image>(*this, "rawImage")) image->Sprite = v->CurrentFrame();
    // The frame is assigned before the image is shown, and the image is shown before the wall
    // goes, so the swap leaves no gap.
    Refs.SetActive(*this, "rawImage", true);
    Refs.SetActive(*this, "BlackWall", false);
}

} // namespace skv
