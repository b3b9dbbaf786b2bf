// The call-sign rules shared by the client's registration form and the
// world: the checks in order, the 34 symbols, and Unicode lower-casing.
#include "model/call_sign.h"

#include <gtest/gtest.h>

#include <iterator>

namespace skv {
namespace {

struct CallSignCase {
    const char* Input;
    const char* Error;
};

TEST(CallSign, RulesApplyInOrder) {
    const CallSignCase cases[] = {
        {"", "call sign is blank"},
        {"ab", "call sign is less than 3 letters"},
        {"a ", "call sign is less than 3 letters"}, // length before the trailing space
        {"ab ", "call sign ends with blank space"},
        {"abc ", "call sign ends with blank space"},
        {" abc", "call sign starts with blank space"},
        {" a ", "call sign ends with blank space"},
        {"ab.c", "call sign has invalid symbol"},
        {"Abc", ""},
        {"ghost hunter", ""},
        {"\xC3\xA9\xC3\xA9", "call sign is less than 3 letters"}, // two characters, four bytes
        {"\xC3\xA9\xC3\xA9\xC3\xA9", ""},
        {"abc\xC2\xBB", "call sign has invalid symbol"},
        {"\xE2\x82\xAC"
         "abc",
         "call sign has invalid symbol"},
    };
    for (const auto& c : cases) EXPECT_EQ(CallSignError(c.Input), c.Error) << '"' << c.Input << '"';
}

TEST(CallSign, EachOfTheThirtyFourSymbolsIsRefused) {
    const char* symbols[] = {
        "\\", "|", "!", "#",        "$",        "%", "&",        "/",        "(",
        ")",  "=", "?", "\xC2\xBB", "\xC2\xAB", "@", "\xC2\xA3", "\xC2\xA7", "\xE2\x82\xAC",
        "{",  "}", ".", "-",        ";",        "'", "\"",       "<",        ">",
        "_",  ",", "+", "^",        "~",        "`", ":"};
    ASSERT_EQ(std::size(symbols), 34u);
    for (const char* s : symbols)
        EXPECT_EQ(CallSignError(std::string("ab") + s + "cd"), "call sign has invalid symbol") << s;
    for (const char* fine : {"ab*cd", "ab[cd", "ab]cd", "ab1cd", "AB CD"})
        EXPECT_EQ(CallSignError(fine), "") << fine;
}

TEST(CallSign, LowerCasingKnowsEveryAlphabet) {
    EXPECT_EQ(LowerCased("SpecTre7"), "spectre7");
    // Three case forms of one name are one name.
    for (const char* form : {"\xC3\x89LODIE", "\xC3\x89lodie", "\xC3\xA9lodie"})
        EXPECT_EQ(LowerCased(form), "\xC3\xA9lodie") << form;
    for (const char* form : {"\xD0\x91\xD0\xA3\xD0\x9A", "\xD0\x91\xD1\x83\xD0\xBA",
                             "\xD0\xB1\xD1\x83\xD0\xBA"}) // БУК, Бук, бук
        EXPECT_EQ(LowerCased(form), "\xD0\xB1\xD1\x83\xD0\xBA") << form;
    // An accent typed as its own mark is the same letter.
    EXPECT_EQ(LowerCased("E\xCC\x81lodie"), "\xC3\xA9lodie");
    // No locale's special rule: a capital I is always i.
    EXPECT_EQ(LowerCased("TIM"), "tim");
    EXPECT_EQ(LowerCased(""), "");
}

TEST(CallSign, TextThatIsNotUtf8KeepsItsOtherBytes) {
    EXPECT_EQ(LowerCased("AB\xFF\xC3"), "ab\xFF\xC3");
}

} // namespace
} // namespace skv
