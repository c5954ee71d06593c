#pragma once

#include <string>

#include "plugins/VeskPluginApi.h"

// The JSON, CSV and INI entries of the host services table. CSV and INI text is read by the data
// nodes' own readers, so a plugin and a flow agree on every text; CSV is written by their writer,
// while INI text is edited in place (one value changes, every other line stays as written); JSON
// is read within the project's nesting limit. The two entries that answer through the host's string cache (json_get_value, ini_get) are the
// host's; they find their value here.
struct HostDataFunctions
{
    // The value at a dotted path (a string without its quotes, anything else as compact JSON).
    static bool JsonValueAt(const char* json, const char* path, std::string& value);
    // The first value of the key in the section (null: the one before any header).
    static bool IniValue(const char* ini, const char* section, const char* key, std::string& value);
    static char* JsonPretty(const char* json);
    static bool JsonIsValid(const char* text);
    static HostCsvData* CsvParse(const char* text, char delimiter);
    static void CsvFree(HostCsvData* table);
    static char* CsvWrite(const HostCsvData* table, char delimiter);
    static char* IniSet(const char* ini, const char* section, const char* key, const char* value);
    static char** IniGetSections(const char* ini, int* count);
    static char** IniGetKeys(const char* ini, const char* section, int* count);
    static void FreeStringArray(char** strings, uint32_t count);
};
