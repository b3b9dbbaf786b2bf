// Connection: the leaderboard. The list comes from the backend's
// "GetLeaderboard" and is kept until a refresh replaces it; the panel is shown
// from that cache, and a failed fetch leaves the list and the rows as they were.
#include "ui/leaderboard.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "net/backend_client.h"
#include "squad/squad_rows.h"

namespace skv {

std::string GetRank(const std::string& rank) { return "Ranks/" + rank; }

std::vector<LeaderboardRowText> LeaderboardRows(const std::vector<LeaderBoard>& players) {
    std::vector<LeaderboardRowText> rows;
    rows.reserve(players.size());
    int n = 1;
    for (const LeaderBoard& p : players)
        rows.push_back(
            {std::to_string(n++) + ".", p.GamerName.value_or(""), GetRank(p.LevelX.value_or(""))});
    return rows;
}

namespace {

// Ten rows fit the panel's list.
constexpr float kRowHeight = 60.0f;

void ShowPanel(Connection& c) {
    if (GameObject* panel = c.Ref("LeaderboardPanel")) panel->SetActive(true);
}

// The rows of `players` in place of the old ones, the list back at its top.
void FillRows(Connection& c, const std::vector<LeaderBoard>& players) {
    GameObject* content = c.Ref("LeaderboardContent");
    GameObject* templ = c.Ref("leaderboardTemplate");
    if (!content || !templ) return;
    squad::ClearRows(*content);
    int index = 0;
    for (const LeaderboardRowText& row : LeaderboardRows(players)) {
        GameObject& made = squad::AddRow(*templ, *content, "Row" + std::to_string(index++));
        squad::SetText(made, "lblMemberName", row.GamerName);
        squad::SetSprite(made, "imgLevel", row.RankSprite);
        squad::SetText(made, "lblOrderNo", row.OrderNo);
    }
    squad::StackRows(*content, kRowHeight);
}

void SpringToTop(Connection& c) {
    // This scroll view's normalised position is 1 at the top, so the list
    // springs up with a positive velocity.
    if (GameObject* view = c.Ref("LeaderboardRect"))
        if (auto* scroll = view->GetComponent<ScrollRect>()) scroll->Velocity = {0.0f, 1000.0f};
}

} // namespace

void Connection::GetLeaderBoard(bool refresh, bool display) {
    try {
        if (Leaderboard.top_10_players && !refresh) {
            // The cached list, even an empty one, opens at once.
            if (display) ShowPanel(*this);
            return;
        }
        FillLeaderBoard(display);
    } catch (const std::exception& e) {
        SKV_LOG_WARN("GetLeaderBoard: {}", e.what());
    }
}

void Connection::GetLeaderboardViaLeaderboardPanel() { GetLeaderBoard(false, true); }

void Connection::WarmLeaderboardCache() { GetLeaderBoard(false, false); }

void Connection::CloseLeaderboardPanel() {
    if (GameObject* panel = Ref("LeaderboardPanel")) panel->SetActive(false);
    EnableClickingMomoAndGoodMomo(false);
}

void Connection::FillLeaderBoard(bool display) {
    const auto gamer = GetGamer();
    if (!Game || !gamer) {
        SKV_LOG_WARN("FillLeaderBoard: no {}", Game ? "player" : "backend");
        return;
    }
    SkelvoraLogin login;
    login.UserName = gamer->GamerName;
    login.Password = gamer->Password;
    ++Leaderboard.FetchesStarted;
    // The call is asynchronous: its answer comes in a later frame, so the
    // tap's frame is never held up.
    BackendClient client(Game->Backend, Leaderboard.Life);
    Connection* self = this;
    client.Post("GetLeaderboard", login, [self, display](const BackendResponse& r) {
        if (!r.Success) {
            SKV_LOG_INFO("GetLeaderboard: no list ({} {})", r.Status, r.Reason);
            return;
        }
        auto players = ParseBackendBody<std::vector<LeaderBoard>>("GetLeaderboard", r);
        if (players.IsError()) return; // the earlier list and rows stay
        self->Leaderboard.top_10_players = std::move(players.Value());
        FillRows(*self, *self->Leaderboard.top_10_players);
        if (display) ShowPanel(*self);
        SpringToTop(*self);
        SKV_LOG_INFO("GetLeaderboard: {} hunters", self->Leaderboard.top_10_players->size());
    });
}

} // namespace skv
