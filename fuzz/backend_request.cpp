// Feeds arbitrary bodies to every backend endpoint (no HTTPS in between).
// Input: first byte picks the endpoint, the rest is the body; the texts
// $ID, $NAME, $PW and $TOKEN become a real account's credentials so the
// account-bound handlers run too, and every request carries that account's
// session token in its header, so the squad calls get past it.
#include "engine/base/log.h"
#include "model/backend_records.h"
#include "model/json.h"
#include "world/backend/backend_service.h"
#include "world/login_throttle.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Fixture {
    std::filesystem::path Dir;
    // Never holds back: wrong passwords must not keep the fuzzer out of the handlers.
    skv::world::LoginThrottle Throttle{
        {.FreeFailuresPerAccount = 1 << 30, .FreeFailuresPerAddress = 1 << 30}};
    std::unique_ptr<skv::world::BackendService> Service;
    std::vector<std::string_view> Names;
    skv::SkelvoraGamerProfile Player;

    ~Fixture() {
        Service.reset();
        std::error_code ignored;
        if (!Dir.empty()) std::filesystem::remove_all(Dir, ignored);
    }
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

bool Setup(Fixture& f) {
    skv::log::Get().set_level(spdlog::level::off);
    char pattern[] = "/tmp/skv-fuzz-backend-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    f.Dir = dir;
    skv::world::BackendSettings settings;
    settings.GameServerIp = "127.0.0.1";
    settings.TokenKey = std::string(64, 'a');
    settings.PasswordHashIterations = 1;
    settings.Connections = 1;
    settings.Throttle = &f.Throttle;
    auto service = skv::world::BackendService::Open(dir / "world.db", settings);
    if (service.IsError()) std::abort();
    f.Service = std::move(service.Value());
    f.Names = skv::world::BackendService::EndpointNames();
    skv::world::HttpRequestIn reg{.Method = "POST",
                                  .Body = R"({"UserName":"fuzzer","Password":"pw","email":"f@z"})"};
    const auto answer = f.Service->Handle(reg, "RegisterSkelvoraGamer");
    auto profile = skv::FromJson<skv::SkelvoraGamerProfile>(answer.Body);
    if (profile.IsError()) std::abort();
    f.Player = profile.Value();
    return true;
}

Fixture& Get() {
    static Fixture fixture;
    static const bool ready = Setup(fixture);
    (void)ready;
    return fixture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto& fixture = Get();
    const auto endpoint = fixture.Names[data[0] % fixture.Names.size()];
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    body = Replace(body, "$ID", std::to_string(fixture.Player.GamerProfileId));
    body = Replace(body, "$NAME", "fuzzer");
    body = Replace(body, "$PW", "pw");
    body = Replace(body, "$TOKEN", *fixture.Player.NSPassword);
    skv::world::HttpRequestIn request{.Method = "POST",
                                      .ContentType = "application/json",
                                      .Body = body,
                                      .Token = *fixture.Player.NSPassword};
    const auto reply = fixture.Service->Handle(request, endpoint);
    // Bad input is a 4xx, never a crash and never a server error.
    if (reply.Status >= 500) std::abort();
    return 0;
}
