#include "engine/YamlNodeLoader.h"

#include <filesystem>

#include <yaml-cpp/yaml.h>

#include "core/Logger.h"
#include "core/RegularFile.h"

namespace
{
// A present key reads as its text; a null value reads as "null" and a map or sequence throws.
void ReadText(const YAML::Node& root, const char* key, std::string& field)
{
    if (const YAML::Node value = root[key])
        field = value.as<std::string>();
}

void ReadColor(const YAML::Node& root, std::vector<int32_t>& color)
{
    const YAML::Node value = root["color"];
    if (!value || !value.IsSequence())
        return;
    std::vector<double> components;
    for (const YAML::Node& element : value)
    {
        // The integer reading comes first because it also takes hex and octal scalars (0xFF),
        // which the floating-point reading refuses; fractions and exponents fall through to it.
        int64_t whole = 0;
        double component = 0.0;
        if (element.IsScalar() && YAML::convert<int64_t>::decode(element, whole))
            component = static_cast<double>(whole);
        else if (!element.IsScalar() || !YAML::convert<double>::decode(element, component))
        {
            color = NodeDefinition().color;
            return;
        }
        components.push_back(component);
    }
    color = NodeLoader::ColorFromComponents(components);
}

void ReadPins(const YAML::Node& root, const char* key, const std::string& defaultType, std::vector<PinDefinition>& pins)
{
    const YAML::Node value = root[key];
    if (!value || !value.IsSequence())
        return;
    for (const YAML::Node& element : value)
    {
        PinDefinition pin{"", defaultType};
        // A scalar element cannot be looked up by key and fails the file; a null or a nested
        // sequence has no keys and keeps the defaults.
        ReadText(element, "name", pin.name);
        ReadText(element, "type", pin.type);
        // "secret: true" declares the pin's value a secret (masked, kept out of logs).
        bool secret = false;
        if (const YAML::Node flag = element["secret"])
            pin.secret = flag.IsScalar() && YAML::convert<bool>::decode(flag, secret) && secret;
        pins.push_back(std::move(pin));
    }
}
}

bool YamlNodeLoader::CanLoad(const std::string& extension) const { return extension == ".yaml" || extension == ".yml"; }

std::unique_ptr<NodeDefinition> YamlNodeLoader::LoadFile(const std::string& path)
{
    Logger& logger = Logger::Instance();
    if (!std::filesystem::exists(path))
    {
        logger.Log(LogLevelWarn, "YAML node file not found: " + path);
        return nullptr;
    }
    try
    {
        // Only a regular file is read: a FIFO would block and a device never ends.
        std::string content;
        std::string reason;
        bool notFound = false;
        if (!ReadRegularFile(path, kMaxFileBytes, content, &reason, &notFound))
        {
            logger.Log(LogLevelError,
                       (notFound ? "Failed to open YAML node file: " + path : "Error loading YAML node file " + path) +
                           ": " + reason);
            return nullptr;
        }
        return ParseNodeDefinition(path, content);
    }
    catch (const std::exception& e)
    {
        logger.Log(LogLevelError, "Error loading YAML node file " + path + ": " + e.what());
        return nullptr;
    }
}

int32_t YamlNodeLoader::LoadDirectory(const std::string& directory,
                                      std::vector<std::unique_ptr<NodeDefinition>>& definitions)
{
    Logger& logger = Logger::Instance();
    if (!std::filesystem::exists(directory))
    {
        logger.Log(LogLevelDebug, "YAML node directory not found: " + directory);
        return 0;
    }
    int32_t count = 0;
    try
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        {
            if (!entry.is_regular_file())
                continue;
            if (!CanLoad(entry.path().extension().string()))
                continue;
            if (auto definition = LoadFile(entry.path().string()))
            {
                definitions.push_back(std::move(definition));
                ++count;
            }
        }
    }
    catch (const std::exception& e)
    {
        logger.Log(LogLevelError, std::string("Error loading YAML nodes from directory: ") + e.what());
    }
    return count;
}

std::unique_ptr<NodeDefinition> YamlNodeLoader::ParseNodeDefinition(const std::string& path, const std::string& content)
{
    try
    {
        // yaml-cpp refuses documents nested deeper than its own recursion guard and shares aliased
        // nodes instead of copying them, so an alias bomb costs no more than its text.
        const YAML::Node root = YAML::Load(content);
        auto definition = std::make_unique<NodeDefinition>();
        ReadText(root, "type", definition->type);
        ReadText(root, "name", definition->name);
        ReadText(root, "category", definition->category);
        ReadText(root, "script", definition->script);
        ReadText(root, "icon", definition->icon);
        ReadColor(root, definition->color);
        ReadPins(root, "inputs", "", definition->inputs);
        ReadPins(root, "outputs", "", definition->outputs);
        ReadPins(root, "executionInputs", kExecutionPinType, definition->executionInputs);
        ReadPins(root, "executionOutputs", kExecutionPinType, definition->executionOutputs);
        Logger::Instance().Log(LogLevelDebug, "Loaded YAML node definition: " + definition->type + " from " + path);
        return definition;
    }
    catch (const std::exception& e)
    {
        Logger::Instance().Log(LogLevelError, "Error parsing YAML node file " + path + ": " + e.what());
        return nullptr;
    }
}
