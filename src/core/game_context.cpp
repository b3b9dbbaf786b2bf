// GameContext construction.
#include "core/game_context.h"

namespace skv {

namespace {
BackendSettings BackendFrom(const ClientSettings& s) {
    BackendSettings b;
    b.BaseUrl = s.BackendBaseUrl;
    b.CaFile = s.BackendCaFile.string();
    return b;
}
} // namespace

GameContext::GameContext(ClientSettings settings, std::unique_ptr<SystemServices> system,
                         std::shared_ptr<storage::KeyStore> keys)
    : Settings(std::move(settings)), Files(Settings.DataDir, std::move(keys)),
      Backend(BackendFrom(Settings)),
      System(system ? std::move(system) : std::make_unique<RecordedSystemServices>()) {}

} // namespace skv
