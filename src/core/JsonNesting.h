#pragma once

#include <optional>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

// Deeply nested JSON would exhaust the stack of the parser and of every recursive walk over the
// parsed value (copy, compare, dump, destruction), so outside text is checked before it is built.
constexpr int kMaxJsonNesting = 512;

// Whether the first JSON value of the text nests no deeper than maxDepth arrays and objects.
// The text is walked without building it; a syntax error counts as within (the real parse then
// reports it in the library's words).
bool JsonNestingWithin(std::string_view text, int maxDepth = kMaxJsonNesting);

// The value types nlohmann's SAX parser hands to a consumer that is not derived from its
// json_sax (so that its calls are not virtual).
struct JsonSaxTypes
{
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;
};

class JsonNestingError : public std::runtime_error
{
public:
    explicit JsonNestingError(int maxDepth);
};

// The library's lexer takes a NUL byte for the end of the input, so its parser accepts
// "[1]\0[2]" as [1]. In a text it accepted, a NUL can only lie after the value: this gives the
// error the parser reports for any other byte there (in its words, with its position), or none
// for a text without a NUL. Every strict reader below applies it.
std::optional<nlohmann::json::parse_error> NulAfterJsonValue(std::string_view text);

// Parses strict JSON as nlohmann::json::parse does (a leading byte-order mark skipped, nothing but
// white space after the value) in one pass, stopping before it builds a container nested deeper
// than maxDepth. Throws the library's parse_error for bad syntax and JsonNestingError for nesting.
nlohmann::json ParseJsonWithinNesting(std::string_view text, int maxDepth = kMaxJsonNesting);

// The same for the first JSON value of the text: what follows it is not read.
nlohmann::json ParseFirstJsonValueWithinNesting(std::string_view text, int maxDepth = kMaxJsonNesting);

// The same without exceptions: false for bad syntax or too deep a value (then tooDeep, when
// given, says which), and the value is left unchanged.
bool TryParseJsonWithinNesting(std::string_view text, nlohmann::json& value, bool* tooDeep = nullptr,
                               int maxDepth = kMaxJsonNesting);
