/*
 * Reads JSON through the library's SAX events while counting open arrays and objects, so that a
 * parse can be stopped at a depth limit. One consumer forwards the events to the library's tree
 * builder; the other builds nothing and keeps only the depth flag and the error text. A refusal
 * for depth and a syntax error can both end a parse with false, so the depth flag is what tells
 * them apart. Strict readers look for a NUL byte only after the parser has accepted the text.
 */
#include "core/JsonNesting.h"

#include <algorithm>
#include <limits>
#include <string>

using json = nlohmann::json;

namespace
{
// The library's own document builder, stopped before it opens a container past the limit.
class DepthLimitedBuilder : public JsonSaxTypes
{
public:
    DepthLimitedBuilder(json& result, bool allowExceptions, int maxDepth)
        : m_Builder(result, allowExceptions), m_MaxDepth(maxDepth)
    {
    }

    bool null() { return m_Builder.null(); }
    bool boolean(bool value) { return m_Builder.boolean(value); }
    bool number_integer(number_integer_t value) { return m_Builder.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return m_Builder.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return m_Builder.number_float(value, text); }
    bool string(string_t& value) { return m_Builder.string(value); }
    bool binary(binary_t& value) { return m_Builder.binary(value); }
    bool key(string_t& value) { return m_Builder.key(value); }
    // Enter must come first: when it refuses, the builder never sees the container, and the false
    // result ends the parse.
    bool start_object(std::size_t size) { return Enter() && m_Builder.start_object(size); }
    bool end_object()
    {
        --m_Depth;
        return m_Builder.end_object();
    }
    bool start_array(std::size_t size) { return Enter() && m_Builder.start_array(size); }
    bool end_array()
    {
        --m_Depth;
        return m_Builder.end_array();
    }
    // A template, as the builder's own: the library throws the error it is given, so it must
    // arrive as its own type (parse_error, out_of_range) and not as the base exception.
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error)
    {
        // With exceptions allowed the builder throws here; without them it returns false, which is
        // how the non-throwing reader learns of bad syntax.
        return m_Builder.parse_error(position, token, error);
    }

    bool TooDeep() const { return m_TooDeep; }

private:
    bool Enter()
    {
        // With a limit of 2, the third bracket of "[[[" raises the depth to 3 and sets the flag.
        // The flag is never cleared, so a consumer serves one parse.
        if (++m_Depth > m_MaxDepth)
            m_TooDeep = true;
        return !m_TooDeep;
    }

    // Writes into the json passed to the constructor, which must outlive this object.
    nlohmann::detail::json_sax_dom_parser<json> m_Builder;
    int m_MaxDepth;
    int m_Depth = 0;
    bool m_TooDeep = false;
};
class NestingLimit : public nlohmann::json::json_sax_t
{
public:
    explicit NestingLimit(int maxDepth) : m_MaxDepth(maxDepth) {}
    bool tooDeep = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool key(string_t&) override { return true; }
    bool start_object(std::size_t) override { return Enter(); }
    bool end_object() override
    {
        --m_Depth;
        return true;
    }
    bool start_array(std::size_t) override { return Enter(); }
    bool end_array() override
    {
        --m_Depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& exception) override
    {
        // Kept because NulAfterJsonValue builds its own message from this text.
        error = exception.what();
        return false;
    }
    std::string error;

private:
    bool Enter()
    {
        if (++m_Depth > m_MaxDepth)
            tooDeep = true;
        return !tooDeep;
    }
    int m_MaxDepth;
    int m_Depth = 0;
};

// Whether the first byte after a byte-order mark and white space can begin a JSON value.
bool CouldStartJson(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    const size_t first = text.find_first_not_of(" \t\n\r");
    // Empty or blank text holds no value.
    if (first == std::string_view::npos)
        return false;
    const char byte = text[first];
    // Only the first byte is judged: "nope" passes here and is left for the parser to refuse.
    return byte == '{' || byte == '[' || byte == '"' || byte == '-' || (byte >= '0' && byte <= '9') || byte == 't' ||
           byte == 'f' || byte == 'n';
}
}

bool JsonNestingWithin(std::string_view text, int maxDepth)
{
    NestingLimit limit(maxDepth);
    // The final false ends the reading after the first value, so brackets beyond it do not count.
    // "[[[" with a limit of 2 is still too deep, although unclosed, because the flag is set before
    // the missing ends are noticed.
    nlohmann::json::sax_parse(text.begin(), text.end(), &limit, nlohmann::json::input_format_t::json, false);
    return !limit.tooDeep;
}

JsonNestingError::JsonNestingError(int maxDepth)
    : std::runtime_error("JSON nested deeper than " + std::to_string(maxDepth) + " levels")
{
}

std::optional<json::parse_error> NulAfterJsonValue(std::string_view text)
{
    const size_t nul = text.find('\0');
    if (nul == std::string_view::npos)
        return std::nullopt;
    // The parser stopped at the NUL. With another control character in its place it reports the
    // byte after the value; its message, with the character named back, is the error.
    std::string probe(text.substr(0, nul + 1));
    // For "[1]\0[2]" the NUL is at offset 3, so the probe is "[1]" followed by this control
    // character.
    probe.back() = '\x01';
    // The largest limit keeps depth from ending this second parse before it reaches the replaced
    // byte.
    NestingLimit reader(std::numeric_limits<int>::max());
    json::sax_parse(probe, &reader);
    // The text up to the first ": " is the library's prefix with the position; create adds a new
    // one, so it is cut off to avoid having it twice.
    const size_t afterPosition = reader.error.find(": ");
    std::string message = afterPosition == std::string::npos ? reader.error : reader.error.substr(afterPosition + 2);
    const size_t named = message.rfind("<U+0001>");
    if (named != std::string::npos)
        message.replace(named, 8, "<U+0000>");
    const std::string_view before = text.substr(0, nul);
    const size_t lastBreak = before.rfind('\n');
    const size_t lineStart = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
    // The fields are bytes read, column and line breaks passed. For "{}\n\0" the NUL is at offset
    // 3 and its line starts at 3, which gives 4, 1 and 1.
    const nlohmann::detail::position_t position{nul + 1, nul + 1 - lineStart,
                                                static_cast<size_t>(std::count(before.begin(), before.end(), '\n'))};
    return json::parse_error::create(101, position, message, nullptr);
}

json ParseJsonWithinNesting(std::string_view text, int maxDepth)
{
    // The partly built value of a refused text is released by the library's own iterative destructor.
    json result;
    DepthLimitedBuilder builder(result, true, maxDepth);
    const bool parsed = json::sax_parse(text.begin(), text.end(), &builder);
    // Tested before the parse result, since a depth refusal also returns false and would otherwise
    // get the general message below.
    if (builder.TooDeep())
        throw JsonNestingError(maxDepth);
    if (!parsed)
        throw std::runtime_error("JSON parse failed");
    if (std::optional<json::parse_error> error = NulAfterJsonValue(text))
        throw *error;
    return result;
}

json ParseFirstJsonValueWithinNesting(std::string_view text, int maxDepth)
{
    json result;
    DepthLimitedBuilder builder(result, true, maxDepth);
    // The final false drops the check for the end of the text, and a NUL after the value is
    // accepted too.
    const bool parsed = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, false);
    if (builder.TooDeep())
        throw JsonNestingError(maxDepth);
    if (!parsed)
        throw std::runtime_error("JSON parse failed");
    return result;
}

bool TryParseJsonWithinNesting(std::string_view text, json& value, bool* tooDeep, int maxDepth)
{
    // Cleared before the early return below, so the caller never reads an old answer.
    if (tooDeep)
        *tooDeep = false;
    // Plain text is refused before the parser builds an error message for it that nobody reads.
    if (!CouldStartJson(text))
        return false;
    // Built apart from the caller's value, which is replaced only once all checks have passed.
    json result;
    DepthLimitedBuilder builder(result, false, maxDepth);
    const bool parsed = json::sax_parse(text.begin(), text.end(), &builder);
    if (tooDeep)
        *tooDeep = builder.TooDeep();
    // A plain search for the NUL is enough here, as no error message is returned.
    if (!parsed || builder.TooDeep() || text.find('\0') != std::string_view::npos)
        return false;
    value = std::move(result);
    return true;
}
