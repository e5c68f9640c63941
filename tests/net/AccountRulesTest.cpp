// The account rules that client and server share.
#include "net/AccountRules.h"

#include <gtest/gtest.h>

using namespace korvex::net;

// Lengths 4 to 26 pass. Letters of either case, digits, underscore, dash and dot are accepted.
// Spaces anywhere, a tab, '@', '/', a high byte and the empty string are refused.
TEST(AccountRules, Nickname) {
    const std::pair<QByteArray, bool> cases[] = {
        {"abc", false}, // the shortest the server takes is 4
        {"abcd", true},
        {"Ab_-.9", true},
        {"ABCD", true},
        {"abcdefghijklmnopqrstuvwxyz", true},   // 26
        {"abcdefghijklmnopqrstuvwxyz1", false}, // 27
        {"ab cd", false},
        {" abcd", false},
        {"abcd ", false},
        {"ab@cd", false},
        {"ab/cd", false},
        {"ab\xE9"
         "cd",
         false},
        {"", false},
        {"ab\tcd", false},
    };
    // The nickname is streamed into the failure message so the failing row is named.
    for (const auto& [nick, ok] : cases)
        EXPECT_EQ(isValidNickname(nick), ok) << nick.constData();
}

// A 5-character address fails and a 7-character one passes. There must be exactly one '@' with
// text before it and a dot after it that does not end the address. Spaces, high bytes, CR/LF,
// angle brackets and commas are refused.
TEST(AccountRules, EmailAddress) {
    const std::pair<QByteArray, bool> cases[] = {
        {"a@b.c", false},   // 5 characters
        {"ab@cd.e", true},  // 7 characters
        {"a.b@cde", false}, // the only dot before the at sign
        {"x@y.org", true},
        {"first.last@mail.example.org", true},
        {"ab@c d.ef", false},
        {"abcdefg", false},
        {"ab@cd.e\x9C", false},
        {"@bcd.org", false},
        {"a@b@c.org", false},
        {"abc@def.", false},
        {"a@b.org\r\nBcc: x@y.org", false}, // header injection
        {"<a@b.org>", false},
        {"a@b.org,c@d.org", false},
        {"", false},
    };
    for (const auto& [address, ok] : cases)
        EXPECT_EQ(isValidEmailAddress(address), ok) << address.constData();
}

// The empty text and whole numbers from 0 to 150 pass. Signs, letters, inner spaces and values
// above 150 fail.
TEST(AccountRules, Age) {
    const std::pair<QByteArray, bool> cases[] = {
        {"", true},         {"0", true},   {"33", true},    {"150", true},  {"151", false},
        {"abc-999", false}, {"-5", false}, {"1000", false}, {"3 3", false}, {"12a", false},
    };
    for (const auto& [age, ok] : cases)
        EXPECT_EQ(isValidAgeText(age), ok) << age.constData();
}
