#include "nodes/data/YamlJsonConversion.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    explicit YamlToJsonConverter(size_t maxNodes) : m_MaxNodes(maxNodes) {}

    nlohmann::json Convert(const YAML::Node& node, int depth)
    {
        if (++m_Nodes > m_MaxNodes)
            throw YAML::Exception(node.Mark(), "the document expands to more than " + std::to_string(m_MaxNodes) +
                                                   " values (aliases used too often)");
        if (depth > kMaxJsonNesting)
            throw YAML::Exception(node.Mark(), "nested deeper than " + std::to_string(kMaxJsonNesting) +
                                                   " levels (or an alias inside its own anchor)");
        switch (node.Type())
        {
        case YAML::NodeType::Scalar:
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
                object[it->first.as<std::string>()] = std::move(value);
            }
            return object;
        }
        default:
            return nullptr;
        }
    }

private:
    size_t m_MaxNodes;
    size_t m_Nodes = 0;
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
    if (IsOneOf(text, {"~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE", "yes", "Yes",
                       "YES", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF", "<<", "="}))
        return true;
    size_t first = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (first >= text.size())
        return false;
    const char c = text[first];
    return (c >= '0' && c <= '9') || c == '.';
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
            if (NeedsQuotes(it.key()))
                emitter << YAML::DoubleQuoted;
            emitter << it.key() << YAML::Value;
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
    {
        const std::string& text = value.get_ref<const std::string&>();
        if (NeedsQuotes(text))
            emitter << YAML::DoubleQuoted;
        emitter << text;
        break;
    }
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

nlohmann::json YamlNodeToJson(const YAML::Node& node, size_t maxNodes)
{
    YamlToJsonConverter converter(maxNodes);
    return converter.Convert(node, 0);
}

size_t YamlNodeBudget(size_t textSize)
{
    return textSize + 1000000;
}

void EmitJsonAsYaml(YAML::Emitter& emitter, const nlohmann::json& value)
{
    Emit(emitter, value);
}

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
