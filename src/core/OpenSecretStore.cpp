#include "core/SecretStore.h"

#include <filesystem>

#include "core/FileSecretStore.h"
#include "core/Logger.h"
#include "core/SecretServiceStore.h"

// Which store a user gets lives apart from the interface, which knows none of them.
std::unique_ptr<SecretStore> OpenSecretStore(const std::string& cacheDirectory)
{
    std::string reason;
    if (SecretServiceStore::IsAvailable(&reason))
    {
        Logger::Instance().Debug("Secrets are kept by the Secret Service");
        return std::make_unique<SecretServiceStore>();
    }
    auto store = std::make_unique<FileSecretStore>(std::filesystem::path(cacheDirectory) / "secrets.json");
    Logger::Instance().Warn("No Secret Service available (" + reason + "); secrets are kept in " + store->Describe() +
                            ", readable only by you");
    return store;
}
