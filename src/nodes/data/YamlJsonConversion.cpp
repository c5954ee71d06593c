#include "nodes/data/YamlJsonConversion.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string_view>

#include "core/JsonNesting.h"

namespace
{

const char kCoreTag[] = "tag:yaml.org,2002:";

bool HasCoreTag(const std::string& tag, std::string_view name)
{
    const std::string_view prefix(kCoreTag);
    return tag.size() == prefix.size() + name.size() && tag.compare(0, prefix.size(), prefix) == 0 &&
           tag.compare(prefix.size(), name.size(), name) == 0;
}

nlohmann::json ScalarToJson(const YAML::Node& node)
{
    const std::string& tag = node.Tag();
    const std::string& text = node.Scalar();
    if (HasCoreTag(tag, "int"))
    {
        // An integer stays an integer when it fits; beyond 64 bits it is read as a double.
        int64_t integer = 0;
        if (YAML::convert<int64_t>::decode(node, integer))
            return integer;
        uint64_t natural = 0;
        if (YAML::convert<uint64_t>::decode(node, natural))
            return natural;
        double real = 0;
        if (YAML::convert<double>::decode(node, real))
            return real;
        return text;
    }
    if (HasCoreTag(tag, "float"))
    {
        double real = 0;
        if (YAML::convert<double>::decode(node, real))
            return real;
        return text;
    }
    if (HasCoreTag(tag, "bool"))
    {
        bool flag = false;
        if (YAML::convert<bool>::decode(node, flag))
            return flag;
        return text;
    }
    if (HasCoreTag(tag, "null"))
        return nullptr;
    // A quoted scalar ("!") and one tagged as a string are strings whatever they read like.
    if (tag == "!" || HasCoreTag(tag, "str"))
        return text;
    if (text == "null" || text == "~")
        return nullptr;
    return text;
}

class YamlToJsonConverter
{
public:
    explicit YamlToJsonConverter(const YamlBudget& budget) : m_Budget(budget) {}

    nlohmann::json Convert(const YAML::Node& node, int depth)
    {
        if (++m_Values > m_Budget.values)
            throw YAML::Exception(node.Mark(), "the document expands to more than " + std::to_string(m_Budget.values) +
                                                   " values (aliases used too often)");
        if (depth > kMaxJsonNesting)
            throw YAML::Exception(node.Mark(), "nested deeper than " + std::to_string(kMaxJsonNesting) +
                                                   " levels (or an alias inside its own anchor)");
        switch (node.Type())
        {
        case YAML::NodeType::Scalar:
            SpendText(node, node.Scalar().size());
            return ScalarToJson(node);
        case YAML::NodeType::Sequence:
        {
            nlohmann::json array = nlohmann::json::array();
            for (const YAML::Node& item : node)
                array.push_back(Convert(item, depth + 1));
            return array;
        }
        case YAML::NodeType::Map:
        {
            nlohmann::json object = nlohmann::json::object();
            for (auto it = node.begin(); it != node.end(); ++it)
            {
                nlohmann::json value = Convert(it->second, depth + 1);
                // A key that is a sequence or a map raises the library's conversion error.
                std::string key = it->first.as<std::string>();
                SpendText(it->first, key.size());
                object[std::move(key)] = std::move(value);
            }
            return object;
        }
        default:
            return nullptr;
        }
    }

private:
    // A few values can each be a large scalar used again and again: the text is counted too.
    void SpendText(const YAML::Node& node, size_t bytes)
    {
        m_Bytes += bytes;
        if (m_Bytes > m_Budget.bytes)
            throw YAML::Exception(node.Mark(), "the document expands to more than " + std::to_string(m_Budget.bytes) +
                                                   " bytes of text (aliases used too often)");
    }

    YamlBudget m_Budget;
    size_t m_Values = 0;
    size_t m_Bytes = 0;
};

bool IsOneOf(const std::string& text, std::initializer_list<const char*> words)
{
    for (const char* word : words)
    {
        if (text == word)
            return true;
    }
    return false;
}

// Whether a plain scalar with this text could be read back as something other than a string by
// a YAML 1.1 or 1.2 reader: null, a boolean, a number (including .inf and .nan) or a date. Over-
// quoting costs nothing, so everything that starts like a number is quoted.
bool NeedsQuotes(const std::string& text)
{
    if (text.empty())
        return true;
    if (IsOneOf(text, {"~",   "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE", "yes", "Yes",
                       "YES", "no",   "No",   "NO",   "on",   "On",   "ON",   "off",   "Off",   "OFF",   "<<",  "="}))
        return true;
    size_t first = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (first >= text.size())
        return false;
    const char c = text[first];
    return (c >= '0' && c <= '9') || c == '.';
}

// The code point that starts at byte i of text known to be UTF-8 (the JSON parser checked it),
// and its length in bytes.
char32_t CodePointAt(std::string_view text, size_t i, size_t& length)
{
    const auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
    const char32_t lead = byte(0);
    if (lead < 0x80)
    {
        length = 1;
        return lead;
    }
    if (lead < 0xE0)
    {
        length = 2;
        return ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
    }
    if (lead < 0xF0)
    {
        length = 3;
        return ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    }
    length = 4;
    return ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
}

bool IsNoncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

// Characters the emitter writes in a way that does not read back: YAML 1.1 readers take a
// carriage return, U+0085, U+2028 and U+2029 for line breaks (folded or dropped when written raw),
// readers refuse a raw DEL or C1 control, and the emitter's quoting replaces noncharacters with
// U+FFFD.
bool EmitterWouldAlter(char32_t c)
{
    return c == '\r' || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || IsNoncharacter(c);
}

// Whether the emitter's own form of this text would read back as something else: a plain
// "---" or "..." at the start of a line begins or ends a document, or a character it alters.
bool NeedsOwnQuoting(std::string_view text)
{
    if (text.size() >= 3 && (text.compare(0, 3, "---") == 0 || text.compare(0, 3, "...") == 0) &&
        (text.size() == 3 || text[3] == ' ' || text[3] == '\t' || text[3] == '\n' || text[3] == '\r'))
        return true;
    for (size_t i = 0; i < text.size();)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x7F && byte != '\r')
        {
            ++i;
            continue;
        }
        size_t length = 1;
        if (EmitterWouldAlter(CodePointAt(text, i, length)))
            return true;
        i += length;
    }
    return false;
}

void AppendEscape(std::string& out, char prefix, int digits, char32_t c)
{
    static const char kHex[] = "0123456789abcdef";
    out += '\\';
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHex[(c >> shift) & 0xF];
}

// The text as a double-quoted YAML scalar, escaped as the emitter escapes (control characters,
// the quote, the backslash, U+0080 to U+00A0, U+FEFF) and also wherever the emitter would alter
// the text, so any YAML reader reads back exactly the text.
std::string DoubleQuotedScalar(std::string_view text)
{
    // Escaped by a letter: the quote, the backslash and five control characters.
    constexpr std::string_view kByLetter = "\"\\\b\t\n\f\r";
    constexpr std::string_view kLetters = "\"\\btnfr";
    std::string out = "\"";
    for (size_t i = 0; i < text.size();)
    {
        size_t length = 1;
        const char32_t c = CodePointAt(text, i, length);
        const size_t letter = c < 0x80 ? kByLetter.find(static_cast<char>(c)) : std::string_view::npos;
        if (letter != std::string_view::npos)
        {
            out += '\\';
            out += kLetters[letter];
        }
        else if (c < 0x20 || (c >= 0x7F && c <= 0xA0))
            AppendEscape(out, 'x', 2, c);
        else if (c > 0xFFFF && IsNoncharacter(c))
            AppendEscape(out, 'U', 8, c);
        else if (c == 0x2028 || c == 0x2029 || c == 0xFEFF || IsNoncharacter(c))
            AppendEscape(out, 'u', 4, c);
        else
            out.append(text, i, length);
        i += length;
    }
    out += '"';
    return out;
}

// A scalar already in its written form. The emitter streams a value of any type as its text, so
// this passes through unchanged, in the place and indentation the emitter gives it.
struct WrittenScalar
{
    std::string text;
};

std::ostream& operator<<(std::ostream& out, const WrittenScalar& scalar) { return out << scalar.text; }

void EmitString(YAML::Emitter& emitter, const std::string& text)
{
    if (NeedsOwnQuoting(text))
    {
        emitter.WriteIntegralType(WrittenScalar{DoubleQuotedScalar(text)});
        return;
    }
    if (NeedsQuotes(text))
        emitter << YAML::DoubleQuoted;
    emitter << text;
}

// YAML readers take a key written on its line ("key: value") only up to 1024 characters. The
// emitter moves a key longer than 1024 bytes to its own "? " line, but not one that its escapes
// make longer than that.
bool EscapesMakeKeyTooLong(const std::string& key)
{
    constexpr size_t kMaxImplicitKey = 1024;
    // An escape is at most four times the bytes it stands for.
    if (key.size() > kMaxImplicitKey || 4 * key.size() + 2 <= kMaxImplicitKey)
        return false;
    return DoubleQuotedScalar(key).size() > kMaxImplicitKey;
}

void Emit(YAML::Emitter& emitter, const nlohmann::json& value)
{
    switch (value.type())
    {
    case nlohmann::json::value_t::object:
        emitter << YAML::BeginMap;
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            emitter << YAML::Key;
            if (EscapesMakeKeyTooLong(it.key()))
                emitter << YAML::LongKey;
            EmitString(emitter, it.key());
            emitter << YAML::Value;
            Emit(emitter, it.value());
        }
        emitter << YAML::EndMap;
        break;
    case nlohmann::json::value_t::array:
        emitter << YAML::BeginSeq;
        for (const nlohmann::json& item : value)
            Emit(emitter, item);
        emitter << YAML::EndSeq;
        break;
    case nlohmann::json::value_t::string:
        EmitString(emitter, value.get_ref<const std::string&>());
        break;
    case nlohmann::json::value_t::boolean:
        emitter << (value.get<bool>() ? "true" : "false");
        break;
    case nlohmann::json::value_t::number_integer:
        emitter << std::to_string(value.get<int64_t>());
        break;
    case nlohmann::json::value_t::number_unsigned:
        emitter << std::to_string(value.get<uint64_t>());
        break;
    case nlohmann::json::value_t::number_float:
        emitter << YamlNumberText(value.get<double>());
        break;
    default: // null, and binary values, which no JSON text holds
        emitter << YAML::Null;
        break;
    }
}

} // namespace

nlohmann::json YamlNodeToJson(const YAML::Node& node, const YamlBudget& budget)
{
    YamlToJsonConverter converter(budget);
    return converter.Convert(node, 0);
}

YamlBudget YamlConversionBudget(size_t textSize)
{
    // Without aliases a text holds fewer values than bytes, and less scalar text than its size
    // (a null key, written "null", is the one thing that grows, from at least two bytes).
    return {textSize + 1000000, 4 * textSize + 16 * 1024 * 1024};
}

void EmitJsonAsYaml(YAML::Emitter& emitter, const nlohmann::json& value) { Emit(emitter, value); }

std::string YamlNumberText(double value)
{
    if (std::isnan(value))
        return ".nan";
    if (std::isinf(value))
        return value > 0 ? ".inf" : "-.inf";
    if (value == 0)
        return std::signbit(value) ? "-0" : "0";

    // The fewest significant digits that read back as the same double.
    char buffer[40];
    int precision = 1;
    for (; precision < 17; ++precision)
    {
        std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);
        if (std::strtod(buffer, nullptr) == value)
            break;
    }
    std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);

    // buffer holds "[-]d.ddde[+-]xx": split it into sign, digits and exponent.
    const std::string scientific(buffer);
    const bool negative = scientific[0] == '-';
    const size_t ePos = scientific.find('e');
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < ePos; ++i)
    {
        if (scientific[i] != '.')
            digits += scientific[i];
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int exponent = std::atoi(scientific.c_str() + ePos + 1);

    std::string text = negative ? "-" : "";
    if (exponent > -5 && exponent < 17)
    {
        if (exponent < 0)
            text += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        else
        {
            const auto integerDigits = static_cast<size_t>(exponent) + 1;
            if (digits.size() <= integerDigits)
                text += digits + std::string(integerDigits - digits.size(), '0');
            else
                text += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
        }
        return text;
    }
    text += digits.substr(0, 1);
    if (digits.size() > 1)
        text += "." + digits.substr(1);
    const int magnitude = exponent < 0 ? -exponent : exponent;
    text += exponent < 0 ? "e-" : "e+";
    if (magnitude < 10)
        text += "0";
    text += std::to_string(magnitude);
    return text;
}
