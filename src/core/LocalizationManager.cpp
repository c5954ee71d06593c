/*
 * Holds one translation table per language and looks up English texts in the table of the current
 * one. RegisterEmbeddedLanguages has to run before Initialize, which parses the payloads stored by
 * it, adds a built-in English table if they gave no en_US, reads the .po files of the language
 * directories over them and then settles the default and current languages. AddLanguage fills
 * m_Languages and m_Tables together under the same language code. m_CurrentTable points into
 * m_Tables, so it is reset when that map is cleared; a text it lacks is answered from
 * m_FallbackTable.
 */
#include "core/LocalizationManager.h"

#include "core/LocalizationAssetRegistry.h"
#include "core/LocalizationBaseKeys.h"
#include "core/Logger.h"
#include "core/PoFormat.h"
#include "core/RegularFile.h"
#include "core/TextCase.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
// Catalogues are read whole; a FIFO, a device or a huge file in their place is skipped.
constexpr size_t kMaxCatalogueBytes = 16 * 1024 * 1024;
} // namespace

LocalizationManager& LocalizationManager::Instance()
{
    static LocalizationManager instance;
    return instance;
}

void LocalizationManager::RegisterEmbeddedLanguages()
{
    static std::atomic<bool> registered{false};
    // exchange returns the previous value, so a second call leaves here and no catalogue is stored
    // twice.
    if (registered.exchange(true))
        return;

    const localization_assets::Registry& registry = localization_assets::GetRegistry();
    for (size_t i = 0; i < registry.Count(); ++i)
    {
        const localization_assets::File* asset = registry.At(i);
        if (asset == nullptr || asset->Data() == nullptr || asset->Size() == 0)
            continue;
        std::string payload(asset->Data(), asset->Size());
        std::string name = asset->Name() != nullptr ? asset->Name() : "";
        if (name.empty() && asset->Path() != nullptr)
            name = asset->Path();
        std::string stem = ToLowerAscii(fs::path(name).stem().string());
        // "en_US.po" gives the stem "en_US", lowered to "en_us", and is flagged; "it_IT.po" gives
        // "it_it" and is not.
        bool isDefault = stem == "default" || stem == "en_us";
        Instance().AddEmbeddedCatalogue(name, payload, isDefault);
    }
}

void LocalizationManager::AddEmbeddedCatalogue(const std::string& name, const std::string& payload, bool isDefault)
{
    m_EmbeddedCatalogues.push_back(EmbeddedCatalogue{name, payload, isDefault});
}

// May be called again: the embedded payloads and m_CurrentLanguage are kept, so the tables are
// rebuilt and the user's choice survives as long as its code still exists.
void LocalizationManager::Initialize(const std::string& baseDirectory, const std::string& extraDirectory)
{
    m_BaseDirectory = baseDirectory;
    m_ExtraDirectory = extraDirectory;
    m_Languages.clear();
    m_Tables.clear();
    m_LanguageList.clear();
    m_FallbackTable.clear();
    // It pointed into m_Tables, whose entries are gone now; RebuildLanguageList sets it again.
    m_CurrentTable = nullptr;

    // The order matters: the base table is added only if no embedded catalogue gave en_US, and the
    // files come last so that they replace both.
    LoadEmbeddedCatalogues();
    BuildBaseTable();

    // Later directories replace earlier catalogues of the same language.
    try
    {
        ScanDirectory((fs::path(baseDirectory) / "languages").string());
        ScanDirectory((fs::path(baseDirectory) / "lang").string());
        if (!extraDirectory.empty())
            ScanDirectory((fs::path(extraDirectory) / "lang").string());
    }
    catch (const std::exception& e)
    {
        // Languages added before the exception stay and the remaining directories are skipped; the
        // list is still rebuilt below, so the manager stays usable.
        Logger::Instance().Log(LogLevelWarn, std::string("Localization scan failed: ") + e.what());
    }

    RebuildLanguageList();
}

void LocalizationManager::LoadEmbeddedCatalogues()
{
    for (const EmbeddedCatalogue& catalogue : m_EmbeddedCatalogues)
    {
        LanguageInfo info;
        TranslationTable table;
        if (!ParsePoPayload(catalogue.payload, info, table))
            continue;
        info.path = catalogue.name;
        info.isDefault = catalogue.isDefault;
        // A catalogue that names no language takes its code from the asset name: "it_IT.po"
        // becomes "it_IT".
        if (info.code.empty())
            info.code = fs::path(catalogue.name).stem().string();
        AddLanguage(info, table);
    }
}

// The path stays empty here, which makes BuildPoText write this language from its table.
void LocalizationManager::BuildBaseTable()
{
    if (m_Languages.count("en_US") != 0)
        return;

    LanguageInfo info;
    info.code = "en_US";
    info.nativeName = "English";
    info.englishName = "English";
    info.isDefault = true;

    TranslationTable table;
    // Each text is its own translation; emplace ignores a text listed twice.
    for (size_t i = 0; i < kLocalizationBaseKeyCount; ++i)
        table.emplace(kLocalizationBaseKeys[i], kLocalizationBaseKeys[i]);

    AddLanguage(info, table);
    m_DefaultLanguage = "en_US";
}

void LocalizationManager::ScanDirectory(const std::string& directory)
{
    if (directory.empty())
        return;
    fs::path root(directory);
    if (!fs::exists(root) || !fs::is_directory(root))
        return;

    // The iteration order is unspecified, so of two files in one directory with the same language
    // code either may win. Errors of the iterator are thrown and end the whole scan in Initialize.
    for (const fs::directory_entry& entry : fs::directory_iterator(root))
    {
        // The extension is compared exactly: "it_IT.PO" is passed over.
        if (!entry.is_regular_file() || entry.path().extension() != ".po")
            continue;
        LanguageInfo info;
        TranslationTable table;
        if (LoadPoFile(entry.path().string(), info, table) && !info.code.empty())
            AddLanguage(info, table);
    }
}

bool LocalizationManager::LoadPoFile(const std::string& path, LanguageInfo& info, TranslationTable& table)
{
    if (!ReadPoFile(path, info, table))
        return false;
    info.path = path;
    std::string stem = fs::path(path).stem().string();
    if (info.code.empty())
        info.code = stem;
    // Only a file named default.po, in any case, is flagged here. A file en_US.po that replaces
    // the embedded catalogue therefore drops its flag, and RebuildLanguageList makes English the
    // default again by its code.
    if (ToLowerAscii(stem) == "default")
        info.isDefault = true;
    return true;
}

bool LocalizationManager::ReadPoFile(const std::string& path, LanguageInfo& info, TranslationTable& table)
{
    std::string text;
    std::string reason;
    bool notFound = false;
    if (!ReadRegularFile(path, kMaxCatalogueBytes, text, &reason, &notFound))
    {
        Logger::Instance().Log(LogLevelWarn, std::string(notFound ? "Failed to open localization file: "
                                                                  : "Failed to read localization file: ") +
                                                 path + " (" + reason + ")");
        return false;
    }
    return ParsePoPayload(text, info, table);
}

void LocalizationManager::AddLanguage(const LanguageInfo& info, const TranslationTable& table)
{
    if (info.code.empty())
        return;
    // The new table replaces the old one whole, with no merging: a file of 2 entries put over a
    // catalogue of 500 leaves 2, and the other labels show their English keys.
    m_Tables[info.code] = table;
    m_Languages[info.code] = info;
}

// Chooses the default in three steps: a flagged language, else en_US, else whichever the map
// yields first. The map is unordered, so with several flagged languages the choice among them is
// unspecified.
void LocalizationManager::RebuildLanguageList()
{
    m_LanguageList.clear();

    auto flagged = std::find_if(m_Languages.begin(), m_Languages.end(),
                                [](const auto& language) { return language.second.isDefault; });
    if (flagged != m_Languages.end())
    {
        m_DefaultLanguage = flagged->first;
    }
    else if (auto english = m_Languages.find("en_US"); english != m_Languages.end())
    {
        // Set in the map before the list is copied from it, so that the copy carries the flag too.
        english->second.isDefault = true;
        m_DefaultLanguage = "en_US";
    }
    else if (!m_Languages.empty())
    {
        m_DefaultLanguage = m_Languages.begin()->first;
    }

    m_LanguageList.reserve(m_Languages.size());
    for (const auto& language : m_Languages)
        m_LanguageList.push_back(language.second);

    const std::string& defaultCode = m_DefaultLanguage;
    // The default language comes first, the others follow by native name without regard to ASCII
    // case, and the code settles equal names. With en_US as default: English, Deutsch, Italiano.
    std::sort(m_LanguageList.begin(), m_LanguageList.end(),
              [&defaultCode](const LanguageInfo& a, const LanguageInfo& b) {
                  bool aDefault = a.code == defaultCode;
                  bool bDefault = b.code == defaultCode;
                  if (aDefault != bDefault)
                      return aDefault;
                  int order = ToLowerAscii(a.nativeName).compare(ToLowerAscii(b.nativeName));
                  if (order != 0)
                      return order < 0;
                  return a.code < b.code;
              });

    // The language chosen earlier may not have come back in this rebuild; the default then takes
    // its place.
    if (m_Languages.count(m_CurrentLanguage) == 0)
        m_CurrentLanguage = m_DefaultLanguage;
    if (m_Languages.count(m_CurrentLanguage) != 0)
        ApplyLanguage(m_CurrentLanguage);
    else if (!m_LanguageList.empty())
        ApplyLanguage(m_LanguageList.front().code);
}

void LocalizationManager::ApplyLanguage(const std::string& code)
{
    auto table = m_Tables.find(code);
    m_CurrentTable = table != m_Tables.end() ? &table->second : nullptr;
    // The code may be a reference to m_CurrentLanguage itself, as in RebuildLanguageList;
    // assigning a string to itself leaves it unchanged.
    m_CurrentLanguage = code;
}

void LocalizationManager::ApplyDefaultLanguage()
{
    if (m_Languages.count(m_DefaultLanguage) != 0)
        ApplyLanguage(m_DefaultLanguage);
    else if (!m_LanguageList.empty())
        ApplyLanguage(m_LanguageList.front().code);
}

void LocalizationManager::SetLanguage(const std::string& code)
{
    if (!code.empty())
    {
        if (m_Languages.count(code) != 0)
        {
            ApplyLanguage(code);
            return;
        }
        Logger::Instance().Log(LogLevelWarn, "Requested language not found: " + code + " - falling back to default");
    }
    ApplyDefaultLanguage();
}

// Returns a reference to a stored text, never to the argument, so it outlives a temporary key.
// Changing the language leaves such references valid because the other tables stay in m_Tables.
const std::string& LocalizationManager::Translate(const std::string& key)
{
    static const std::string empty;
    if (key.empty())
        return empty;
    if (m_CurrentTable != nullptr)
    {
        auto found = m_CurrentTable->find(key);
        if (found != m_CurrentTable->end())
            return found->second;
    }
    // A missing key is stored once as its own text and found again by later calls. Entries stay
    // where they are when the map grows, so texts handed out earlier remain valid.
    return m_FallbackTable.try_emplace(key, key).first->second;
}

const char* LocalizationManager::TranslateCStr(const char* key)
{
    if (key == nullptr)
        return "";
    // The temporary string dies at the end of this statement, but the pointer belongs to the text
    // held by the manager.
    return Translate(std::string(key)).c_str();
}

bool LocalizationManager::IsEmbeddedCataloguePath(const std::string& path) const
{
    return std::any_of(m_EmbeddedCatalogues.begin(), m_EmbeddedCatalogues.end(),
                       [&path](const EmbeddedCatalogue& catalogue) { return catalogue.name == path; });
}

std::string LocalizationManager::BuildPoText(const std::string& code) const
{
    auto language = m_Languages.find(code);
    if (language == m_Languages.end())
        return std::string();

    // A catalogue loaded from a file is exported as that file's own text. An embedded catalogue's
    // path is only the asset's name, so it is written from its table: a file of that name in the
    // working directory has nothing to do with it.
    const LanguageInfo& info = language->second;
    if (!info.path.empty() && !IsEmbeddedCataloguePath(info.path))
    {
        std::string text;
        // The file is read afresh, so edits made since loading are exported as well. If it is
        // gone, too large or empty, the loaded table is written instead.
        if (ReadRegularFile(info.path, kMaxCatalogueBytes, text) && !text.empty())
            return text;
    }

    auto table = m_Tables.find(code);
    if (table == m_Tables.end())
        return std::string();
    return WritePoCatalogue(info, table->second);
}

bool LocalizationManager::ParsePoPayload(const std::string& text, LanguageInfo& info, TranslationTable& table)
{
    return ReadPoCatalogue(text, info, table);
}
