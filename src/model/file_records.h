// Records that live only in the device files, and the game-server clock
// sample.
#pragma once

#include "model/date_time.h"
#include "model/fields.h"

#include <cstdint>
#include <map>

namespace skv {

struct LoginLog {
    DateTime LoginDate;
    DateTime ExitDate;

    // On disk this is two date-times of 9 bytes each, 18 after the header, in the order listed
    // here.
    SKV_RECORD(LoginLog, LoginDate, ExitDate)
};

struct GamerProgressTimeAndSound {
    float Time = 0;
    bool mute = false;

    SKV_RECORD(GamerProgressTimeAndSound, Time, mute)
};

struct TutorialVideo {
    bool GamerSawTheVideo = false;

    SKV_RECORD(TutorialVideo, GamerSawTheVideo)
};

struct RewardDay {
    DateTime DateReward;
    bool Selected = false;
    std::int32_t Coins = 0;

    SKV_RECORD(RewardDay, DateReward, Selected, Coins)
};

struct BonusRewards {
    std::int32_t DayCounter = 1;
    // Each entry takes 18 bytes in the file: 4 for the key, 9 for the date, 1 for Selected and 4
    // for Coins.
    std::map<std::int32_t, RewardDay> RewardCalender;

    SKV_RECORD(BonusRewards, DayCounter, RewardCalender)
};

struct ServerClockSync {
    OptString Gamer;
    DateTime TimeMsgSent;
    DateTime TimeMsgReceived;
    std::int32_t DiffernceInSeconds = 0;

    // The macro turns each name into text as spelled, so renaming a member also changes the name
    // given to visitors.
    SKV_RECORD(ServerClockSync, Gamer, TimeMsgSent, TimeMsgReceived, DiffernceInSeconds)
};

} // namespace skv
