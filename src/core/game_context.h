// What the game's components share for a whole run, across scene reloads: the
// settings, the game link's ports and cipher, the device files, the backend
// calls in flight and the system services. The program makes one and hands it to the component
// factories.
#pragma once

#include "engine/platform/purchases.h"
#include "engine/platform/rewarded_videos.h"
#include "engine/platform/system_services.h"
#include "model/gamer_info.h"
#include "model/settings.h"
#include "net/backend_client.h"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace skv {

struct Services;
class Crypto;

// The game link's ports and the text cipher every session of the run shares.
struct GameLinkConfig {
    int SessionPort = 95;
    int FeedPort = 97;
    int UdpPort = 91;
    // Null when the key was refused: the sessions then cannot log in.
    std::shared_ptr<const Crypto> Cipher;
    // Why there is no cipher, if there is none.
    std::optional<Error> Problem;

    static GameLinkConfig FromSettings(const ClientSettings& settings);
};

class GameContext {
public:
    // `system` null: the recorded services (headless runs). `keys` null: the
    // key file in the data dir.
    explicit GameContext(ClientSettings settings, std::unique_ptr<SystemServices> system = nullptr,
                         std::shared_ptr<storage::KeyStore> keys = nullptr);

    // A battle runs on the game server's clock (real time): while it is set a
    // fast run keeps real pace, as it does while a request is out.
    std::atomic<bool> ServerTimeLine{false};
    // Hooks the backend's completions, the store and the video player into
    // the engine's frame dispatch, and the battle's time line into its pacing.
    void InstallInto(Services& services);

    ClientSettings Settings;
    GameLinkConfig GameLink;
    GamerInfo Files;
    BackendHub Backend;
    std::unique_ptr<SystemServices> System;
    // The store and the rewarded-video player: scripted ones (answered by
    // tests) unless the program puts the sandbox's in before InstallInto.
    // Components hold them weakly: a test's context may go before its scene.
    std::shared_ptr<PurchaseService> Purchases = std::make_shared<ScriptedPurchaseService>();
    std::shared_ptr<RewardedVideoService> Videos = std::make_shared<ScriptedVideoService>();
    // The player's last sampled position (latitude, longitude), kept across
    // scene reloads so a restart does not lose the walk.
    std::optional<std::pair<float, float>> LastPosition;
};

} // namespace skv
