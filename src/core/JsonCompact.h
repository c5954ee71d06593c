#pragma once

#include <string>
#include <string_view>

#include "core/JsonNesting.h"
#include "core/JsonWriter.h" // AppendJsonString, for compact text written by hand

// Rewrites JSON text in the compact form nlohmann's dump gives its parsed value (no white space,
// members in byte order of their names, the last of duplicate names kept, numbers in their
// shortest form) in one pass, without building the value: a large document costs a read and a
// write, not a tree of allocations. Strict reading as nlohmann::json::parse (a leading byte-order
// mark skipped, nothing after the value). On failure `error` holds the parser's description or
// the nesting refusal, and `compact` is untouched.
bool CompactJsonText(std::string_view text, std::string& compact, std::string& error, int maxDepth = kMaxJsonNesting);
