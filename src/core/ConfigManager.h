#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// The application settings, kept in memory and read from / written to the settings file
// "vesk.ini" beside the executable (SimpleIni: case-insensitive names, UTF-8, " = ", BOM on save).
//
// No lock: created, loaded and saved on the UI thread (or the headless runner's thread), and only
// that thread changes the fields. Runs on other threads read the two security flags while the
// settings dialog may change them, so those two are atomic.
//
// The file's `OpenAI` section (and any other section or key) belongs to others: Save keeps it
// unchanged. Only its `ApiRoot` is read here, for every OpenAI request of the program.
class ConfigManager
{
public:
    static constexpr int32_t kDefaultMcpPort = 42000;
    static constexpr int64_t kDefaultScriptMemoryLimitMB = 1024;

    ConfigManager();
    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

    // Fields, read and written directly by their users; nothing reaches the file before Save.
    std::string m_CacheDirectory = "cache";                // Paths/CacheDirectory
    std::string m_FlowsDirectory = "flows";                // Paths/FlowsDirectory
    std::string m_Language = "en_US";                      // Localization/Language
    std::string m_ConfigFilePath;                          // resolved path of the last Load or Save
    int32_t m_LogLevel = 2;                                // Logging/LogLevel (0 error .. 3 debug)
    int32_t m_FlowLogMode = 1;                             // Logging/FlowLogMode: 1 per-flow, 0 disabled
    std::atomic<bool> m_EnvAccess{false};                  // Security/EnvAccess
    std::atomic<bool> m_DisableDirectorySandboxing{false}; // Security/DisableDirectorySandboxing
    bool m_MinimizeToTaskbar = false;                      // Application/MinimizeToTaskbar
    bool m_MinimizeOnClose = false;                        // Application/MinimizeOnClose
    bool m_DoNotAskOnClose = false;                        // Application/DoNotAskOnClose
    bool m_MCPServerEnabled = false;                       // MCP/EnableServer
    int32_t m_MCPPort = kDefaultMcpPort;                   // MCP/Port
    std::string m_PluginsDirectory;                        // Paths/PluginsDirectory (default: <exe dir>/plugins)
    std::string m_OpenAIApiRoot;                           // OpenAI/ApiRoot (read only; empty: the public API)
    // Scripting/MemoryLimitMB: the heap one script machine may hold; read by runs on any thread.
    std::atomic<int64_t> m_ScriptMemoryLimitMB{kDefaultScriptMemoryLimitMB};

    // True when the file exists; a relative path is taken relative to the executable's directory.
    // A file-system error other than absence is thrown as std::filesystem::filesystem_error.
    static bool ConfigFileExists(const std::string& path);

    // A command-line option's value for this run only: the field takes it, and Save keeps writing
    // the value the file had until the user chooses another one through SetLogLevel /
    // SetFlowLogMode.
    void OverrideLogLevel(int32_t level);
    void OverrideFlowLogMode(int32_t mode);
    void SetLogLevel(int32_t level);
    void SetFlowLogMode(int32_t mode);

    // Reads the file into the fields; false (fields unchanged) when it is missing or unreadable.
    // Like ConfigFileExists, a file-system error other than absence is thrown.
    bool Load(const std::string& path);

    // Writes the fields into the file, changing only the values of the keys it owns: every other
    // section, key, comment and blank stays byte for byte. The file is replaced atomically: a
    // failed save (also a file that is there but cannot be read) leaves it untouched and returns
    // false.
    // Like ConfigFileExists, a file-system error other than absence is thrown.
    bool Save(const std::string& path);

    // The rules used to read values (exposed for tests).
    static int32_t ParseFlowLogMode(const std::string& value); // exactly "disabled" 0, else 1
    // std::stoi rules; a bad or out-of-range value logs a warning and gives 42000.
    static int32_t ParsePort(const std::string& value);
    // A whole number of MiB from 1 to 1048576; anything else logs a warning and gives the default.
    static int64_t ParseScriptMemoryLimit(const std::string& value);

    // A relative path joined to the executable's directory; an absolute one unchanged.
    static std::string ResolvePath(const std::string& path);
    static std::string DefaultPluginsDirectory();

private:
    // The file's values of the fields a command-line option overrides for this run.
    std::optional<int32_t> m_FileLogLevel;
    std::optional<int32_t> m_FileFlowLogMode;
};
