#include "core/OpenAIKeySecret.h"

#include <filesystem>

#include <SimpleIni.h>

#include "core/AtomicFile.h"
#include "core/IniTextEdit.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "core/SecretStore.h"

namespace
{
constexpr size_t kMaxKeyMoveIniBytes = 4 * 1024 * 1024;
} // namespace

bool MoveOpenAIKeyToSecretStore(const std::string& iniPath, SecretStore& store)
{
    std::string content;
    bool notFound = false;
    if (!ReadRegularFile(iniPath, kMaxKeyMoveIniBytes, content, nullptr, &notFound))
        return notFound;

    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetQuotes(false);
    ini.SetSpaces(true);
    if (ini.LoadData(content) < SI_OK)
        return true;
    const char* key = ini.GetValue("OpenAI", "ApiKey", nullptr);
    if (!key)
        return true;

    Logger& log = Logger::Instance();
    const std::string typedKey = key;
    std::string error;
    if (!typedKey.empty() && !store.Set(kOpenAIApiKeySecretName, typedKey, &error))
    {
        log.Warn("The OpenAI API key in " + iniPath + " could not be moved to the secret store: " + error);
        return false;
    }
    // Only the key's line goes: every other byte of the file is the user's and stays as it was.
    IniTextEdit edit(content);
    edit.Remove("OpenAI", "ApiKey");
    if (!WriteFileAtomically(iniPath, edit.Text(), &error))
    {
        log.Warn("The OpenAI API key was copied to the secret store but could not be removed from " + iniPath + ": " +
                 error);
        return false;
    }
    if (!typedKey.empty())
        log.Info("The OpenAI API key was moved from " + iniPath + " to the secret store (" + store.Describe() + ")");
    return true;
}
