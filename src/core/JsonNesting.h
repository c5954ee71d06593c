#pragma once

#include <string_view>

// Deeply nested JSON would exhaust the stack of the parser and of every recursive walk over the
// parsed value (copy, compare, dump, destruction), so outside text is checked before it is built.
constexpr int kMaxJsonNesting = 512;

// Whether the first JSON value of the text nests no deeper than maxDepth arrays and objects.
// The text is walked without building it; a syntax error counts as within (the real parse then
// reports it in the library's words).
bool JsonNestingWithin(std::string_view text, int maxDepth = kMaxJsonNesting);
