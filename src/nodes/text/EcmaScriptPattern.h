#pragma once

#include <optional>
#include <string>
#include <string_view>

// Rewrites a regular expression in the ECMAScript grammar (ECMA-262 patterns, with the bracket
// classes such as [[:alpha:]] that C++'s ECMAScript grammar adds) as a Boost.Regex Perl pattern that
// matches the same bytes under the text nodes' line rules: "^" matches at the start and after every
// line feed, "$" at the end and before every line feed, "." any byte but a line feed or a carriage
// return. Nothing when the pattern is not ECMAScript, such as the Perl-only (?i), \A, \Q...\E,
// possessive quantifiers, lookbehind or named groups; Boost itself refuses what is malformed in both.
std::optional<std::string> EcmaScriptToBoostPattern(std::string_view pattern);
