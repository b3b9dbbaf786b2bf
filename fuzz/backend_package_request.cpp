// Feeds arbitrary requests to the model-package host (no HTTPS in between).
// Input: the path after the container's, then "?" and the access query. A
// query the fuzzer makes is never signed with the host's key, so no input
// may be served; the signed-query path is seeded by a prefix byte "!" that
// swaps in a valid query and keeps the path.
#include "engine/base/log.h"
#include "world/packages/package_host.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

const std::string kKey(64, 'f');

struct Fixture {
    std::filesystem::path Dir;
    std::unique_ptr<skv::world::PackageHost> Host;
    std::string Query;
    ~Fixture() {
        Host.reset();
        std::error_code ignored;
        if (!Dir.empty()) std::filesystem::remove_all(Dir, ignored);
    }
};

Fixture& Get() {
    static Fixture f;
    if (!f.Host) {
        skv::log::Init({.ConsoleLevel = spdlog::level::off});
        f.Dir = std::filesystem::temp_directory_path() /
                ("skv-fuzz-packages-" + std::to_string(::getpid()));
        f.Host = std::make_unique<skv::world::PackageHost>(kKey, f.Dir);
        const auto now = std::chrono::system_clock::now();
        f.Query = skv::world::IssueAccessQuery(kKey, now - std::chrono::hours(1),
                                               now + std::chrono::hours(24 * 365));
    }
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = Get();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool signed_ = text.starts_with('!');
    if (signed_) text.remove_prefix(1);
    const size_t question = text.find('?');
    skv::world::HttpRequestIn request;
    request.Method = "GET";
    request.Path = std::string(skv::world::kPackagesPath) + std::string(text.substr(0, question));
    request.Query = signed_                              ? f.Query.substr(1)
                    : question == std::string_view::npos ? std::string()
                                                         : std::string(text.substr(question + 1));
    const auto reply = f.Host->Handle(request);
    if (!signed_ && reply.Status != 403) std::abort(); // served or looked up without a signature
    if (reply.Status == 200 && !reply.Body.starts_with("glTF")) std::abort();
    return 0;
}
