#pragma once

#include <string>
#include <string_view>

// Lower-cases the ASCII letters A to Z only; every other byte stays as it is, whatever the locale.
std::string ToLowerAscii(std::string_view text);

// Upper-cases the ASCII letters a to z only.
std::string ToUpperAscii(std::string_view text);
