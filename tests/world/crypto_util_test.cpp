// Password hashes, random texts and tokens of the world.
#include "world/crypto_util.h"

#include <gtest/gtest.h>

#include <set>

namespace skv::world {
namespace {

TEST(PasswordHash, VerifiesOnlyTheSamePassword) {
    // The 1000 is the iteration count. Verifying takes no count of its own, so it has to come from
    // the stored text.
    const std::string stored = HashPassword("correct horse", 1000);
    EXPECT_TRUE(VerifyPassword("correct horse", stored));
    struct Case {
        // Near misses: one letter short, a trailing space, another case, nothing, a trailing
        // newline. Input is neither trimmed nor case-folded.
        const char* Attempt;
    } cases[] = {
        {"correct hors"}, {"correct horse "}, {"Correct horse"}, {""}, {"correct horse\n"}};
    for (const auto& c : cases) EXPECT_FALSE(VerifyPassword(c.Attempt, stored)) << c.Attempt;
}

TEST(PasswordHash, NeverHoldsThePasswordAndSaltsEachHash) {
    const std::string first = HashPassword("hunter22", 1000);
    const std::string second = HashPassword("hunter22", 1000);
    // The same password gives different texts because of the salt, so stored hashes can't be
    // compared with each other, only verified.
    EXPECT_NE(first, second);
    EXPECT_EQ(first.find("hunter22"), std::string::npos);
    EXPECT_TRUE(first.starts_with("pbkdf2-sha256$1000$"));
    EXPECT_TRUE(VerifyPassword("hunter22", second));
}

TEST(PasswordHash, MalformedStoredTextsNeverVerify) {
    const std::string good = HashPassword("pw", 1000);
    // Swaps the last digit for one sure to differ: a final 0 becomes 1, anything else becomes 0.
    const std::string tampered = good.substr(0, good.size() - 1) + (good.back() == '0' ? "1" : "0");
    // Covers missing fields, a salt that is not hex, a negative count, one beyond 32 bits, another
    // scheme and a hash of just two bytes.
    const char* malformed[] = {"",
                               "pw",
                               "pbkdf2-sha256$",
                               "pbkdf2-sha256$1000$zz$00",
                               "pbkdf2-sha256$-5$00$00",
                               "pbkdf2-sha256$99999999999$00$00",
                               "md5$1000$00$00",
                               "pbkdf2-sha256$1000$0011$0011"};
    EXPECT_FALSE(VerifyPassword("pw", tampered));
    for (const char* text : malformed) EXPECT_FALSE(VerifyPassword("pw", text)) << text;
}

TEST(RandomText, AlphanumericHasTheLengthAndAlphabet) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string key = RandomAlphanumeric(16);
        ASSERT_EQ(key.size(), 16u);
        // isalnum is undefined for negative values, hence the cast.
        for (char c : key) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << key;
        seen.insert(key);
    }
    // With 62 possible characters in 16 places, a repeat among 50 keys is practically impossible.
    EXPECT_EQ(seen.size(), 50u);
    const std::string hex = RandomHex(20);
    // The argument counts bytes, and each takes two digits.
    EXPECT_EQ(hex.size(), 40u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Hmac, MatchesTheKnownVector) {
    // RFC 4231 test case 2: key "Jefe", data "what do ya want for nothing?".
    EXPECT_EQ(HmacHex("4a656665", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(SecureEquals, ComparesWholeTexts) {
    EXPECT_TRUE(SecureEquals("abc", "abc"));
    EXPECT_TRUE(SecureEquals("", ""));
    EXPECT_FALSE(SecureEquals("abc", "abd"));
    // A matching beginning is not enough when the lengths differ.
    EXPECT_FALSE(SecureEquals("abc", "abcd"));
}

} // namespace
} // namespace skv::world
