#include "core/ConfigManager.h"

#include <charconv>

#include "core/AtomicFile.h"
#include "core/BooleanText.h"
#include "core/IniTextEdit.h"
#include "core/Logger.h"
#include "core/PathManager.h"
#include "core/RegularFile.h"

#include <SimpleIni.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace
{
// Case-insensitive names, UTF-8, one value per key, no multi-line values, no quote handling,
// " = " between key and value.
void ConfigureDocument(CSimpleIniA& ini)
{
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetQuotes(false);
    ini.SetSpaces(true);
}

// Settings are small; a FIFO, a device or a huge file in place of vesk.ini is not read.
constexpr size_t kMaxSettingsFileBytes = 4 * 1024 * 1024;

bool LoadDocument(CSimpleIniA& ini, const fs::path& path)
{
    std::string data;
    if (!ReadRegularFile(path, kMaxSettingsFileBytes, data))
        return false;
    return ini.LoadData(data) >= SI_OK;
}

const char* BoolText(bool value) { return value ? "true" : "false"; }

constexpr const char* kUtf8ByteOrderMark = "\xEF\xBB\xBF";
} // namespace

ConfigManager::ConfigManager() : m_PluginsDirectory(DefaultPluginsDirectory()) {}

std::string ConfigManager::DefaultPluginsDirectory()
{
    return (fs::path(PathManager::GetExecutableDirectory()) / "plugins").string();
}

std::string ConfigManager::ResolvePath(const std::string& path)
{
    return PathManager::ResolveFromExecutableDirectory(path);
}

bool ConfigManager::ConfigFileExists(const std::string& path) { return fs::exists(fs::path(ResolvePath(path))); }

int32_t ConfigManager::ParseFlowLogMode(const std::string& value) { return value == "disabled" ? 0 : 1; }

int32_t ConfigManager::ParsePort(const std::string& value)
{
    int port = 0;
    try
    {
        port = std::stoi(value);
    }
    catch (const std::exception&)
    {
        Logger::Instance().Warn("Failed to parse MCP port " + value + ", using default 42000");
        return kDefaultMcpPort;
    }
    if (port < 1 || port > 65535)
    {
        Logger::Instance().Warn("Invalid MCP port " + value + ", using default 42000");
        return kDefaultMcpPort;
    }
    return port;
}

int64_t ConfigManager::ParseScriptMemoryLimit(const std::string& value)
{
    int64_t megabytes = 0;
    const char* end = value.data() + value.size();
    const auto [rest, error] = std::from_chars(value.data(), end, megabytes);
    if (error != std::errc() || rest != end || megabytes < 1 || megabytes > (int64_t(1) << 20))
    {
        Logger::Instance().Warn("Invalid script memory limit " + value + ", using default " +
                                std::to_string(kDefaultScriptMemoryLimitMB) + " MiB");
        return kDefaultScriptMemoryLimitMB;
    }
    return megabytes;
}

bool ConfigManager::Load(const std::string& path)
{
    m_ConfigFilePath = ResolvePath(path);
    Logger& log = Logger::Instance();

    // Only absence falls back to the defaults; any other error of the test (a denied directory,
    // a link loop) is the caller's to handle, not something to report as "not found".
    if (!fs::exists(fs::path(m_ConfigFilePath)))
    {
        log.Warn("Config file not found: " + m_ConfigFilePath + " - using defaults");
        return false;
    }

    CSimpleIniA ini;
    ConfigureDocument(ini);
    if (!LoadDocument(ini, m_ConfigFilePath))
    {
        log.Error("Failed to load config file: " + m_ConfigFilePath);
        return false;
    }

    auto text = [&ini](const char* section, const char* key, const std::string& fallback) {
        const char* v = ini.GetValue(section, key, nullptr);
        return v ? std::string(v) : fallback;
    };
    auto flag = [&ini](const char* section, const char* key) {
        const char* v = ini.GetValue(section, key, nullptr);
        return v ? ParseBoolean(v) : false;
    };

    m_FileLogLevel.reset();
    m_FileFlowLogMode.reset();
    m_CacheDirectory = text("Paths", "CacheDirectory", m_CacheDirectory);
    m_FlowsDirectory = text("Paths", "FlowsDirectory", m_FlowsDirectory);
    m_Language = text("Localization", "Language", m_Language);
    if (const char* v = ini.GetValue("Logging", "LogLevel", nullptr))
        m_LogLevel = Logger::LevelFromName(v); // exact words, else info
    if (const char* v = ini.GetValue("Logging", "FlowLogMode", nullptr))
        m_FlowLogMode = ParseFlowLogMode(v);
    m_EnvAccess.store(flag("Security", "EnvAccess"));
    m_DisableDirectorySandboxing.store(flag("Security", "DisableDirectorySandboxing"));
    m_MinimizeToTaskbar = flag("Application", "MinimizeToTaskbar");
    m_MinimizeOnClose = flag("Application", "MinimizeOnClose");
    m_DoNotAskOnClose = flag("Application", "DoNotAskOnClose");
    m_MCPServerEnabled = flag("MCP", "EnableServer");
    const char* port = ini.GetValue("MCP", "Port", nullptr);
    m_MCPPort = port ? ParsePort(port) : kDefaultMcpPort;
    const char* memory = ini.GetValue("Scripting", "MemoryLimitMB", nullptr);
    m_ScriptMemoryLimitMB.store(memory ? ParseScriptMemoryLimit(memory) : kDefaultScriptMemoryLimitMB);
    const char* plugins = ini.GetValue("Paths", "PluginsDirectory", nullptr);
    m_PluginsDirectory = plugins ? std::string(plugins) : DefaultPluginsDirectory();
    m_OpenAIApiRoot = text("OpenAI", "ApiRoot", "");

    log.Info("Config loaded from " + m_ConfigFilePath + " (cache=" + m_CacheDirectory + ", flows=" + m_FlowsDirectory +
             ", lang=" + m_Language + ", env_access=" + BoolText(m_EnvAccess.load()) + ", disable_sandboxing=" +
             BoolText(m_DisableDirectorySandboxing.load()) + ", minimize_to_taskbar=" + BoolText(m_MinimizeToTaskbar) +
             ", mcp_server=" + BoolText(m_MCPServerEnabled) + ", mcp_port=" + std::to_string(m_MCPPort) + ")");
    return true;
}

bool ConfigManager::Save(const std::string& path)
{
    m_ConfigFilePath = ResolvePath(path);
    Logger& log = Logger::Instance();

    // Start from the file as it is, so that sections, keys and comments owned by others (the
    // assistant's OpenAI section among them) stay byte for byte. A file that is there but cannot
    // be read is not replaced: what it holds would be lost.
    std::string existing;
    std::string error;
    if (fs::exists(fs::path(m_ConfigFilePath)) &&
        !ReadRegularFile(m_ConfigFilePath, kMaxSettingsFileBytes, existing, &error))
    {
        log.Error("Failed to save config to " + m_ConfigFilePath);
        log.Debug("Config save failure: cannot read the file to keep its other settings (" + error + ")");
        return false;
    }
    // A new file starts with the byte-order mark, as the settings have always been written.
    IniTextEdit ini(existing.empty() ? std::string_view(kUtf8ByteOrderMark) : std::string_view(existing));

    const int32_t logLevel = m_FileLogLevel.value_or(m_LogLevel);
    const int32_t flowLogMode = m_FileFlowLogMode.value_or(m_FlowLogMode);
    // A value the file could not read back as it is (a line break, blanks around it) stops the save.
    bool written = true;
    auto set = [&](const char* section, const char* key, const std::string& value) {
        if (written && !ini.Set(section, key, value))
        {
            written = false;
            error = std::string("the value of ") + section + "/" + key + " cannot be written to the file as it is";
        }
    };
    set("Paths", "CacheDirectory", m_CacheDirectory);
    set("Paths", "FlowsDirectory", m_FlowsDirectory);
    set("Paths", "PluginsDirectory", m_PluginsDirectory);
    set("Localization", "Language", m_Language);
    set("Logging", "LogLevel", Logger::LevelName(logLevel));
    set("Logging", "FlowLogMode", flowLogMode == 0 ? "disabled" : "per-flow");
    set("Security", "EnvAccess", BoolText(m_EnvAccess.load()));
    set("Security", "DisableDirectorySandboxing", BoolText(m_DisableDirectorySandboxing.load()));
    set("Application", "MinimizeToTaskbar", BoolText(m_MinimizeToTaskbar));
    set("Application", "MinimizeOnClose", BoolText(m_MinimizeOnClose));
    set("Application", "DoNotAskOnClose", BoolText(m_DoNotAskOnClose));
    set("MCP", "EnableServer", BoolText(m_MCPServerEnabled));
    set("MCP", "Port", std::to_string(m_MCPPort));
    // Written once it is set, so files of users who never changed it stay as they were.
    if (m_ScriptMemoryLimitMB.load() != kDefaultScriptMemoryLimitMB || ini.Has("Scripting", "MemoryLimitMB"))
        set("Scripting", "MemoryLimitMB", std::to_string(m_ScriptMemoryLimitMB.load()));

    if (!written || !WriteFileAtomically(m_ConfigFilePath, ini.Text(), &error))
    {
        log.Error("Failed to save config to " + m_ConfigFilePath);
        if (!error.empty())
            log.Debug("Config save failure: " + error);
        return false;
    }
    log.Info("Config saved to " + m_ConfigFilePath);
    return true;
}

void ConfigManager::OverrideLogLevel(int32_t level)
{
    if (!m_FileLogLevel)
        m_FileLogLevel = m_LogLevel;
    m_LogLevel = level;
}

void ConfigManager::OverrideFlowLogMode(int32_t mode)
{
    if (!m_FileFlowLogMode)
        m_FileFlowLogMode = m_FlowLogMode;
    m_FlowLogMode = mode;
}

void ConfigManager::SetLogLevel(int32_t level)
{
    m_FileLogLevel.reset();
    m_LogLevel = level;
}

void ConfigManager::SetFlowLogMode(int32_t mode)
{
    m_FileFlowLogMode.reset();
    m_FlowLogMode = mode;
}
