// The one message box of the game (SystemMessageSkel): title, message, title
// colour, button captions and a few layouts; it carries the rewarded-video
// offers and finishes a won battle when the player leaves it. SystemAlerts
// shows a fixed text when it becomes visible.
#pragma once

#include "engine/scene/scene_refs.h"
#include "engine/ui/widgets.h"

#include <cstdint>
#include <string>
#include <vector>

namespace skv {

class SystemMessageSkel final : public Component {
public:
    SKV_COMPONENT(SystemMessageSkel)
    OperationTable Operations() const override;

    // Child elements: txtOk, txtOk1, btnAdsTxt, Title, Msg (texts); MePlayer,
    // Buy, Ok, Ok1, ShowBuyBait, OKSelective, CoinImage, Ads, ContainerPanel;
    // TalkToAd: the object whose TalkToAd starts the rewarded videos.
    SceneRefs Refs{"txtOk",
                   "txtOk1",
                   "btnAdsTxt",
                   "Title",
                   "Msg",
                   "MePlayer",
                   "Buy",
                   "Ok",
                   "Ok1",
                   "ShowBuyBait",
                   "OKSelective",
                   "CoinImage",
                   "Ads",
                   "ContainerPanel",
                   SceneRefs::Optional("TalkToAd")};
    const SceneRefs* References() const override { return &Refs; }

    bool IsWin = false;
    std::int32_t reward_coins = -1;
    bool show_freecoins_dbx = false;

    void SetTitleMsg(const std::string& title, const std::string& msg, float r, float g, float b,
                     float a, const std::string& ok, bool show_double_reward,
                     std::int32_t rewardcoins, bool show_freecoin_db, bool selective);
    void ShowOK();
    void ShowBuy();
    void ShowSelectiveBuy();
    void ShowOKSelective();
    void ShowBox();
    void ShowCoinImage();
    void SetIsWin() { IsWin = true; }
    void ShowPlayAdd();
    void ExitButton();

    // What reached the game: finished wins and the rewarded videos asked for
    // (free-coins flag, reward coins).
    int WinsFinished = 0;
    std::vector<std::pair<bool, std::int32_t>> VideosStarted;

private:
    void Show(const char* name, bool on) { Refs.SetActive(*this, name, on); }
    void FinishWin();
};

class SystemAlerts final : public Component {
public:
    SKV_COMPONENT(SystemAlerts)
    void OnEnable() override;
    std::string Msg;
    SceneRefs Refs{"SystemMsg"}; // the text label
    const SceneRefs* References() const override { return &Refs; }
};

} // namespace skv
