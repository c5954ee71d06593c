#pragma once

#include <string>
#include <string_view>

namespace aiclient
{
// The text with every byte that does not belong to a well-formed UTF-8 sequence replaced by U+FFFD,
// so that outside text can always be parsed and written as JSON.
std::string WithReplacementCharacters(std::string_view text);
} // namespace aiclient
