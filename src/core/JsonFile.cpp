/*
 * Joins a size-limited file read to a depth-limited parse and turns a failure of either into
 * false.
 */
#include "core/JsonFile.h"

#include <exception>

#include "core/JsonNesting.h"
#include "core/RegularFile.h"

bool ReadJsonFile(const std::filesystem::path& path, size_t maxBytes, nlohmann::json& value, std::string* reason,
                  bool* notFound, JsonFileText text, FileLinks links)
{
    std::string content;
    if (!ReadRegularFile(path, maxBytes, content, reason, notFound, nullptr, nullptr, links))
        return false;
    try
    {
        // Both parsers return a finished value or throw, so a failed parse never reaches the
        // assignment.
        value =
            text == JsonFileText::Whole ? ParseJsonWithinNesting(content) : ParseFirstJsonValueWithinNesting(content);
        return true;
    }
    catch (const std::exception& error)
    {
        if (reason)
            *reason = error.what();
        return false;
    }
}
