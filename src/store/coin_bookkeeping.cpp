// Connection: the coin balance every coin source goes through, its score
// update, and the coin animation's requests.
#include "core/connection.h"

#include "core/game_context.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "model/backend_records.h"
#include "ui/audio_system.h"

#include <limits>
#include <string>

namespace skv {

namespace {
// Gains and refunds saturate: a balance never wraps and never goes below 0.
std::int32_t AddCoins(std::int32_t score, std::int32_t coins) {
    // The sum is made in 64 bits so that it cannot overflow before the clamping: 2147483600 + 100
    // becomes 2147483647, and 30 + (-50) becomes 0.
    const std::int64_t sum = static_cast<std::int64_t>(score) + coins;
    if (sum < 0) return 0;
    if (sum > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(sum);
}

void ShowScore(const Connection& c, std::int32_t score) {
    for (const char* name : {"txtCoins", "txtCoinsStore"})
        if (GameObject* o = c.Ref(name))
            if (auto* text = o->GetComponent<Text>()) text->Value = std::to_string(score);
}

void NormalVolume(const Connection& c) {
    if (GameObject* music = c.Ref("MusicSystem"))
        if (auto* audio = music->GetComponent<AudioSystem>()) audio->NormalIntroVolume();
}
} // namespace

void Connection::UpdateGamerScoreViaPrpgress(std::int32_t coins) {
    auto gamer = GetGamer();
    if (!gamer) return;
    // Held through saving, display and posting, so these steps of two balance changes do not
    // interleave.
    std::lock_guard lock(Locks.LockScore);
    gamer->Score = AddCoins(gamer->Score, coins);
    SaveGamerToDevice(*gamer);
    ShowScore(*this, gamer->Score);
    UpdateScore();
}

void Connection::UpdateGamerScoreViaStoreBuy(std::int32_t coins) {
    auto gamer = GetGamer();
    if (!gamer) return;
    std::lock_guard lock(Locks.LockScore);
    // Replaces the balance instead of adding to it: a score of 200 and coins of 500 give 500, not
    // 700. Negative input becomes 0.
    gamer->Score = coins < 0 ? 0 : coins;
    SaveGamerToDevice(*gamer);
    ShowScore(*this, gamer->Score);
    UpdateScore();
}

bool Connection::SpendCoins(std::int32_t coins) {
    auto gamer = GetGamer();
    // A negative price is refused because subtracting it would add coins.
    if (!gamer || coins < 0) return false;
    std::lock_guard lock(Locks.LockScore);
    // Test and subtraction share the lock, so the same coins cannot be spent twice: from 100, a
    // first spend of 80 leaves 20 and a second returns false with nothing changed.
    if (gamer->Score < coins) return false;
    gamer->Score -= coins;
    SaveGamerToDevice(*gamer);
    ShowScore(*this, gamer->Score);
    UpdateScore();
    return true;
}

// Callers hold LockScore: the body is the balance they just wrote.
void Connection::UpdateScore() {
    auto gamer = GetGamer();
    if (!gamer || !Game) return;
    // The qualifier is needed because inside this class plain UpdateScore names the method, not
    // the record type.
    skv::UpdateScore record;
    SetCredentials(record, *gamer);
    record.NewScore = gamer->Score;
    BackendClient::PostScoreUpdate(Game->Backend, record);
}

void Connection::SetCollectRewardActive() {
    DisbaleClickingMomoAndGoodMomo();
    if (GameObject* msg = Ref("CollectYourRewardMsg")) msg->SetActive(true);
}

// Just queues the request; StepCoinAndBoosterAnimations starts it when busy_action is clear and it
// reaches the front.
void Connection::PlayAnimationForPromotion() { Queues.Boo_Coin_ActionQ.push_back("CoinAnimation"); }

void Connection::EndOfCoinAnimation() {
    // Releases the hold StartCoinAnimation put on the queue, so the next item can run.
    Queues.busy_action = false;
    NormalVolume(*this);
    if (coinAnimation_) {
        GetScene().Destroy(*coinAnimation_);
        // Cleared because StepCoinAndBoosterAnimations would otherwise use the destroyed copy on
        // its next call.
        coinAnimation_ = nullptr;
    }
}

} // namespace skv
