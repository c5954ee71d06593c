#include "ui/TextBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(TextBuffer, CopiesAtMostTheCapacityLessOneOnACharacterBoundary)
{
    struct Case
    {
        std::string text;
        std::string expected; // in a buffer of 6 bytes: 5 for text, 1 for the terminator
    };
    const Case cases[] = {
        {"", ""},
        {"abcde", "abcde"},
        {"abcdefgh", "abcde"},
        {"abcd\xC3\xA9", "abcd"},        // é would end past the fifth byte
        {"abc\xC3\xA9z", "abc\xC3\xA9"}, // é ends on the fifth byte
        {"ab\xE2\x82\xAC\xE2\x82\xAC", "ab\xE2\x82\xAC"},
        {"a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x80"},
        {"ab\xF0\x9F\x98\x80", "ab"},
    };
    for (const Case& c : cases)
    {
        char buffer[6];
        std::memset(buffer, 'x', sizeof(buffer));
        CopyToBuffer(buffer, c.text);
        EXPECT_EQ(std::string(buffer), c.expected) << c.text;
    }
}
