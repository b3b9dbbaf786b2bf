// GameContext construction.
#include "core/game_context.h"

#include "engine/app/services.h"
#include "net/crypto.h"

namespace skv {

namespace {
// Turns the client settings into the objects a run shares, and hooks them into the engine's
// services. A refused key does not stop construction: the link config then carries the problem in
// place of a cipher.
BackendSettings BackendFrom(const ClientSettings& s) {
    BackendSettings b;
    b.BaseUrl = s.BackendBaseUrl;
    b.CaFile = s.BackendCaFile.string();
    return b;
}
} // namespace

GameLinkConfig GameLinkConfig::FromSettings(const ClientSettings& settings) {
    GameLinkConfig config;
    config.SessionPort = settings.SessionPort;
    config.FeedPort = settings.FeedPort;
    config.UdpPort = settings.UdpPort;
    // Exactly one of Problem and Cipher is set on return; the ports are filled in either way.
    if (auto valid = ValidateCryptoKey(settings.CryptoKey); valid.IsError()) {
        config.Problem = valid.GetError();
    } else if (auto crypto = Crypto::Create(settings.CryptoKey); crypto.IsError()) {
        config.Problem = crypto.GetError();
    } else {
        config.Cipher = std::make_shared<const Crypto>(std::move(crypto).Value());
    }
    return config;
}

// The parameter is moved from first, so the later members read the Settings member. That relies on
// Settings being declared before them in the class.
GameContext::GameContext(ClientSettings settings, std::unique_ptr<SystemServices> system,
                         std::shared_ptr<storage::KeyStore> keys)
    : Settings(std::move(settings)), GameLink(GameLinkConfig::FromSettings(Settings)),
      Files(Settings.DataDir, std::move(keys)), Backend(BackendFrom(Settings)),
      System(system ? std::move(system) : std::make_unique<RecordedSystemServices>()) {}

void GameContext::InstallInto(Services& services) {
    Backend.InstallInto(services);
    Purchases->InstallInto(services);
    Videos->InstallInto(services);
    // Plain pointers: a store or player swapped in after this would leave the services with the
    // old one.
    services.Purchases = Purchases.get();
    services.Videos = Videos.get();
    services.IoInFlight.push_back([this] { return ServerTimeLine.load(); });
}

} // namespace skv
