#include "plugins/HostDataFunctions.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <string_view>

#include <SimpleIni.h>
#include <nlohmann/json.hpp>

#include "core/IniTextEdit.h"
#include "core/JsonNesting.h"
#include "nodes/data/CsvDocument.h"
#include "nodes/data/CsvNodeTypes.h"
#include "nodes/data/IniNodeTypes.h"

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

// Outside text is parsed within the project's nesting limit: deeper text answers as invalid JSON
// would (nothing of it is built, so neither parsing nor writing it back can exhaust the stack).
bool ParseStrict(const char* text, nlohmann::json& out) { return TryParseJsonWithinNesting(text, out); }

// The delimiters the CSV reader and writer can use: not the quote, not a line break.
bool IsCsvDelimiter(char delimiter)
{
    return delimiter != '"' && delimiter != '\r' && delimiter != '\n' && delimiter != '\0';
}

// The INI text as the INI nodes read it; false when the reader refuses it.
bool ReadIni(const char* text, CSimpleIniA& reader)
{
    ConfigureIniReader(reader);
    const std::string_view view = text ? std::string_view(text) : std::string_view();
    return reader.LoadData(view.data(), view.size()) >= 0;
}

std::vector<std::string> InLoadOrder(CSimpleIniA::TNamesDepend names)
{
    names.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> texts;
    for (const CSimpleIniA::Entry& name : names)
        texts.push_back(name.pItem);
    return texts;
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
    return JsonNestingWithin(text) && nlohmann::json::accept(text, false);
}

HostCsvData* HostDataFunctions::CsvParse(const char* text, char delimiter)
{
    if (!text || !IsCsvDelimiter(delimiter))
        return nullptr;
    // The CSV nodes' reader: quotes undoubled, a line break inside quotes kept in its cell.
    std::vector<std::vector<std::string>> rows;
    try
    {
        CsvDocument document{std::string(), CsvDocument::HeaderLayout(), CsvDocument::FieldSyntax(delimiter)};
        document.ReadCsvText(text);
        rows = document.Rows();
    }
    catch (const std::exception&)
    {
        return nullptr;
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
    if (!table || !IsCsvDelimiter(delimiter))
        return nullptr;
    std::string text;
    for (uint32_t r = 0; table->rows && r < table->row_count; ++r)
    {
        const HostCsvRow& row = table->rows[r];
        std::vector<std::string> cells;
        for (uint32_t c = 0; row.cells && c < row.cell_count; ++c)
            cells.push_back(row.cells[c] ? row.cells[c] : "");
        AppendCsvLine(text, cells, delimiter);
    }
    return CopyToMalloc(text);
}

bool HostDataFunctions::IniValue(const char* ini, const char* section, const char* key, std::string& value)
{
    if (!ini || !key)
        return false;
    CSimpleIniA reader;
    if (!ReadIni(ini, reader))
        return false;
    const char* found = reader.GetValue(section ? section : "", key, nullptr);
    if (!found)
        return false;
    value = found;
    return true;
}

char* HostDataFunctions::IniSet(const char* ini, const char* section, const char* key, const char* value)
{
    if (!key || !value)
        return nullptr;
    // One value changes and every other byte stays as the plugin gave it; what the INI reader would
    // not read back as given gives no text.
    IniTextEdit edit(ini ? ini : "");
    if (!edit.Set(section ? section : "", key, value))
        return nullptr;
    return CopyToMalloc(edit.Text());
}

char** HostDataFunctions::IniGetSections(const char* ini, int* count)
{
    if (!count)
        return nullptr;
    *count = 0;
    if (!ini)
        return nullptr;
    // The headers as the INI reader finds them, in text order with repeats, which the reader's
    // own table (one entry per name) no longer knows.
    return ToStringArray(IniTextEdit(ini).Sections(), count);
}

char** HostDataFunctions::IniGetKeys(const char* ini, const char* section, int* count)
{
    if (!count)
        return nullptr;
    *count = 0;
    if (!ini)
        return nullptr;
    CSimpleIniA reader;
    if (!ReadIni(ini, reader))
        return nullptr;
    CSimpleIniA::TNamesDepend keys;
    reader.GetAllKeys(section ? section : "", keys);
    return ToStringArray(InLoadOrder(keys), count);
}

void HostDataFunctions::FreeStringArray(char** strings, uint32_t count)
{
    if (!strings)
        return;
    for (uint32_t i = 0; i < count; ++i)
        std::free(strings[i]);
    std::free(strings);
}
