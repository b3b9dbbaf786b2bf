// The frame loop's coin and booster animation step: one item of
// Boo_Coin_ActionQ at a time, the coin copies by radar range.
#include "core/connection.h"

#include "engine/anim/animator.h"
#include "engine/scene/scene.h"
#include "ui/audio_system.h"

#include <string>
#include <utility>

namespace skv {

namespace {
constexpr float kCoinStartTime = 0.05f;
} // namespace

void Connection::StepCoinAndBoosterAnimations() {
    if (coinAnimation_) {
        auto* animator = coinAnimation_->GetComponent<Animator>();
        if (!animator || animator->IsFinished(0)) EndOfCoinAnimation();
    }
    if (Queues.Boo_Coin_ActionQ.empty() || Queues.busy_action) return;
    const std::string item = std::move(Queues.Boo_Coin_ActionQ.front());
    Queues.Boo_Coin_ActionQ.pop_front();
    if (item == "BoosterEnd") {
        // busy_action holds the queue until the map's reload resets the range.
        Queues.busy_action = true;
        EndActiveBooster();
    } else if (item == "CoinAnimation") {
        StartCoinAnimation();
    }
}

void Connection::StartCoinAnimation() {
    int index = -1;
    switch (Ghosts.RadarRange) {
    case 265:
    case 270:
        index = 0;
        break;
    case 540:
        index = 1;
        break;
    case 1000:
        index = 2;
        break;
    default:
        return; // no copy, nothing played
    }
    GameObject* original = Ref("CoinsAnimations" + std::to_string(index));
    if (!original) return;
    GameObject* parent = original->Parent() ? original->Parent() : &GetScene().Root();
    if (parent == &GetScene().Templates()) parent = &GetScene().Root();
    GameObject& copy = GetScene().Instantiate(*original, *parent);
    copy.SetActive(true);
    if (auto* animator = copy.GetComponent<Animator>()) animator->Play("Coin", 0, kCoinStartTime);
    coinAnimation_ = &copy;
    // A booster end waits for the running coin animation.
    Queues.busy_action = true;
    if (GameObject* music = Ref("MusicSystem"))
        if (auto* audio = music->GetComponent<AudioSystem>()) audio->PlayCoinAnimation();
}

} // namespace skv
