#pragma once

#include <cstddef>
#include <string_view>

// The longest prefix of at most maxBytes bytes that does not end inside a UTF-8 sequence, for
// previews and titles cut at a length.
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes);

// Whether the bytes form well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// The length of the well-formed UTF-8 sequence that starts at the byte `at` (1 for ASCII), or 0
// when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view text, size_t at);
