// The text cipher: exact output, the edge cases of padding, bad input, threads.
#include "net/crypto.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace skv {
namespace {

// Exactly 16 printable ASCII characters, the only length Create accepts: two 8-byte keys for
// two-key triple DES.
constexpr std::string_view kKey = "abcdefghijklmnop";

Crypto MakeCrypto() {
    auto crypto = Crypto::Create(kKey);
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a Crypto cannot do.
    EXPECT_FALSE(crypto.IsError());
    return std::move(crypto).Value();
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Reading the bytes as unsigned matters for values above 0x7f: a negative char would shift to
    // a negative index. As it is, 0xc3 gives "c3".
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Runs the openssl command-line tool on `plain` and returns its Base64 output.
std::string OpensslEncrypt(std::string_view plain) {
    // The text goes through a file, so quotes or other special characters in it never meet the
    // shell. The process id in the name keeps parallel runs apart.
    auto path = std::filesystem::temp_directory_path() /
                ("skv_crypto_" + std::to_string(::getpid()) + ".txt");
    {
        // The inner block closes the stream, and so flushes it, before openssl opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write(plain.data(), static_cast<std::streamsize>(plain.size()));
    }
    // The key is given as raw hex with no salt, so no password derivation takes place, and ECB
    // needs no initialization vector. With -A the Base64 comes on a single line, comparable byte
    // for byte with Encrypt.
    std::string command =
        "openssl enc -des-ede-ecb -nosalt -base64 -A -K " + Hex(kKey) + " -in " + path.string();
    std::string result;
    // If the tool cannot be run, the result stays empty; the caller checks for that before
    // comparing.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            result.append(buffer.data(), n);
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    return result;
}

TEST(Crypto, KeyIsValidated) {
    struct Case {
        std::string key;
        const char* why;
    };
    // The last two keys are 16 bytes long, so the length check passes and the content has to be
    // what rejects them: a newline in one, a two-byte accented letter after 14 letters in the
    // other.
    const std::vector<Case> bad = {
        {"", "empty"},
        {"abcdefghijklmno", "15 characters"},
        {"abcdefghijklmnopq", "17 characters"},
        {std::string("abcdefghijklmno\n"), "control character"},
        {"abcdefghijklmn\xc3\xa9", "non-ASCII"},
    };
    for (const auto& c : bad) {
        auto crypto = Crypto::Create(c.key);
        ASSERT_TRUE(crypto.IsError()) << c.why;
        EXPECT_NE(crypto.GetError().Message.find("key"), std::string::npos) << c.why;
        // An empty string is found in any text, so the leak check would fail for the empty key
        // without meaning anything.
        if (!c.key.empty()) {
            EXPECT_EQ(crypto.GetError().Message.find(c.key), std::string::npos) << "key leaked";
        }
    }
    // Digits and punctuation are allowed as long as the key has 16 printable characters.
    EXPECT_FALSE(Crypto::Create("a1!b2@c3#d4$e5%f").IsError());
}

TEST(Crypto, PaddingEdgeCases) {
    Crypto crypto = MakeCrypto();
    struct Case {
        std::string plain;
        size_t base64Length;
    };
    // Padding adds 1 to 8 bytes, so a text that already fills its blocks grows by a whole one. 7
    // bytes become 8 and encode to 12 characters; 8 and 9 both become 16 and give 24; 16 become 24
    // and give 32.
    const std::vector<Case> cases = {
        {"", 12}, {"1234567", 12}, {"12345678", 24}, {"123456789", 24}, {std::string(16, 'x'), 32}};
    // Even the empty text yields one full block. Its 8 bytes leave two over after the groups of
    // three, hence a single '=' at the end.
    EXPECT_EQ(crypto.Encrypt("").back(), '=');
    for (const auto& c : cases) {
        std::string cipher = crypto.Encrypt(c.plain);
        EXPECT_EQ(cipher.size(), c.base64Length) << c.plain;
        auto back = crypto.Decrypt(cipher);
        ASSERT_FALSE(back.IsError()) << back.GetError().Message;
        EXPECT_EQ(*back, c.plain);
    }
}

TEST(Crypto, MatchesOpensslCommandLine) {
    Crypto crypto = MakeCrypto();
    for (std::string plain :
         {"", "12345678", "hunter:pässwörd:NS-42", "GamerE:x:y:z, with more than one block"}) {
        std::string expected = OpensslEncrypt(plain);
        ASSERT_FALSE(expected.empty()) << "openssl tool not available";
        EXPECT_EQ(crypto.Encrypt(plain), expected) << plain;
    }
}

TEST(Crypto, SameTextSameCipherText) {
    Crypto crypto = MakeCrypto();
    EXPECT_EQ(crypto.Encrypt("Txt:hello"), crypto.Encrypt("Txt:hello"));
    // Both texts start with the same 8 bytes, "Txt:hell", so the difference has to come from the
    // second block.
    EXPECT_NE(crypto.Encrypt("Txt:hello"), crypto.Encrypt("Txt:hellp"));
}

TEST(Crypto, BadInputIsAnError) {
    Crypto crypto = MakeCrypto();
    std::string good = crypto.Encrypt("some chat line");
    // A wrong key shows up just through broken padding, which could by chance come out valid. Key
    // and text are fixed here, so the outcome is the same on every run.
    std::string wrongKeyCipher = Crypto::Create("ponmlkjihgfedcba").Value().Encrypt("x");
    // Each row gets past the checks of the simpler ones. "AAAAAA==" is valid Base64 but decodes to
    // 4 bytes, half a block. The truncated text loses its last group, so 15 of its 16 bytes
    // remain.
    const std::vector<std::pair<std::string, const char*>> bad = {
        {"", "empty"},
        {"not base64!", "alphabet"},
        {"abc", "length"},
        {"AAAAAA==", "not whole blocks"},
        {"=AAAAAAAAAA=", "padding in front"},
        {good.substr(0, good.size() - 4), "truncated"},
        {wrongKeyCipher, "padding wrong under this key"},
    };
    for (const auto& [text, why] : bad) {
        auto result = crypto.Decrypt(text);
        EXPECT_TRUE(result.IsError()) << why;
    }
}

TEST(Crypto, Base64RoundTripsEveryLength) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
        std::string encoded = Base64Encode(bytes);
        // Each started group of three bytes takes four characters: 0 bytes give 0, 3 give 4, and 4
        // give 8.
        EXPECT_EQ(encoded.size(), (bytes.size() + 2) / 3 * 4);
        auto decoded = Base64Decode(encoded);
        ASSERT_FALSE(decoded.IsError());
        EXPECT_EQ(*decoded, bytes);
        // One byte is added per round, so lengths 0 to 39 are covered. The formula wraps around
        // the range of a char and brings in high and unprintable values.
        bytes += static_cast<char>(i * 37 + 200);
    }
    // Line breaks inside the text are skipped when decoding, although other foreign characters are
    // errors.
    EXPECT_EQ(*Base64Decode("Zm9v\r\nYmFy"), "foobar");
}

TEST(Crypto, SafeFromSeveralThreads) {
    Crypto crypto = MakeCrypto();
    std::vector<std::thread> threads;
    // One counter per thread, so counting needs no lock; they are read after the joins.
    std::array<int, 4> mismatches{};
    for (size_t t = 0; t < mismatches.size(); ++t) {
        // The index is captured by value because the loop goes on changing t while the thread
        // runs. The Crypto is shared by reference, which is the point of the test.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::string plain = "thread " + std::to_string(t) + " line " + std::to_string(i);
                auto back = crypto.Decrypt(crypto.Encrypt(plain));
                if (back.IsError() || *back != plain) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

} // namespace
} // namespace skv
