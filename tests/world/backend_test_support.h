// Helpers for the backend tests: a running world, players registered through
// it, requests built from the shared records and answers read back with them.
#pragma once

#include "integration/world_harness.h"
#include "model/backend_records.h"
#include "model/json.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace skv::testing {

class BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_ = WorldHarness::Start([this](world::WorldOptions& o) { Adjust(o); });
    }
    // A suite's own world settings.
    virtual void Adjust(world::WorldOptions&) {}

    // Registers `name` and returns the profile the world answered with.
    SkelvoraGamerProfile Register(const std::string& name,
                                  const std::string& password = "secret1") {
        SkelvoraRegister request;
        request.UserName = name;
        request.Password = password;
        request.email = name + "@example.org";
        const auto result = world_->Post("RegisterSkelvoraGamer", ToJson(request));
        EXPECT_EQ(result.Status, 200) << name << ": " << result.Body << result.Error;
        auto profile = Read<SkelvoraGamerProfile>(result);
        registered_[name] = profile;
        return profile;
    }

    // The profile Register returned for `name`; `otherwise` for a name never registered.
    const SkelvoraGamerProfile& ProfileOf(const std::string& name,
                                          const SkelvoraGamerProfile& otherwise) const {
        auto found = registered_.find(name);
        return found == registered_.end() ? otherwise : found->second;
    }

    SkelvoraGamerProfile Login(const std::string& name, const std::string& password) {
        SkelvoraLogin request;
        request.UserName = name;
        request.Password = password;
        const auto result = world_->Post("LoginSkelvoraGamer", ToJson(request));
        EXPECT_EQ(result.Status, 200) << result.Body;
        return Read<SkelvoraGamerProfile>(result);
    }

    // A request record carrying the profile's credentials.
    template <typename Request> static Request For(const SkelvoraGamerProfile& profile) {
        Request request;
        SetCredentials(request, profile);
        return request;
    }

    // Posts as the client does: a record with credentials also carries its
    // token in the header.
    template <typename Request>
    HttpResult Post(const std::string& endpoint, const Request& request,
                    JsonStyle style = JsonStyle::Compact) {
        RequestFrom from;
        if constexpr (requires { request.NPassword; }) from.Token = request.NPassword.value_or("");
        return world_->Post(endpoint, ToJson(request, style), from);
    }

    // Posts a record without credentials on behalf of `caller` (its session token).
    template <typename Request>
    HttpResult PostAs(const SkelvoraGamerProfile& caller, const std::string& endpoint,
                      const Request& request) {
        return world_->Post(endpoint, ToJson(request),
                            RequestFrom{.Token = caller.NSPassword.value_or("")});
    }

    // Parses a 200 answer; a failed test with a default value otherwise.
    template <typename T> static T Read(const HttpResult& result) {
        EXPECT_EQ(result.Status, 200) << result.Body;
        auto parsed = FromJson<T>(result.Body);
        if (parsed.IsError()) {
            ADD_FAILURE() << "answer does not parse: " << parsed.GetError().Message << "\n"
                          << result.Body;
            return T{};
        }
        return std::move(parsed).Value();
    }

    std::unique_ptr<WorldHarness> world_;
    std::map<std::string, SkelvoraGamerProfile> registered_;
};

} // namespace skv::testing
