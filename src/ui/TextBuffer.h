#pragma once

#include <cstring>
#include <string>

// Copies at most N - 1 bytes of the text into a fixed character buffer and always terminates it.
template <size_t N>
void CopyToBuffer(char (&buffer)[N], const std::string& text)
{
    const size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}
