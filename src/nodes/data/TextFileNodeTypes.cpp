#include "nodes/data/TextFileNodeTypes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/AtomicFile.h"
#include "core/JsonCompact.h"
#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"

namespace
{
std::vector<PinDefinition> Pins(std::initializer_list<PinDefinition> pins)
{
    return pins;
}

// Closes the descriptor on every path.
struct FileDescriptor
{
    int fd;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

bool ReadRegularFile(const std::string& path, std::string& content, bool& opened, std::string& error)
{
    opened = false;
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info = {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    opened = true;
    content.clear();
    content.resize(static_cast<size_t>(info.st_size));
    size_t filled = 0;
    for (;;)
    {
        if (filled == content.size())
            content.resize(content.size() + 65536); // the file grew since it was measured
        const ssize_t got = ::read(file.fd, content.data() + filled, content.size() - filled);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            content.clear();
            return false;
        }
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    content.resize(filled);
    return true;
}

NodeDefinition LoadTextFileNodeType::Definition()
{
    return DescribeNodeType("LoadTextFile", "Load Text File", "File Operations", Pins({{"Filename", "string"}}),
                            Pins({{"Content", "string"}, {"Success", "boolean"}}), Pins({{"In", "execution"}}),
                            Pins({{"Out", "execution"}}), {150, 200, 150});
}

void LoadTextFileNodeType::WriteFailureOutputs(const NodeExecutionContext& context) const
{
    context.SetOutput("Content", "");
}

bool LoadTextFileNodeType::Execute(const NodeExecutionContext& context)
{
    std::string path;
    if (!ResolvePathInput(context, "Filename", path))
        return false;
    std::string content;
    bool opened = false;
    std::string error;
    if (!ReadRegularFile(path, content, opened, error))
        return FailFile(context, opened ? "Failed to read file: " + error : "Failed to open file: " + path);
    Logger::Instance().LogFlow(LogLevelDebug, "LoadTextFile: Loaded from " + path);
    context.SetOutput("Success", "true");
    context.SetOutput("Content", content);
    return true;
}

NodeDefinition LoadJsonFileNodeType::Definition()
{
    return DescribeNodeType("LoadJsonFile", "Load JSON File", "File Operations", Pins({{"Filename", "string"}}),
                            Pins({{"Data", "json"}, {"Success", "boolean"}}), Pins({{"In", "execution"}}),
                            Pins({{"Out", "execution"}}), {150, 200, 150});
}

void LoadJsonFileNodeType::WriteFailureOutputs(const NodeExecutionContext& context) const
{
    context.SetOutput("Data", "");
}

bool LoadJsonFileNodeType::Execute(const NodeExecutionContext& context)
{
    std::string path;
    if (!ResolvePathInput(context, "Filename", path))
        return false;
    std::string content;
    bool opened = false;
    std::string error;
    if (!ReadRegularFile(path, content, opened, error))
        return FailFile(context, opened ? "Failed to read file: " + error : "Failed to open file: " + path);
    std::string data;
    // The parser's errors include a number beyond a double's range (1e400).
    if (!CompactJsonText(content, data, error))
        return FailFile(context, "Invalid JSON in file: " + error);
    content = std::string();
    Logger::Instance().LogFlow(LogLevelDebug, "LoadJsonFile: Loaded from " + path);
    context.SetOutput("Success", "true");
    context.SetOutput("Data", data);
    return true;
}

void SaveFileNodeType::WriteFailureOutputs(const NodeExecutionContext& context) const
{
    context.SetOutput("Path", "");
}

bool SaveFileNodeType::Execute(const NodeExecutionContext& context)
{
    if (!context.node || !context.flowsDir || !context.cacheDir)
        return false;
    const std::string content = ContentToSave(context);
    std::string path;
    if (!ResolvePathInput(context, "Filename", path, SandboxAccess::Write))
        return false;
    std::string error;
    if (!WriteFileAtomically(path, content, &error))
        return FailFile(context, "Failed to write file: " + error);
    Logger::Instance().LogFlow(LogLevelDebug, GetDefinition().type + ": Saved to " + path);
    context.SetOutput("Success", "true");
    context.SetOutput("Path", path);
    return true;
}

NodeDefinition SaveToTextFileNodeType::Definition()
{
    return DescribeNodeType("SaveToTextFile", "Save To Text File", "File Operations",
                            Pins({{"Content", "string"}, {"Filename", "string"}}),
                            Pins({{"Success", "boolean"}, {"Path", "string"}}), Pins({{"In", "execution"}}),
                            Pins({{"Out", "execution"}}), {200, 150, 100});
}

std::string SaveToTextFileNodeType::ContentToSave(const NodeExecutionContext& context) const
{
    return context.GetInput("Content", "");
}

NodeDefinition SaveToJsonFileNodeType::Definition()
{
    return DescribeNodeType("SaveToJsonFile", "Save To JSON File", "File Operations",
                            Pins({{"Data", "any"}, {"Filename", "string"}}),
                            Pins({{"Success", "boolean"}, {"Path", "string"}}), Pins({{"In", "execution"}}),
                            Pins({{"Out", "execution"}}), {200, 150, 100});
}

std::string SaveToJsonFileNodeType::ContentToSave(const NodeExecutionContext& context) const
{
    const std::string data = context.GetInput("Data", "");
    nlohmann::json value;
    std::string error;
    if (!data.empty() && !ParseJsonText(data, value, error))
        value = data;
    // Text that is not UTF-8 is saved with replacement characters rather than refused.
    return value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}
