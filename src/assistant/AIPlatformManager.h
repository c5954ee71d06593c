#pragma once

#include <map>
#include <string>
#include <vector>

#include "assistant/AIPlatformInfo.h"

class ConfigManager;

// The registry of AI platforms, one of them active. In memory only; used on the UI thread.
class AIPlatformManager
{
public:
    void SetConfigManager(ConfigManager* configManager) { m_ConfigManager = configManager; }

    void RegisterPlatform(const std::string& name, const std::string& displayName, const std::string& description);
    void SetActivePlatform(const std::string& name);
    void SaveConfiguration();
    std::vector<std::string> GetAvailablePlatforms() const;
    AIPlatformInfo GetPlatformInfo(const std::string& name) const;
    bool HasPlatform(const std::string& name) const;
    const std::string& GetActivePlatform() const { return m_ActivePlatform; }

private:
    std::map<std::string, AIPlatformInfo> m_Platforms;
    std::string m_ActivePlatform;
    ConfigManager* m_ConfigManager = nullptr;
};
