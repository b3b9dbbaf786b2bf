// Throughput of the profile codecs on a large profile (1,000 each of baits,
// boosters, bottles and battles): JSON write and parse, device-file write and
// read. Read the MB/s figures as ratios between the codecs: JSON parse
// against JSON write, the device file against JSON.
#include "model/device_file_codec.h"
#include "model/json.h"
#include "model/profile_records.h"

#include <benchmark/benchmark.h>

namespace {

// Builds one fixed profile and times four codec paths over it: JSON write, JSON parse, device-file
// write and device-file read. Each benchmark prepares its input before its timed loop, so building
// the profile is not measured, and the two reading benchmarks first encode that profile to get
// their input. After the loop each one reports its total bytes, which the library divides by the
// elapsed time.
skv::SkelvoraGamerProfile LargeProfile() {
    skv::SkelvoraGamerProfile p;
    p.GamerProfileId = 42;
    p.GamerName = "ghosty";
    p.Password = "secret";
    p.NSPassword = "credential";
    p.LevelX = "Level7";
    for (int i = 0; i < 1000; ++i) {
        skv::Bait bait;
        // Starting at 100000 keeps each bait id six digits long, up to 100999, while the booster
        // and bottle ids below grow from one digit to three.
        bait.BaitId = 100000 + i;
        bait.BaitName = "bait_ghosty_" + std::to_string(bait.BaitId);
        bait.Gamer = "ghosty";
        bait.Lat = 48.8566f + static_cast<float>(i) * 1e-4f;
        bait.Lng = 2.3522f;
        bait.Range = 250;
        // The last argument stays within 0 to 999 even if the loop count is raised: i = 1000 would
        // give 0 again.
        bait.TrapSetDate = skv::DateTime::Make(2024, 1, 1, 12, 0, 0, i % 1000);
        bait.ChargerCapacity = 3600;
        bait.BatteryCharger = 1800.25;
        bait.BaitStatus = "Operational";
        bait.BaitType = "Normal";
        p.Baits.push_back(bait);
        skv::Booster booster;
        booster.BoosterId = i;
        booster.Range = 540;
        booster.Duration = 600;
        booster.BoosterName = "booster_ghosty_" + std::to_string(i);
        booster.BoosterStatus = "Picked";
        p.Boosters.push_back(booster);
        skv::Bottle bottle;
        bottle.BottleId = i;
        bottle.Gamer = "ghosty";
        bottle.BottleName = "bottle_ghosty_" + std::to_string(i);
        bottle.BottleStatus = "HasGhost";
        bottle.GhostName = "momo_12_easy_3_40";
        p.Bottles.push_back(bottle);
        skv::Battle battle;
        battle.Gamer = "ghosty";
        battle.BattleDate = skv::DateTime::Make(2023, 6, 1, 8, 30, 0, 0, skv::DateTimeKind::Utc);
        battle.Lat = 48.856613;
        battle.Long = 2.352222;
        battle.BattleResult = "SkelvoraBusted";
        battle.GhostName = "momo_12_easy_3_40";
        battle.BattleDurationInSeconds = 41.7;
        p.Battles.push_back(battle);
    }
    return p;
}

// Shared by the write and read benchmarks, because Decode has to be given the key that Encode
// used.
const skv::storage::SecretKey kKey{};

void BM_JsonWrite(benchmark::State& state) {
    const auto profile = LargeProfile();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = skv::ToJson(profile);
        // Adds up the real output sizes, so the total needs no assumption that each pass yields
        // the same length.
        bytes += text.size();
        // Makes the result count as used; otherwise the optimizer could drop work whose output
        // nobody reads.
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_JsonWrite);

void BM_JsonParse(benchmark::State& state) {
    const std::string text = skv::ToJson(LargeProfile());
    for (auto _ : state) {
        auto profile = skv::FromJson<skv::SkelvoraGamerProfile>(text);
        benchmark::DoNotOptimize(profile);
    }
    // The input never changes, so passes times its length is the total: 10 passes over 500,000
    // bytes count as 5,000,000. The product is unsigned, hence the cast.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParse);

void BM_DeviceFileWrite(benchmark::State& state) {
    // Held as an optional because that is the form handed to Encode; wrapping it here keeps the
    // copy out of the timing.
    const std::optional<skv::SkelvoraGamerProfile> profile = LargeProfile();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto encoded = skv::devfile::Encode(profile, &kKey);
        bytes += encoded->size();
        benchmark::DoNotOptimize(encoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DeviceFileWrite);

void BM_DeviceFileRead(benchmark::State& state) {
    const std::string bytes = skv::devfile::Encode(std::optional(LargeProfile()), &kKey).Value();
    for (auto _ : state) {
        auto profile = skv::devfile::Decode<skv::SkelvoraGamerProfile>(bytes, &kKey);
        benchmark::DoNotOptimize(profile);
    }
    // Counts encoded bytes, not the JSON length, so two codecs that take equal time show different
    // MB/s when their encodings differ in size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DeviceFileRead);

} // namespace
