// What the game's components share for a whole run, across scene reloads: the
// settings, the device files, the backend calls in flight and the system
// services. The program makes one and hands it to the component factories.
#pragma once

#include "engine/platform/system_services.h"
#include "model/gamer_info.h"
#include "model/settings.h"
#include "net/backend_client.h"

#include <memory>

namespace skv {

struct Services;

class GameContext {
public:
    // `system` null: the recorded services (headless runs). `keys` null: the
    // key file in the data dir.
    explicit GameContext(ClientSettings settings, std::unique_ptr<SystemServices> system = nullptr,
                         std::shared_ptr<storage::KeyStore> keys = nullptr);

    // Hooks the backend's completions into the engine's frame dispatch.
    void InstallInto(Services& services) { Backend.InstallInto(services); }

    ClientSettings Settings;
    GamerInfo Files;
    BackendHub Backend;
    std::unique_ptr<SystemServices> System;
};

} // namespace skv
