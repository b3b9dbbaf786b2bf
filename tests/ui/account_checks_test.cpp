// The registration form's e-mail pattern, against the pattern itself (the
// call-sign rules are tested in tests/model/call_sign_test.cpp).
#include "ui/account_checks.h"

#include <gtest/gtest.h>

#include <random>
// libstdc++'s regex trips GCC's maybe-uninitialized analysis under the
// sanitizers; the test only uses it as the reference for the pattern.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>

namespace skv {
namespace {

TEST(Email, TableOfCases) {
    const std::pair<const char*, bool> cases[] = {
        {"hunter@example.org", true},
        {"Hunter@Example.org", false}, // "r@E": the domain must start lower-case
        {"HUNTER@EXAMPLE.ORG", false},
        {"Hunter@example.org", true}, // a lower-case part matches
        {"hunterexample.org", false},
        {"a@b.c", true},
        {"a@b-c", true}, // label "b", "-" as the any-character, "c"
        {"a@bxc", true}, // the dot of the pattern is any character
        {"@b.c", false},
        {"a@b\nc", false},
        {"a@b-.c", false}, // "b-" is no label and "." no final label
        {"x y@host.tld", true},
        {"", false},
    };
    for (const auto& [input, valid] : cases) EXPECT_EQ(EmailMatchesPattern(input), valid) << input;
}

TEST(Email, AgreesWithThePatternAsARegex) {
    const std::regex pattern{std::string(kEmailPattern)};
    const std::string alphabet = "ab9-.@A_&;\n";
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        const int length = static_cast<int>(random() % 9);
        for (int k = 0; k < length; ++k) s += alphabet[random() % alphabet.size()];
        ASSERT_EQ(EmailMatchesPattern(s), std::regex_search(s, pattern)) << '"' << s << '"';
    }
}

TEST(Email, LongInputsAreDecidedWithoutBacktracking) {
    // 200 local-part characters and no "@": a backtracking regex explodes here.
    EXPECT_FALSE(EmailMatchesPattern(std::string(200, 'a') + "!"));
    EXPECT_TRUE(EmailMatchesPattern(std::string(5000, 'a') + "@b.c"));
}

TEST(AccountTexts, TheAddressShownIsTheOriginOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"https://127.0.0.1:8443/", "https://127.0.0.1:8443"},
        {"https://user:secret@hq.example:443/api?key=1#x", "https://hq.example:443"},
        {"hq.example/path", "hq.example"},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(UrlOrigin(url), origin) << url;
    EXPECT_EQ(NoAnswerText("https://a:b@10.0.0.5:8443/x"),
              "The world at https://10.0.0.5:8443 does not answer. Check that it is running and "
              "reachable, then try again");
    EXPECT_NE(NoAnswerText("").find("give base_url under [backend]"), std::string::npos);
    EXPECT_EQ(ProfileNotSavedText("/home/h/.local/share/skelvora",
                                  "cannot write /home/h/.local/share/skelvora/gamer_profile.bin: "
                                  "No space left on device"),
              "Your profile could not be saved in /home/h/.local/share/skelvora (No space left on "
              "device). Play on; the next start will ask you to log in again");
}

} // namespace
} // namespace skv
