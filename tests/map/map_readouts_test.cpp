// The texts over the map: the status line for each state of the game link,
// and the readout under the GPS bar.
#include "map/gps_status.h"
#include "map/map_status_line.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

// Calls the two text functions of the map directly and compares whole strings, so any rewording
// shows up here. No scene or link is needed, since the state goes in as plain arguments.
TEST(MapStatusLine, SaysWhyNoFreshGhostsAreShown) {
    struct Case {
        GameLinkStatus Status;
        bool ListSinceOpen;
        const char* Text;
    };
    // Open is listed with both flag values because there the flag decides the text: false asks for
    // patience, true clears the line.
    const Case cases[] = {
        {GameLinkStatus::NotWanted, false, ""},
        {GameLinkStatus::Connecting, false, "Reaching the game server..."},
        {GameLinkStatus::Open, false, "Scanning for Skelvoras..."},
        {GameLinkStatus::Open, true, ""},
        {GameLinkStatus::Reconnecting, true, "Lost the game server. Reconnecting..."},
        {GameLinkStatus::Lost, true, "Offline: trying again every few seconds..."},
        {GameLinkStatus::Stopped, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapStatusLine::TextFor(c.Status, c.ListSinceOpen), c.Text)
            << static_cast<int>(c.Status) << " " << c.ListSinceOpen;
}

TEST(GPS_Status, ShowsTheAccuracyOrWhyThereIsNone) {
    EXPECT_EQ(GPS_Status::TextFor(false, true, 12.4f), "\u00b112 m");
    // 12.4 gives 12 and 65.5 gives 66, so the accuracy is rounded to the nearest metre, not cut.
    EXPECT_EQ(GPS_Status::TextFor(false, true, 65.5f), "\u00b166 m");
    EXPECT_EQ(GPS_Status::TextFor(false, false, 0.0f), "no fix yet");
    // The first flag wins even though a fix is reported.
    EXPECT_EQ(GPS_Status::TextFor(true, true, 0.0f), "simulated walk");
}

} // namespace
} // namespace skv
