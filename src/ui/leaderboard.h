// The leaderboard's rows: running numbers, rank pictures and the row texts a
// list of hunters becomes, and the name of the shared screenshot.
#pragma once

#include "model/backend_records.h"

#include <string>
#include <vector>

namespace skv {

// The picture of a rank ("Level7" -> "Ranks/Level7"); the resource loader
// keeps it inside the assets folder whatever the text holds.
std::string GetRank(const std::string& rank);

// What one row of the panel shows.
struct LeaderboardRowText {
    std::string OrderNo; // "1.", "2.", ...
    std::string GamerName;
    std::string RankSprite;
};

// The rows for a list in its order, numbered from 1.
std::vector<LeaderboardRowText> LeaderboardRows(const std::vector<LeaderBoard>& players);

// The screenshot share's file in the cache folder.
inline constexpr const char* kSharedImageName = "shared img.png";

} // namespace skv
