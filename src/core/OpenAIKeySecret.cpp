#include "core/OpenAIKeySecret.h"

#include <filesystem>
#include <optional>

#include <SimpleIni.h>

#include "core/AtomicFile.h"
#include "core/IniTextEdit.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "core/SecretStore.h"

namespace
{
constexpr size_t kMaxKeyMoveIniBytes = 4 * 1024 * 1024;

// The settings file's [OpenAI] ApiKey as the settings reader finds it; false when the text is not
// readable at all.
bool ReadTypedKey(const std::string& content, std::optional<std::string>& key)
{
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetQuotes(false);
    ini.SetSpaces(true);
    if (ini.LoadData(content) < SI_OK)
        return false;
    const char* value = ini.GetValue("OpenAI", "ApiKey", nullptr);
    key = value ? std::optional<std::string>(value) : std::nullopt;
    return true;
}
} // namespace

bool MoveOpenAIKeyToSecretStore(const std::string& iniPath, SecretStore& store)
{
    std::string content;
    bool notFound = false;
    if (!ReadRegularFile(iniPath, kMaxKeyMoveIniBytes, content, nullptr, &notFound))
        return notFound;

    std::optional<std::string> key;
    if (!ReadTypedKey(content, key) || !key)
        return true;

    Logger& log = Logger::Instance();
    const std::string& typedKey = *key;
    std::string error;
    if (!typedKey.empty() && !store.Set(kOpenAIApiKeySecretName, typedKey, &error))
    {
        log.Warn("The OpenAI API key in " + iniPath + " could not be moved to the secret store: " + error);
        return false;
    }
    // Only the key's line goes: every other byte of the file is the user's and stays as it was.
    IniTextEdit edit(content);
    if (!edit.Remove("OpenAI", "ApiKey"))
        error = "its line could not be told apart from the rest of the file";
    else if (WriteFileAtomically(iniPath, edit.Text(), &error))
    {
        // Success is what the reader finds in the file now, not what the edit meant to do.
        std::string written;
        std::optional<std::string> left;
        if (!ReadRegularFile(iniPath, kMaxKeyMoveIniBytes, written, &error))
            error = "the file could not be read back: " + error;
        else if (!ReadTypedKey(written, left) || left)
            error = "the file still holds it";
        else
            error.clear();
    }
    if (!error.empty())
    {
        log.Warn("The OpenAI API key was copied to the secret store but could not be removed from " + iniPath + ": " +
                 error);
        return false;
    }
    if (!typedKey.empty())
        log.Info("The OpenAI API key was moved from " + iniPath + " to the secret store (" + store.Describe() + ")");
    return true;
}
