// SystemMessageSkel and SystemAlerts.
#include "ui/system_message_skel.h"

#include "core/connection.h"
#include "engine/base/log.h"
#include "store/coin_packs.h"

namespace skv {

namespace {
// Fills and lays out a reusable message box, then acts on how the player leaves it. SetTitleMsg
// sets the texts and the pending video offer, the Show methods choose the visible buttons, and
// IsWin marks a box that closes a won battle. ShowPlayAdd and ExitButton both finish such a win
// through FinishWin; the first also passes the offer on to TalkToAd.
void SetLabel(Text* label, const std::string& value) {
    if (label) label->Value = value;
}
} // namespace

void SystemMessageSkel::SetTitleMsg(const std::string& title, const std::string& msg, float r,
                                    float g, float b, float a, const std::string& ok,
                                    bool show_double_reward, std::int32_t rewardcoins,
                                    bool show_freecoin_db, bool selective) {
    (void)selective; // callers pass it; it changes nothing
    if (auto* t = Refs.Component<Text>(*this, "Title")) {
        t->TextColor = {r, g, b, a};
        t->Value = title;
    }
    SetLabel(Refs.Component<Text>(*this, "Msg"), msg);
    show_freecoins_dbx = show_freecoin_db;
    // A reward of -1 means there is no amount to double: -1 gives "Free Coins", 200 gives
    // "Double".
    SetLabel(Refs.Component<Text>(*this, "btnAdsTxt"), rewardcoins == -1 ? "Free Coins" : "Double");
    // Without a double reward the buttons and reward_coins keep their earlier values, while the
    // free-coins flag has already been replaced.
    if (!show_double_reward) return;
    Show("Ads", true);
    // The four button layouts below hide Ok, so one called after this method takes the button away
    // again.
    Show("Ok", true);
    reward_coins = rewardcoins;
    SetLabel(Refs.Component<Text>(*this, "txtOk"), ok);
}

void SystemMessageSkel::ShowOK() {
    // The box is reused, so buttons left from an earlier layout have to be hidden as well.
    for (auto* n : {"ShowBuyBait", "OKSelective", "Ok", "Buy", "Ads"}) Show(n, false);
    for (auto* n : {"Ok1", "ContainerPanel"}) Show(n, true);
}

void SystemMessageSkel::ShowBuy() {
    for (auto* n : {"ShowBuyBait", "OKSelective", "Ok", "Ok1"}) Show(n, false);
    for (auto* n : {"Buy", "Ads", "ContainerPanel"}) Show(n, true);
}

void SystemMessageSkel::ShowSelectiveBuy() {
    for (auto* n : {"OKSelective", "Ok", "Ok1"}) Show(n, false);
    for (auto* n : {"ShowBuyBait", "Ads", "ContainerPanel"}) Show(n, true);
}

void SystemMessageSkel::ShowOKSelective() {
    for (auto* n : {"ShowBuyBait", "Buy", "Ok", "Ok1"}) Show(n, false);
    for (auto* n : {"OKSelective", "Ads", "ContainerPanel"}) Show(n, true);
}

void SystemMessageSkel::ShowBox() { Show("ContainerPanel", true); }

void SystemMessageSkel::ShowCoinImage() { Show("CoinImage", true); }

void SystemMessageSkel::FinishWin() {
    ++WinsFinished;
    // Cleared before the controller is called, so leaving the box again cannot finish the same win
    // twice.
    IsWin = false;
    SKV_LOG_INFO("won battle finished from the dialog");
    GameObject* player = Refs.Get(*this, "MePlayer");
    if (auto* c = player ? player->GetComponent<Connection>() : nullptr)
        c->BattleSceneFinsihedWithWinning_2();
}

void SystemMessageSkel::ShowPlayAdd() {
    if (IsWin) FinishWin();
    // Recorded before the reset below, and also when no TalkToAd is present to start the video.
    VideosStarted.emplace_back(show_freecoins_dbx, reward_coins);
    SKV_LOG_INFO("rewarded video asked for (free coins: {}, reward: {})", show_freecoins_dbx,
                 reward_coins);
    if (auto* talk = Refs.Component<TalkToAd>(*this, "TalkToAd"))
        talk->PlayAdd(show_freecoins_dbx, reward_coins);
    // The offer is used up; a later box that sets no reward must not repeat this amount.
    reward_coins = -1;
    show_freecoins_dbx = false;
}

void SystemMessageSkel::ExitButton() {
    // Leaving without the video drops the offered reward, but a won battle is still finished.
    reward_coins = -1;
    if (IsWin) FinishWin();
}

OperationTable SystemMessageSkel::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(SystemMessageSkel, ShowOK),
        SKV_OPERATION(SystemMessageSkel, ShowBuy),
        SKV_OPERATION(SystemMessageSkel, ShowSelectiveBuy),
        SKV_OPERATION(SystemMessageSkel, ShowOKSelective),
        SKV_OPERATION(SystemMessageSkel, ShowBox),
        SKV_OPERATION(SystemMessageSkel, ShowCoinImage),
        SKV_OPERATION(SystemMessageSkel, SetIsWin),
        SKV_OPERATION(SystemMessageSkel, ShowPlayAdd),
        SKV_OPERATION(SystemMessageSkel, ExitButton),
    };
    return kTable;
}

void SystemAlerts::OnEnable() {
    // Msg is copied only at this moment, so a change made while the object is visible appears the
    // next time it is enabled.
    if (auto* label = Refs.Component<Text>(*this, "SystemMsg")) label->Value = Msg;
}

} // namespace skv
