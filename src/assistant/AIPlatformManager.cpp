/*
 * Keeps platforms in a map by name, and the active one as a name that was registered when it was
 * chosen. Registration must therefore come before activation, and registering does not activate
 * anything.
 */
#include "assistant/AIPlatformManager.h"

#include "core/Logger.h"

void AIPlatformManager::RegisterPlatform(const std::string& name, const std::string& displayName,
                                         const std::string& description)
{
    // A name registered again replaces the earlier entry.
    m_Platforms[name] = AIPlatformInfo{name, displayName, description};
    Logger::Instance().Debug("Registered AI platform: " + name + " (" + displayName + ")");
}

void AIPlatformManager::SetActivePlatform(const std::string& name)
{
    if (!HasPlatform(name))
    {
        Logger::Instance().Warn("Attempted to set unknown platform as active: " + name);
        return;
    }
    m_ActivePlatform = name;
    Logger::Instance().Info("Active AI platform set to: " + name);
    SaveConfiguration();
}

void AIPlatformManager::SaveConfiguration()
{
    // Nothing is stored: every start registers the platforms again.
    if (m_ConfigManager)
        Logger::Instance().Debug("Saving AI platform configuration");
}

std::vector<std::string> AIPlatformManager::GetAvailablePlatforms() const
{
    // The map is ordered by name, so the list comes out sorted, not in order of registration.
    std::vector<std::string> names;
    for (const auto& [name, info] : m_Platforms)
        names.push_back(name);
    return names;
}

AIPlatformInfo AIPlatformManager::GetPlatformInfo(const std::string& name) const
{
    // An unknown name gives an entry whose strings are all empty.
    const auto found = m_Platforms.find(name);
    return found == m_Platforms.end() ? AIPlatformInfo{} : found->second;
}

bool AIPlatformManager::HasPlatform(const std::string& name) const { return m_Platforms.count(name) != 0; }
