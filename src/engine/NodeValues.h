#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/BooleanText.h" // ParseBoolean, the boolean reading rule
#include "core/Utf8Text.h"

// The rules by which node types read their input texts and write their output texts. Every value
// travels between nodes as a text; these are the one place that says how a text is read as a
// boolean or a number and how a value is written back.

// The narrower rule of Branch conditions and of the UseCache property: exactly "true", "1" or "True".
bool IsExactTrue(std::string_view text);

// The double reading rule: leading white space skipped, then the longest prefix that is a decimal
// or hexadecimal floating-point number, "inf", "infinity" or "nan" (any case); the rest ignored.
// Fails without such a prefix and on a range error (1e400, 1e-400); subnormals read unchanged.
bool ReadDouble(const std::string& text, double& value);

// The integer reading rule: leading white space, an optional sign and the longest run of decimal
// digits ("12.9" reads 12, "0x10" reads 0). Fails without a digit or outside 64 bits.
bool ReadInteger(const std::string& text, int64_t& value);

// The count reading rule: the integer rule within 32 bits, for counts, indexes and lengths.
bool ReadCount(const std::string& text, int32_t& value);

// "true" or "false".
std::string BooleanText(bool value);

// A double as a default-configured output stream writes it: six significant digits, trailing
// zeros dropped, exponent form below 1e-4 and from 1e6 ("1e+06", "1.5e-05"), "-0" kept.
std::string DoubleText(double value);

// Plain decimal with a leading "-" when negative.
std::string IntegerText(int64_t value);

// Compact JSON: no indentation or spaces, members in byte order of their names, non-ASCII
// written as UTF-8. Bytes that are not valid UTF-8 become U+FFFD, so writing never fails.
std::string CompactJson(const nlohmann::json& value);

// Strict JSON reading: exactly one value with optional white space around it, no comments, no
// trailing commas, nested no deeper than the engine's limit. On failure `error` holds the parser's
// description (or the nesting refusal) and `value` is untouched.
bool ParseJsonText(std::string_view text, nlohmann::json& value, std::string& error);

// The strictest boolean reading, of the git nodes' inputs and the crypto nodes' "binaryFile"
// option: exactly "true" or "1".
bool IsTrueOrOne(std::string_view text);

// A double truncated toward zero to a signed 64-bit integer. Fails for NaN, the infinities and
// values whose truncation lies outside the 64-bit range, where a plain cast is undefined.
bool DoubleToInteger(double value, int64_t& result);
