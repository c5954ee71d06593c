// The parsers: JSON, YAML, INI and CSV text, or a file of the flow, into script tables. They read
// through the same conversions as the data nodes, so a script and a node see the same data.

#include <SimpleIni.h>
#include <yaml-cpp/yaml.h>

#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "engine/NodeExecutionContext.h"
#include "nodes/data/CsvDocument.h"
#include "nodes/data/IniNodeTypes.h"
#include "nodes/data/YamlJsonConversion.h"
#include "scripting/LuauScriptExecutor.h"
#include "scripting/ScriptBindings.h"

namespace
{

// nil and the message, as every parser answers a failure.
int ReturnFailure(lua_State* L, int top, const std::string& message)
{
    // Cuts the stack back to the caller's arguments, which discards tables left half built by a
    // parse that threw.
    lua_settop(L, top);
    lua_pushnil(L);
    PushString(L, message);
    return 2;
}

// A parser's exception: logged with the parser's prefix and handed back as nil and its text.
int ReturnParseError(lua_State* L, int top, const char* logPrefix, const std::string& message)
{
    Logger::Instance().Log(LogLevelError, logPrefix + message);
    return ReturnFailure(L, top, message);
}

// The flow file a file parser reads, or an empty path (and the refusal pushed) when refused.
std::string ResolveArgument(lua_State* L)
{
    const NodeExecutionContext& context = RequireContext(L, "ScriptExecutor not available");
    return LuauScriptExecutor::ResolveFlowFilePath(context, CheckText(L, 1));
}

// The JSON, YAML and INI file parsers share this one size limit; the CSV one gives its path to
// CsvDocument instead.
bool ReadWholeFile(const std::string& path, std::string& content)
{
    return ReadRegularFile(path, LuauScriptExecutor::kMaxFileBytes, content);
}

// Runs parse (which pushes one value) and answers nil and the exception's text when it throws.
template <typename Parse>
int Guarded(lua_State* L, const char* logPrefix, Parse parse)
{
    // Taken before parse pushes anything, so that a failure can drop whatever was left on the
    // stack.
    const int top = lua_gettop(L);
    std::string message;
    try
    {
        parse();
        // Holds only if parse left its value on top. Guarded cannot tell when nothing was pushed,
        // so the INI parsers check that themselves.
        return 1;
    }
    catch (const std::exception& error)
    {
        // The text is copied because the exception ends with this block, while the answer is built
        // after it.
        message = error.what();
    }
    return ReturnParseError(L, top, logPrefix, message);
}

// ---- JSON ---------------------------------------------------------------------------------------

int ParseJsonString(lua_State* L)
{
    const std::string text = CheckText(L, 1);
    // The text null gives a single nil, so a script should recognise a failure by the second
    // result, not by the nil.
    return Guarded(L, "JSON parse error: ", [&] { PushJsonValue(L, ParseJsonWithinNesting(text)); });
}

int ParseJsonFile(lua_State* L)
{
    // Recorded before ResolveArgument, which may push its refusal; ReturnFailure then removes that
    // and pushes the message afresh.
    const int top = lua_gettop(L);
    const std::string path = ResolveArgument(L);
    if (path.empty())
        return ReturnFailure(L, top, kRefusedFilePath);
    std::string text;
    // A file that cannot be read is answered without a log entry here; an error in its contents is
    // logged by Guarded.
    if (!ReadWholeFile(path, text))
        return ReturnFailure(L, top, "Failed to open file");
    return Guarded(L, "JSON file parse error: ", [&] { PushJsonValue(L, ParseJsonWithinNesting(text)); });
}

// ---- YAML ---------------------------------------------------------------------------------------

void PushYaml(lua_State* L, const std::string& text)
{
    const YAML::Node root = YAML::Load(text);
    // Aliases let a short YAML text stand for a far larger tree, so the conversion works within a
    // budget derived from the text's length. Malformed text makes YAML::Load throw, so this must
    // run inside Guarded.
    PushJsonValue(L, YamlNodeToJson(root, YamlConversionBudget(text.size())));
}

int ParseYamlString(lua_State* L)
{
    const std::string text = CheckText(L, 1);
    return Guarded(L, "YAML parse error: ", [&] { PushYaml(L, text); });
}

int ParseYamlFile(lua_State* L)
{
    const int top = lua_gettop(L);
    const std::string path = ResolveArgument(L);
    if (path.empty())
        return ReturnFailure(L, top, kRefusedFilePath);
    return Guarded(L, "YAML file parse error: ", [&] {
        std::string text;
        // Thrown inside Guarded, so an unreadable file is logged and answered with yaml-cpp's own
        // text, unlike in ParseJsonFile.
        if (!ReadWholeFile(path, text))
            throw YAML::BadFile(path);
        PushYaml(L, text);
    });
}

// ---- INI ----------------------------------------------------------------------------------------

// False when the reader refuses the text.
bool PushIni(lua_State* L, const std::string& text)
{
    CSimpleIniA reader;
    // The settings steer how the text is read, so they must be in place before LoadData.
    ConfigureIniReader(reader);
    // SimpleIni reports errors as negative codes; zero and the positive codes mean success.
    if (reader.LoadData(text.data(), text.size()) < 0)
        return false;
    PushJsonValue(L, IniReaderToJson(reader));
    return true;
}

int ParseIniString(lua_State* L)
{
    const int top = lua_gettop(L);
    const std::string text = CheckText(L, 1);
    bool loaded = false;
    const int results = Guarded(L, "INI parse error: ", [&] { loaded = PushIni(L, text); });
    // Guarded also answers 1 when PushIni returned false and pushed nothing. Without this check
    // the top of the stack, the script's own argument, would be returned as the result. After an
    // exception results is 2 and passes through unchanged.
    if (results == 1 && !loaded)
        return ReturnFailure(L, top, "Failed to parse INI data");
    return results;
}

int ParseIniFile(lua_State* L)
{
    const int top = lua_gettop(L);
    const std::string path = ResolveArgument(L);
    if (path.empty())
        return ReturnFailure(L, top, kRefusedFilePath);
    std::string text;
    bool loaded = false;
    // An unreadable file skips the parse, and both cases leave loaded false and end in the same
    // message.
    const int results =
        Guarded(L, "INI file parse error: ", [&] { loaded = ReadWholeFile(path, text) && PushIni(L, text); });
    if (results == 1 && !loaded)
        return ReturnFailure(L, top, "Failed to load INI file");
    return results;
}

// ---- CSV ----------------------------------------------------------------------------------------

// {headers = {...}, rows = {{...}, ...}}; a row shorter than the header throws its range error.
void PushCsvTable(lua_State* L, const CsvDocument& document)
{
    const size_t columns = document.GetColumnCount();
    const size_t rows = document.GetRowCount();
    lua_createtable(L, 0, 2);
    lua_createtable(L, static_cast<int>(columns), 0);
    for (size_t column = 0; column < columns; ++column)
    {
        PushString(L, document.GetColumnName(column));
        // Lua arrays start at 1, so column 0 becomes headers[1]; the rows and their cells below
        // shift in the same way.
        lua_rawseti(L, -2, static_cast<int>(column + 1));
    }
    lua_setfield(L, -2, "headers");
    lua_createtable(L, static_cast<int>(rows), 0);
    for (size_t row = 0; row < rows; ++row)
    {
        lua_createtable(L, static_cast<int>(columns), 0);
        for (size_t column = 0; column < columns; ++column)
        {
            // GetCell takes the column first. If it throws, the outer table, the rows table and
            // the current row are still on the stack, and Guarded clears them.
            PushString(L, document.GetCell(column, row));
            lua_rawseti(L, -2, static_cast<int>(column + 1));
        }
        lua_rawseti(L, -2, static_cast<int>(row + 1));
    }
    lua_setfield(L, -2, "rows");
}

int ParseCsvString(lua_State* L)
{
    const std::string text = CheckText(L, 1);
    return Guarded(L, "CSV parse error: ", [&] {
        CsvDocument document;
        document.ReadCsvText(text);
        PushCsvTable(L, document);
    });
}

int ParseCsvFile(lua_State* L)
{
    const int top = lua_gettop(L);
    const std::string path = ResolveArgument(L);
    if (path.empty())
        return ReturnFailure(L, top, kRefusedFilePath);
    // Reading the file happens in the constructor, inside Guarded, so an exception from it is
    // answered like a parse error. The temporary document lives until PushCsvTable returns.
    return Guarded(L, "CSV file parse error: ", [&] { PushCsvTable(L, CsvDocument(path)); });
}
} // namespace

// Leaves exactly one value on the stack when it returns. When it throws, unfinished containers
// remain there, so the caller has to restore the stack as Guarded does.
void PushJsonValue(lua_State* L, const nlohmann::json& value)
{
    // Nesting is bounded by the readers (JSON and YAML depth limits); each level needs a few slots.
    if (!lua_checkstack(L, 4))
        throw std::runtime_error("Value nested too deeply for the script stack");
    switch (value.type())
    {
    case nlohmann::json::value_t::object:
        lua_createtable(L, 0, static_cast<int>(value.size()));
        for (const auto& member : value.items())
        {
            PushString(L, member.key());
            PushJsonValue(L, member.value());
            // Storing nil creates no entry, so {"a":null} becomes an empty table.
            lua_rawset(L, -3);
        }
        break;
    case nlohmann::json::value_t::array:
    {
        lua_createtable(L, static_cast<int>(value.size()), 0);
        int index = 0;
        for (const nlohmann::json& element : value)
        {
            PushJsonValue(L, element);
            // The index advances for null as well, so later elements keep their positions:
            // [10,null,30] gives t[1] = 10 and t[3] = 30, with a hole at 2.
            lua_rawseti(L, -2, ++index);
        }
        break;
    }
    case nlohmann::json::value_t::string:
        PushString(L, value.get_ref<const std::string&>());
        break;
    case nlohmann::json::value_t::boolean:
        lua_pushboolean(L, value.get<bool>());
        break;
    case nlohmann::json::value_t::number_integer:
        // Script numbers are doubles, exact for whole values up to 2^53; 9007199254740993 arrives
        // as 9007199254740992.
        lua_pushnumber(L, static_cast<double>(value.get<int64_t>()));
        break;
    // The JSON parser stores integers without a minus sign as unsigned, so 5 comes through here
    // and -5 through the case above.
    case nlohmann::json::value_t::number_unsigned:
        lua_pushnumber(L, static_cast<double>(value.get<uint64_t>()));
        break;
    case nlohmann::json::value_t::number_float:
        lua_pushnumber(L, value.get<double>());
        break;
    // Covers null and the kinds that JSON text cannot produce, such as binary, so a value is
    // pushed in every case.
    default:
        lua_pushnil(L);
        break;
    }
}

// Publishes the parsers as global functions. Each returns one value on success, or nil and a
// message when the path is refused or the data cannot be read.
void InstallParseBindings(lua_State* L)
{
    SetGlobalFunctions(L, {{"parseYamlString", ParseYamlString},
                           {"parseYamlFile", ParseYamlFile},
                           {"parseIniString", ParseIniString},
                           {"parseIniFile", ParseIniFile},
                           {"parseCsvString", ParseCsvString},
                           {"parseCsvFile", ParseCsvFile},
                           {"parseJsonString", ParseJsonString},
                           {"parseJsonFile", ParseJsonFile}});
}
