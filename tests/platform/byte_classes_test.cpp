// The ASCII byte classes every reader of source, manifest and protocol text
// shares: white space of any kind, the blanks within a line, digits, letters,
// and the bytes a URL carries unencoded.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

struct ByteRow {
    char byte;
    bool white_space;
    bool space_or_tab;
    bool digit;
    bool letter;
    bool url_unreserved;
};

TEST(ByteClasses, AsciiOnlyAndTheTwoKindsOfBlank) {
    const ByteRow rows[] = {
        {' ', true, true, false, false, false},
        {'\t', true, true, false, false, false},
        // White space that is no blank within a line.
        {'\n', true, false, false, false, false},
        {'\v', true, false, false, false, false},
        {'\f', true, false, false, false, false},
        {'\r', true, false, false, false, false},
        {'\0', false, false, false, false, false},
        {'\x1c', false, false, false, false, false},
        {'0', false, false, true, false, true},
        {'9', false, false, true, false, true},
        {'/', false, false, false, false, false},
        {':', false, false, false, false, false},
        {'A', false, false, false, true, true},
        {'Z', false, false, false, true, true},
        {'a', false, false, false, true, true},
        {'z', false, false, false, true, true},
        {'@', false, false, false, false, false},
        {'[', false, false, false, false, false},
        {'`', false, false, false, false, false},
        {'{', false, false, false, false, false},
        {'_', false, false, false, false, true},
        {'-', false, false, false, false, true},
        {'.', false, false, false, false, true},
        {'~', false, false, false, false, true},
        {'%', false, false, false, false, false},
        {'+', false, false, false, false, false},
        {'#', false, false, false, false, false},
        // No byte of a multi-byte character, whatever it means elsewhere
        // (NEL and no-break space in Latin-1, a letter's lead byte).
        {'\x85', false, false, false, false, false},
        {'\xA0', false, false, false, false, false},
        {'\xC3', false, false, false, false, false},
        {'\xFF', false, false, false, false, false},
    };
    for (const ByteRow& row : rows) {
        std::string shown = std::to_string(static_cast<unsigned char>(row.byte));
        EXPECT_EQ(is_white_space(row.byte), row.white_space) << shown;
        EXPECT_EQ(is_space_or_tab(row.byte), row.space_or_tab) << shown;
        EXPECT_EQ(is_ascii_digit(row.byte), row.digit) << shown;
        EXPECT_EQ(is_ascii_letter(row.byte), row.letter) << shown;
        EXPECT_EQ(is_url_unreserved(row.byte), row.url_unreserved) << shown;
    }
}

}  // namespace
