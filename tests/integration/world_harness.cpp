// The in-process world for integration tests, and a libcurl HTTPS client.
#include "integration/world_harness.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace skv::testing {

namespace {

// Runs a world inside the test process and sends it real HTTPS requests. Start fills in the
// options once and hands over to Restart, which builds the world from them, so later restarts keep
// the same settings and data dir. Post and Request pass the world's current base URL and CA file
// to HttpsRequest, which makes one blocking transfer on its own curl handle. AppendBody gathers
// both body and header bytes; returning a smaller count than it was given would make curl abort
// the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void GlobalCurlInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("skv-world-test-" + std::to_string(random()));
        // False means the name is already taken, so another number is drawn and the dir is always
        // a new one. Other errors throw.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

HttpResult HttpsRequest(const std::string& method, const std::string& url, const std::string& body,
                        const std::filesystem::path& caFile, const std::string& contentType,
                        const RequestFrom& from) {
    GlobalCurlInit();
    HttpResult result;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        result.Error = "curl_easy_init failed";
        return result;
    }
    curl_slist* headers = nullptr;
    if (!contentType.empty())
        headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
    // A header with no value removes curl's own "Expect: 100-continue", so a large body goes out
    // without waiting for an interim answer.
    headers = curl_slist_append(headers, "Expect:");
    if (!from.Token.empty())
        headers = curl_slist_append(headers, ("Authorization: Bearer " + from.Token).c_str());
    // The "host!" prefix makes curl read the value as an address, not as a network interface's
    // name.
    const std::string source = "host!" + from.Address;
    if (!from.Address.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, source.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L); // paths go as written, "../" included
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.Body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.Headers);
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // curl keeps this pointer without copying, so body must outlive the transfer. The explicit
        // size lets bodies with zero bytes go out whole.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        // This changes only the verb; a body is sent only if the fields below are set.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
        }
    }
    const CURLcode code = curl_easy_perform(curl);
    // An HTTP error such as 404 still counts as CURLE_OK here, so it arrives in Status with Error
    // empty.
    if (code == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.Status);
    } else {
        result.Error = curl_easy_strerror(code);
    }
    // curl does not copy the list, so it can be freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

std::unique_ptr<WorldHarness>
WorldHarness::Start(const std::function<void(world::WorldOptions&)>& adjust) {
    std::unique_ptr<WorldHarness> harness(new WorldHarness());
    auto& options = harness->options_;
    options.DataDir = harness->dir_.Path() / "world";
    options.HttpsPort = 0;
    options.SessionPort = 0;
    options.FeedPort = 0;
    options.UdpPort = 0;
    // Tests make many accounts; the hash format records the rounds, so this
    // changes nothing but speed.
    options.PasswordHashIterations = 1000;
    // The backend's suites count a player's items exactly: no starter items
    // unless a test asks for them.
    options.StarterInventory = false;
    // Runs after the defaults, so a test can override any of them.
    if (adjust) adjust(options);
    harness->Restart();
    return harness;
}

WorldHarness::~WorldHarness() {
    // Stopped before the members go; dir_ is declared first and so is removed last, after the
    // world is destroyed.
    if (world_) world_->Stop();
}

void WorldHarness::Restart() {
    if (world_) world_->Stop();
    // The old world is gone before the new one opens the same data dir. Ports left at 0 are chosen
    // anew, so a URL from before the restart goes stale.
    world_.reset();
    auto started = world::World::Start(options_);
    if (started.IsError()) {
        ADD_FAILURE() << "the world did not start: " << started.GetError().Message;
        std::abort();
    }
    world_ = std::move(started.Value());
}

std::string WorldHarness::BaseUrl() const { return world_->BackendBaseUrl(); }

HttpResult WorldHarness::Post(const std::string& endpoint, const std::string& body,
                              const RequestFrom& from) const {
    return HttpsRequest("POST", BaseUrl() + "/api/Skelvora/" + endpoint, body, world_->CaFile(),
                        "application/json", from);
}

HttpResult WorldHarness::Request(const std::string& method, const std::string& path,
                                 const std::string& body, const std::string& contentType) const {
    return HttpsRequest(method, BaseUrl() + path, body, world_->CaFile(), contentType);
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    // An unreadable file yields no characters, which leaves s empty.
    s << in.rdbuf();
    return s.str();
}

} // namespace skv::testing
