#pragma once

#include "plugins/VeskPluginApi.h"

// The JSON, CSV and INI entries of the host services table: small parsers of their own with the
// exact line rules plugins were written against, apart from the readers behind the data nodes.
struct HostDataFunctions
{
    static const char* JsonGetValue(const char* json, const char* path);
    static char* JsonPretty(const char* json);
    static bool JsonIsValid(const char* text);
    static HostCsvData* CsvParse(const char* text, char delimiter);
    static void CsvFree(HostCsvData* table);
    static char* CsvWrite(const HostCsvData* table, char delimiter);
    static const char* IniGet(const char* ini, const char* section, const char* key);
    static char* IniSet(const char* ini, const char* section, const char* key, const char* value);
    static char** IniGetSections(const char* ini, int* count);
    static char** IniGetKeys(const char* ini, const char* section, int* count);
    static void FreeStringArray(char** strings, uint32_t count);
};
