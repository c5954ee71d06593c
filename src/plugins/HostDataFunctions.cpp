#include "plugins/HostDataFunctions.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace
{

char* CopyToMalloc(const std::string& text)
{
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (buffer)
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

char** ToStringArray(const std::vector<std::string>& values, int* count)
{
    *count = static_cast<int>(values.size());
    if (values.empty())
        return nullptr;
    char** array = static_cast<char**>(std::malloc(values.size() * sizeof(char*)));
    if (!array)
    {
        *count = 0;
        return nullptr;
    }
    for (size_t i = 0; i < values.size(); ++i)
        array[i] = CopyToMalloc(values[i]);
    return array;
}

// Splits at each newline; a final line without one counts, and text ending in a newline has no
// empty line after it.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// One INI line as the entries read it.
struct IniLine
{
    bool isHeader = false;
    bool namesSection = false;
    std::string section;
    bool isKey = false;
    std::string key;
    std::string value;
};

IniLine ReadIniLine(const std::string& raw)
{
    IniLine line;
    const size_t first = raw.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return line;
    const std::string stripped = raw.substr(first);
    if (stripped[0] == ';' || stripped[0] == '#')
        return line;
    if (stripped[0] == '[')
    {
        line.isHeader = true;
        const size_t close = stripped.find(']', 1);
        if (close != std::string::npos)
        {
            line.namesSection = true;
            line.section = stripped.substr(1, close - 1);
        }
        return line;
    }
    const size_t equals = stripped.find('=');
    if (equals == std::string::npos)
        return line;
    line.isKey = true;
    line.key = stripped.substr(0, equals);
    line.value = stripped.substr(equals + 1);
    // A key or value made only of blanks is left as it is.
    const size_t keyEnd = line.key.find_last_not_of(" \t");
    if (keyEnd != std::string::npos)
        line.key.erase(keyEnd + 1);
    const size_t valueStart = line.value.find_first_not_of(" \t");
    if (valueStart != std::string::npos)
        line.value.erase(0, valueStart);
    return line;
}

bool ParseStrict(const char* text, nlohmann::json& out)
{
    try
    {
        out = nlohmann::json::parse(text, nullptr, true, false);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}
} // namespace

bool HostDataFunctions::JsonValueAt(const char* json, const char* path, std::string& value)
{
    if (!json)
        return false;
    try
    {
        nlohmann::json document;
        if (!ParseStrict(json, document))
            return false;
        const nlohmann::json* current = &document;
        if (path && *path)
        {
            std::vector<std::string> segments;
            std::string segment;
            for (const char* c = path; *c; ++c)
            {
                if (*c == '.')
                {
                    segments.push_back(segment);
                    segment.clear();
                }
                else
                    segment += *c;
            }
            if (!segment.empty())
                segments.push_back(segment);
            for (const std::string& piece : segments)
            {
                if (current->is_object())
                {
                    const auto found = current->find(piece);
                    if (found == current->end())
                        return false;
                    current = &*found;
                }
                else if (current->is_array())
                {
                    const unsigned long index = std::stoul(piece);
                    if (index >= current->size())
                        return false;
                    current = &(*current)[index];
                }
                else
                    return false;
            }
        }
        value = current->is_string() ? current->get<std::string>() : current->dump();
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

char* HostDataFunctions::JsonPretty(const char* json)
{
    if (!json)
        return nullptr;
    try
    {
        nlohmann::json document;
        if (!ParseStrict(json, document))
            return nullptr;
        return CopyToMalloc(document.dump(2));
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

bool HostDataFunctions::JsonIsValid(const char* text)
{
    if (!text)
        return false;
    return nlohmann::json::accept(text, false);
}

HostCsvData* HostDataFunctions::CsvParse(const char* text, char delimiter)
{
    if (!text)
        return nullptr;
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : SplitLines(text))
    {
        if (line.empty())
            continue;
        std::vector<std::string> cells;
        std::string cell;
        bool quoted = false;
        for (const char c : line)
        {
            if (c == '"')
                quoted = !quoted;
            else if (c == delimiter && !quoted)
            {
                cells.push_back(cell);
                cell.clear();
            }
            else
                cell += c;
        }
        cells.push_back(cell);
        rows.push_back(std::move(cells));
    }
    auto* table = static_cast<HostCsvData*>(std::calloc(1, sizeof(HostCsvData)));
    if (!table)
        return nullptr;
    table->row_count = static_cast<uint32_t>(rows.size());
    table->rows = rows.empty() ? nullptr : static_cast<HostCsvRow*>(std::calloc(rows.size(), sizeof(HostCsvRow)));
    for (size_t r = 0; table->rows && r < rows.size(); ++r)
    {
        HostCsvRow& row = table->rows[r];
        row.cell_count = static_cast<uint32_t>(rows[r].size());
        row.cells = static_cast<char**>(std::calloc(rows[r].size(), sizeof(char*)));
        for (size_t c = 0; row.cells && c < rows[r].size(); ++c)
            row.cells[c] = CopyToMalloc(rows[r][c]);
    }
    return table;
}

void HostDataFunctions::CsvFree(HostCsvData* table)
{
    if (!table)
        return;
    for (uint32_t r = 0; table->rows && r < table->row_count; ++r)
    {
        HostCsvRow& row = table->rows[r];
        for (uint32_t c = 0; row.cells && c < row.cell_count; ++c)
            std::free(row.cells[c]);
        std::free(row.cells);
    }
    std::free(table->rows);
    std::free(table);
}

char* HostDataFunctions::CsvWrite(const HostCsvData* table, char delimiter)
{
    if (!table)
        return nullptr;
    std::string text;
    for (uint32_t r = 0; table->rows && r < table->row_count; ++r)
    {
        const HostCsvRow& row = table->rows[r];
        for (uint32_t c = 0; row.cells && c < row.cell_count; ++c)
        {
            if (c > 0)
                text += delimiter;
            const std::string cell = row.cells[c] ? row.cells[c] : "";
            if (cell.find_first_of(std::string{delimiter, '"', '\n'}) != std::string::npos)
            {
                text += '"';
                for (const char ch : cell)
                {
                    if (ch == '"')
                        text += '"';
                    text += ch;
                }
                text += '"';
            }
            else
                text += cell;
        }
        text += '\n';
    }
    return CopyToMalloc(text);
}

bool HostDataFunctions::IniValue(const char* ini, const char* section, const char* key, std::string& value)
{
    if (!ini || !key)
        return false;
    const std::string wanted = section ? section : "";
    std::string current;
    for (const std::string& raw : SplitLines(ini))
    {
        const IniLine line = ReadIniLine(raw);
        if (line.isHeader && line.namesSection)
            current = line.section;
        else if (line.isKey && current == wanted && line.key == key)
        {
            value = line.value;
            return true;
        }
    }
    return false;
}

char* HostDataFunctions::IniSet(const char* ini, const char* section, const char* key, const char* value)
{
    if (!key || !value)
        return nullptr;
    const std::string wanted = section ? section : "";
    const std::string entry = std::string(key) + "=" + value + "\n";
    std::string current;
    bool written = false;
    bool targetSeen = false;
    std::string out;
    for (const std::string& raw : SplitLines(ini ? ini : ""))
    {
        const IniLine line = ReadIniLine(raw);
        if (line.isHeader)
        {
            if (current == wanted && !written && targetSeen)
            {
                out += entry;
                written = true;
            }
            if (line.namesSection)
            {
                current = line.section;
                if (current == wanted)
                    targetSeen = true;
            }
            out += raw + "\n";
        }
        else if (line.isKey && current == wanted && line.key == key)
        {
            out += entry;
            written = true;
        }
        else
            out += raw + "\n";
    }
    if (!written)
    {
        if (!targetSeen && !wanted.empty())
            out += "[" + wanted + "]\n";
        out += entry;
    }
    return CopyToMalloc(out);
}

char** HostDataFunctions::IniGetSections(const char* ini, int* count)
{
    if (!count)
        return nullptr;
    *count = 0;
    if (!ini)
        return nullptr;
    std::vector<std::string> names;
    for (const std::string& raw : SplitLines(ini))
    {
        const IniLine line = ReadIniLine(raw);
        if (line.isHeader && line.namesSection)
            names.push_back(line.section);
    }
    return ToStringArray(names, count);
}

char** HostDataFunctions::IniGetKeys(const char* ini, const char* section, int* count)
{
    if (!count)
        return nullptr;
    *count = 0;
    if (!ini)
        return nullptr;
    const std::string wanted = section ? section : "";
    std::string current;
    std::vector<std::string> keys;
    for (const std::string& raw : SplitLines(ini))
    {
        const IniLine line = ReadIniLine(raw);
        if (line.isHeader && line.namesSection)
            current = line.section;
        else if (line.isKey && current == wanted)
            keys.push_back(line.key);
    }
    return ToStringArray(keys, count);
}

void HostDataFunctions::FreeStringArray(char** strings, uint32_t count)
{
    if (!strings)
        return;
    for (uint32_t i = 0; i < count; ++i)
        std::free(strings[i]);
    std::free(strings);
}
