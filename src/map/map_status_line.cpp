// MapStatusLine.
#include "map/map_status_line.h"

#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"

namespace skv {

// Turns the state of the game link into one line of text and shows or hides that line to match. On
// each update the controller's link status and its ghost-list flag go through the pure mapping
// here, and an empty result means hidden. The flag matters only while the link is open.
std::string MapStatusLine::TextFor(GameLinkStatus status, bool ghostListSinceOpen) {
    switch (status) {
    case GameLinkStatus::Connecting:
        return "Reaching the game server...";
    case GameLinkStatus::Reconnecting:
        return "Lost the game server. Reconnecting...";
    case GameLinkStatus::Lost:
        return "Offline: trying again every few seconds...";
    case GameLinkStatus::Open:
        return ghostListSinceOpen ? "" : "Scanning for Skelvoras...";
    case GameLinkStatus::NotWanted:
    case GameLinkStatus::Stopped:
        return ""; // before the login, or a panel says why
    }
    return "";
}

void MapStatusLine::Update(float) {
    const auto* c = Refs.Component<Connection>(*this, "MePlayer");
    // Without a Connection the text stays empty, so the line hides as it does before login.
    const std::string text = c ? TextFor(c->LinkStatus(), c->GhostListSinceOpen()) : "";
    GameObject* line = Refs.Get(*this, "Line");
    if (!line) return;
    if (text.empty()) {
        if (line->ActiveSelf()) line->SetActive(false);
        return;
    }
    // The label is written before the line is activated, so a reappearing line doesn't show its
    // previous message.
    if (auto* label = Refs.Component<Text>(*this, "Label"); label && label->Value != text)
        label->Value = text;
    if (!line->ActiveSelf()) line->SetActive(true);
}

} // namespace skv
