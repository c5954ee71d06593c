#pragma once

#include "core/Utf8Text.h"

#include <cstring>
#include <string>
#include <string_view>

// Copies at most N - 1 bytes of the text into a fixed character buffer and always terminates it.
// A cut never splits a UTF-8 character: the field would show a broken one.
template <size_t N>
void CopyToBuffer(char (&buffer)[N], const std::string& text)
{
    const std::string_view copied = Utf8Prefix(text, N - 1);
    std::memcpy(buffer, copied.data(), copied.size());
    buffer[copied.size()] = '\0';
}
