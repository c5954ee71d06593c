#pragma once

#include <string>
#include <string_view>

#include "core/JsonNesting.h"

// Rewrites JSON text in the compact form nlohmann's dump gives its parsed value (no white space,
// members in byte order of their names, the last of duplicate names kept, numbers in their
// shortest form) in one pass, without building the value: a large document costs a read and a
// write, not a tree of allocations. Strict reading as nlohmann::json::parse (a leading byte-order
// mark skipped, nothing after the value). On failure `error` holds the parser's description or
// the nesting refusal, and `compact` is untouched.
bool CompactJsonText(std::string_view text, std::string& compact, std::string& error,
                     int maxDepth = kMaxJsonNesting);

// Appends the text as a JSON string literal, escaped as the compact dump escapes it (quote,
// backslash and control characters; UTF-8 written as it is). Bytes that are not UTF-8 become
// U+FFFD when replaceInvalid holds; otherwise nlohmann's type_error for them is thrown.
void AppendJsonString(std::string& out, std::string_view text, bool replaceInvalid = true);
