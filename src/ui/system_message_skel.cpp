// SystemMessageSkel and SystemAlerts.
#include "ui/system_message_skel.h"

#include "core/connection.h"

namespace skv {

namespace {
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
    SetLabel(Refs.Component<Text>(*this, "btnAdsTxt"), rewardcoins == -1 ? "Free Coins" : "Double");
    if (!show_double_reward) return;
    Show("Ads", true);
    Show("Ok", true);
    reward_coins = rewardcoins;
    SetLabel(Refs.Component<Text>(*this, "txtOk"), ok);
}

void SystemMessageSkel::ShowOK() {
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
    IsWin = false;
    // FIXME: the controller's BattleSceneFinsihedWithWinning_2() here once the
    // battle view lands.
    SKV_LOG_INFO("won battle finished from the dialog");
}

void SystemMessageSkel::ShowPlayAdd() {
    if (IsWin) FinishWin();
    VideosStarted.emplace_back(show_freecoins_dbx, reward_coins);
    // FIXME: TalkToAd starts the rewarded video with these two values once the
    // video ads land.
    SKV_LOG_INFO("rewarded video asked for (free coins: {}, reward: {})", show_freecoins_dbx,
                 reward_coins);
    reward_coins = -1;
    show_freecoins_dbx = false;
}

void SystemMessageSkel::ExitButton() {
    reward_coins = -1;
    if (IsWin) FinishWin();
}

bool SystemMessageSkel::Invoke(std::string_view operation, std::string_view) {
    if (operation == "ShowOK")
        ShowOK();
    else if (operation == "ShowBuy")
        ShowBuy();
    else if (operation == "ShowSelectiveBuy")
        ShowSelectiveBuy();
    else if (operation == "ShowOKSelective")
        ShowOKSelective();
    else if (operation == "ShowBox")
        ShowBox();
    else if (operation == "ShowCoinImage")
        ShowCoinImage();
    else if (operation == "SetIsWin")
        SetIsWin();
    else if (operation == "ShowPlayAdd")
        ShowPlayAdd();
    else if (operation == "ExitButton")
        ExitButton();
    else
        return false;
    return true;
}

void SystemAlerts::OnEnable() {
    if (auto* label = Refs.Component<Text>(*this, "SystemMsg")) label->Value = Msg;
}

} // namespace skv
