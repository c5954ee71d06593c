#pragma once

#include <string>

// Quoted strings of .po catalogues. Bytes pass through unchanged apart from the escapes
// \" \\ \n \r \t; any other backslash sequence is kept as written.

// Appends the unescaped form of the characters between a quoted string's quotes to out.
void UnescapePoString(const std::string& content, std::string& out);

// The escaped form of a text, to be written between quotes.
std::string EscapePoString(const std::string& text);
