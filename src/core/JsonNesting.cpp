#include "core/JsonNesting.h"

#include <nlohmann/json.hpp>

namespace
{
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
    bool end_object() override { --m_Depth; return true; }
    bool start_array(std::size_t) override { return Enter(); }
    bool end_array() override { --m_Depth; return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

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
}

bool JsonNestingWithin(std::string_view text, int maxDepth)
{
    NestingLimit limit(maxDepth);
    nlohmann::json::sax_parse(text.begin(), text.end(), &limit, nlohmann::json::input_format_t::json, false);
    return !limit.tooDeep;
}
