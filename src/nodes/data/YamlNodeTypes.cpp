/*
 * Turns YAML text into JSON text for a flow, and JSON data back into YAML text. The three readers
 * differ in the pin they declare and in what they hand to their base class; each of them converts
 * through YamlTextToJsonText, wrapped in a function that turns exceptions into a problem text. The
 * writer has no such frame, so its Execute runs the whole sequence itself: parse the JSON, emit
 * it, check the emitter, then set the outputs.
 */
#include "nodes/data/YamlNodeTypes.h"

#include <yaml-cpp/yaml.h>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "nodes/data/YamlJsonConversion.h"

namespace
{
const std::vector<int32_t> kYamlColor = {200, 200, 100};

NodeDefinition DescribeYamlReader(const char* type, const char* name, const char* inputPin)
{
    return {.type = type,
            .name = name,
            .category = "YAML",
            .inputs = {{inputPin, "string"}},
            .outputs = {{"Data", "json"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = kYamlColor};
}
} // namespace

NodeDefinition LoadYamlStringNodeType::Definition()
{
    return DescribeYamlReader("LoadYamlString", "Load YAML String", "Yaml");
}

NodeDefinition StringToYamlNodeType::Definition()
{
    return DescribeYamlReader("StringToYaml", "String to YAML", "String");
}

NodeDefinition LoadYamlFileNodeType::Definition()
{
    return DescribeYamlReader("LoadYamlFile", "Load YAML File", "Filename");
}

NodeDefinition YamlToStringNodeType::Definition()
{
    return {.type = "YamlToString",
            .name = "YAML to String",
            .category = "YAML",
            .inputs = {{"Data", "json"}},
            .outputs = {{"String", "string"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = kYamlColor};
}

// The text "a: 1" gives {"a":"1"}, because an untagged scalar stays a string, while "a: !!int 1"
// gives {"a":1}. The budget grows with the size of the text, so a long document is not refused
// merely for its length.
std::string YamlTextToJsonText(const std::string& yaml)
{
    const YAML::Node root = YAML::Load(yaml);
    // The strict writer: a scalar that is not UTF-8 is refused rather than altered.
    return YamlNodeToJson(root, YamlConversionBudget(yaml.size())).dump();
}

namespace
{
// Only YAML exceptions become a problem text here; what dump() throws for text that is not UTF-8
// passes on to the caller. On failure json keeps its earlier content, since it is assigned only
// once the conversion is complete.
bool ConvertYamlText(const std::string& text, std::string& json, std::string& problem)
{
    try
    {
        json = YamlTextToJsonText(text);
        return true;
    }
    catch (const YAML::Exception& exception)
    {
        problem = std::string("Invalid YAML: ") + exception.what();
        return false;
    }
}

// Only ReadError reports the reason it was given. Every other failure is worded as a bad file and
// names the path instead.
std::string YamlReadFailure(const std::string& path, RegularFileFailure failure, const std::string& reason)
{
    // The YAML library's own words for a file it cannot open.
    return failure == RegularFileFailure::ReadError ? "Failed to read file: " + reason
                                                    : "Invalid YAML in file: bad file: " + path;
}

bool LoadYamlFile(std::string& content, std::string& value, std::string& problem)
{
    try
    {
        value = YamlTextToJsonText(content);
        return true;
    }
    catch (const YAML::Exception& exception)
    {
        // This handler has to come before the general one: YAML::Exception derives from
        // std::exception, so in the other order a syntax error would be reported as a failed read.
        problem = std::string("Invalid YAML in file: ") + exception.what();
    }
    catch (const std::exception& exception)
    {
        problem = std::string("Failed to read file: ") + exception.what();
    }
    return false;
}

constexpr TextFormat kYamlText = {"YAML", &ConvertYamlText};
} // namespace

LoadYamlStringNodeType::LoadYamlStringNodeType() : BuiltinNode(kYamlText, "Yaml", "YAML string is required") {}

StringToYamlNodeType::StringToYamlNodeType() : BuiltinNode(kYamlText, "String", "String is required") {}

LoadYamlFileNodeType::LoadYamlFileNodeType() : BuiltinNode(FileFormat{&LoadYamlFile, &YamlReadFailure}) {}

// Every failure path sets "String" to the empty text before calling Fail, so later nodes do not
// pick up a partial result.
bool YamlToStringNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string data = context.GetInput("Data", "");
    if (data.empty())
    {
        context.SetOutput("String", "");
        return Fail(context, "Data is required");
    }
    nlohmann::json value;
    std::string error;
    if (!ParseJsonText(data, value, error))
    {
        context.SetOutput("String", "");
        return Fail(context, "Error: " + error);
    }
    std::string yaml;
    try
    {
        YAML::Emitter emitter;
        EmitJsonAsYaml(emitter, value);
        // The emitter records an error in its state instead of throwing it. Raising it here sends
        // it through the same handler as a real exception.
        if (!emitter.good())
            throw std::runtime_error(emitter.GetLastError());
        // The text is copied out because c_str() points into the emitter's own buffer, which is
        // gone when this block ends.
        yaml = emitter.c_str();
    }
    catch (const std::exception& exception)
    {
        context.SetOutput("String", "");
        return Fail(context, std::string("Error: ") + exception.what());
    }
    Logger::Instance().LogFlow(LogLevelDebug, "YamlToString: Successfully converted to YAML");
    context.SetOutput("String", yaml);
    OutputBoolean(context, "Success", true);
    return true;
}
