/*
 * Turns ".json" files into node definitions. LoadDirectory walks a directory tree, passes over the
 * paths already in m_LoadedFiles and hands the others to LoadFile, which reads the text under a
 * size cap, parses it and copies the known keys onto a NodeDefinition. Parse and type errors end
 * in LoadFile as a log line and a null result, so one bad file does not stop the walk. Forget
 * drops recorded paths so that the next walk reads those files again.
 */
#include "engine/JsonNodeLoader.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "core/RegularFile.h"

namespace
{
// One JSON value from the start of the text; what follows it is not examined.
nlohmann::json ParseDefinitionJson(const std::string& content)
{
    // The depth is checked on the raw text, before any value is built from it. LoadFile catches
    // length_error beside the library's own exceptions.
    if (!JsonNestingWithin(content, NodeLoader::kMaxNestingDepth))
        throw std::length_error("nested deeper than " + std::to_string(NodeLoader::kMaxNestingDepth) + " levels");
    std::istringstream in(content);
    nlohmann::json value;
    in >> value;
    return value;
}

// Strings must be strings: another JSON type fails the whole file with the library's type error.
void ReadText(const nlohmann::json& object, const char* key, std::string& field)
{
    // An absent key leaves the field as it was, so the definition's initialiser stands.
    auto it = object.find(key);
    if (it != object.end())
        field = it->get<std::string>();
}

// A missing key or a value that is no array adds no pins. Otherwise there is one pin per element,
// in file order, even for an element that is no object: [{"name": "a"}, 5] gives a pin "a" and a
// default pin.
void ReadPins(const nlohmann::json& object, const char* key, std::vector<PinDefinition>& pins)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return;
    for (const nlohmann::json& element : *it)
    {
        PinDefinition pin;
        if (element.is_object())
        {
            ReadText(element, "name", pin.name);
            ReadText(element, "type", pin.type);
            // "secret": true declares the pin's value a secret (masked, kept out of logs).
            auto secret = element.find("secret");
            // The type is tested before get<bool>, which throws on anything but a boolean and
            // would fail the whole file.
            pin.secret = secret != element.end() && secret->is_boolean() && secret->get<bool>();
        }
        pins.push_back(std::move(pin));
    }
}

std::unique_ptr<NodeDefinition> DefinitionFromJson(const nlohmann::json& value)
{
    auto definition = std::make_unique<NodeDefinition>();
    // Valid JSON that is no object, such as 3, gives a definition of defaults with an empty type,
    // not null.
    if (!value.is_object())
        return definition;
    ReadText(value, "type", definition->type);
    ReadText(value, "name", definition->name);
    ReadText(value, "category", definition->category);
    ReadText(value, "script", definition->script);
    ReadText(value, "icon", definition->icon);

    auto color = value.find("color");
    if (color != value.end() && color->is_array())
    {
        std::vector<double> components;
        // One element that is no number discards the whole colour: [10, "x", 30] gives the
        // default, while [300, -5, 12.9] becomes 255, 0, 12.
        bool allNumbers = true;
        for (const nlohmann::json& element : *color)
        {
            if (!element.is_number())
            {
                allNumbers = false;
                break;
            }
            components.push_back(element.get<double>());
        }
        definition->color = allNumbers ? NodeLoader::ColorFromComponents(components) : NodeDefinition().color;
    }

    ReadPins(value, "inputs", definition->inputs);
    ReadPins(value, "outputs", definition->outputs);
    return definition;
}
} // namespace

bool JsonNodeLoader::CanLoad(const std::string& extension) const { return extension == ".json"; }

std::unique_ptr<NodeDefinition> JsonNodeLoader::LoadFile(const std::string& path)
{
    Logger& logger = Logger::Instance();
    // Only a regular file is read: a FIFO would block and a device never ends.
    std::string content;
    std::string reason;
    bool notFound = false;
    if (!ReadRegularFile(path, kMaxFileBytes, content, &reason, &notFound))
    {
        if (!notFound)
            logger.Log(LogLevelError, "Error parsing node definition file " + path + ": " + reason);
        return nullptr;
    }
    try
    {
        return DefinitionFromJson(ParseDefinitionJson(content));
    }
    catch (const nlohmann::json::exception& e)
    {
        logger.Log(LogLevelError, "Error parsing node definition file " + path + ": " + e.what());
    }
    catch (const std::length_error& e)
    {
        logger.Log(LogLevelError, "Error parsing node definition file " + path + ": " + e.what());
    }
    return nullptr;
}

int32_t JsonNodeLoader::LoadDirectory(const std::string& directory,
                                      std::vector<std::unique_ptr<NodeDefinition>>& definitions)
{
    int32_t count = 0;
    try
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        {
            if (!entry.is_regular_file() || !CanLoad(entry.path().extension().string()))
                continue;
            const std::string path = entry.path().string();
            {
                // The lock covers the lookup only and is released before the file is read, so
                // other threads never wait on the disk here.
                std::lock_guard lock(m_Mutex);
                if (m_LoadedFiles.count(path) != 0)
                    continue;
            }
            // The entry was a regular file when listed; it is checked again as it is opened.
            if (auto definition = LoadFile(path))
            {
                definitions.push_back(std::move(definition));
                ++count;
                std::lock_guard lock(m_Mutex);
                m_LoadedFiles.insert(path);
            }
        }
    }
    catch (const std::exception& e)
    {
        // An iterator error, for example a missing directory, ends the walk. Definitions appended
        // before it stay in the list, and count still matches them.
        Logger::Instance().Log(LogLevelError,
                               std::string("Error loading node definitions from directory: ") + e.what());
    }
    return count;
}

void JsonNodeLoader::Forget(const std::string& directory)
{
    // Joining with "" adds a trailing separator, so forgetting "nodes" leaves "nodes2/a.json"
    // alone. Paths are compared as text: the directory must be spelled as it was for
    // LoadDirectory.
    const std::string prefix = (std::filesystem::path(directory) / "").string();
    std::lock_guard lock(m_Mutex);
    // The set is sorted, so the paths with this prefix form one run that starts at lower_bound.
    for (auto it = m_LoadedFiles.lower_bound(prefix); it != m_LoadedFiles.end() && it->rfind(prefix, 0) == 0;)
        it = m_LoadedFiles.erase(it);
}
