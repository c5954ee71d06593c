#include "core/LocalizationManager.h"

#include "core/LocalizationAssetRegistry.h"
#include "core/LocalizationBaseKeys.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "core/PoFormat.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

// The characters C's isspace accepts in the "C" locale; spelled out so the user's locale cannot change them.
constexpr const char* kSpaces = " \t\n\v\f\r";

std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(kSpaces);
    return text.substr(first, last - first + 1);
}

std::string ToLowerAscii(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The unescaped text between the first and the last double quote; false with fewer than two quotes.
bool ReadQuoted(const std::string& line, std::string& out)
{
    size_t first = line.find('"');
    size_t last = line.rfind('"');
    if (first == std::string::npos || first == last)
        return false;
    out.clear();
    UnescapePoString(line.substr(first + 1, last - first - 1), out);
    return true;
}

// A continuation line: the text from after the opening quote up to the last quote.
void AppendContinuation(const std::string& line, std::string& out)
{
    size_t last = line.rfind('"');
    if (last <= 1)
        return;
    UnescapePoString(line.substr(1, last - 1), out);
}

void ReadHeader(const std::string& header, LanguageInfo& info)
{
    std::istringstream lines(header);
    std::string line;
    while (std::getline(lines, line))
    {
        line = Trim(line);
        size_t colon = line.find(':');
        if (line.empty() || colon == std::string::npos)
            continue;
        std::string name = ToLowerAscii(Trim(line.substr(0, colon)));
        std::string value = Trim(line.substr(colon + 1));
        if (name == "language")
            info.code = value;
        else if (name == "po-revision-date")
            info.revisionDate = value;
        else if (name == "x-native-name")
            info.nativeName = value;
        else if (name == "x-english-name")
            info.englishName = value;
    }
}

// Catalogues are read whole; a FIFO, a device or a huge file in their place is skipped.
constexpr size_t kMaxCatalogueBytes = 16 * 1024 * 1024;

void AppendHeaderLine(std::string& out, const std::string& text)
{
    out += '"';
    out += text;
    out += "\\n\"\n";
}

} // namespace

LocalizationManager& LocalizationManager::Instance()
{
    static LocalizationManager instance;
    return instance;
}

void LocalizationManager::RegisterEmbeddedLanguages()
{
    static std::atomic<bool> registered{false};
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
        bool isDefault = stem == "default" || stem == "en_us";
        Instance().AddEmbeddedCatalogue(name, payload, isDefault);
    }
}

void LocalizationManager::AddEmbeddedCatalogue(const std::string& name, const std::string& payload, bool isDefault)
{
    m_EmbeddedCatalogues.push_back(EmbeddedCatalogue{name, payload, isDefault});
}

void LocalizationManager::Initialize(const std::string& baseDirectory, const std::string& extraDirectory)
{
    m_BaseDirectory = baseDirectory;
    m_ExtraDirectory = extraDirectory;
    m_Languages.clear();
    m_Tables.clear();
    m_LanguageList.clear();
    m_FallbackTable.clear();
    m_CurrentTable = nullptr;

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
        if (info.code.empty())
            info.code = fs::path(catalogue.name).stem().string();
        AddLanguage(info, table);
    }
}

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

    for (const fs::directory_entry& entry : fs::directory_iterator(root))
    {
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
    m_Tables[info.code] = table;
    m_Languages[info.code] = info;
}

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
    return m_FallbackTable.try_emplace(key, key).first->second;
}

const char* LocalizationManager::TranslateCStr(const char* key)
{
    if (key == nullptr)
        return "";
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
        if (ReadRegularFile(info.path, kMaxCatalogueBytes, text) && !text.empty())
            return text;
    }

    auto table = m_Tables.find(code);
    if (table == m_Tables.end())
        return std::string();
    return WritePoText(info, table->second);
}

bool LocalizationManager::ParsePoPayload(const std::string& text, LanguageInfo& info, TranslationTable& table)
{
    std::string msgid;
    std::string msgstr;
    bool inMsgid = false;
    bool inMsgstr = false;
    bool headerPending = false;

    auto commit = [&]() {
        if (!msgid.empty())
            table[msgid] = msgstr;
        else if (headerPending && !msgstr.empty())
            ReadHeader(msgstr, info);
        msgid.clear();
        msgstr.clear();
        inMsgid = false;
        inMsgstr = false;
        headerPending = false;
    };

    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = Trim(text.substr(start, end - start));
        start = end + 1;

        if (line.empty() || line[0] == '#')
            continue;
        if (StartsWith(line, "msgid"))
        {
            // Also msgid_plural: the plural form starts an entry of its own.
            commit();
            inMsgid = true;
            if (ReadQuoted(line, msgid) && msgid.empty())
                headerPending = true;
        }
        else if (StartsWith(line, "msgstr"))
        {
            // Also msgstr[N]: the last form read wins.
            inMsgid = false;
            inMsgstr = true;
            ReadQuoted(line, msgstr);
        }
        else if (!msgid.empty() && inMsgid && line[0] == '"')
        {
            AppendContinuation(line, msgid);
        }
        else if ((inMsgstr || headerPending) && line[0] == '"')
        {
            AppendContinuation(line, msgstr);
        }
        else
        {
            commit();
        }
    }
    commit();

    if (table.empty() && info.code.empty())
    {
        Logger::Instance().Log(LogLevelWarn, "Localization payload appears empty or invalid");
        return false;
    }
    if (info.nativeName.empty())
        info.nativeName = !info.englishName.empty() ? info.englishName : info.code;
    return true;
}

std::string LocalizationManager::WritePoText(const LanguageInfo& info, const TranslationTable& table)
{
    std::string out;
    out += "msgid \"\"\n";
    out += "msgstr \"\"\n";
    AppendHeaderLine(out, "Project-Id-Version: VESK");
    // The code is written as it is: codes are plain identifiers such as "it_IT".
    AppendHeaderLine(out, "Language: " + info.code);
    AppendHeaderLine(out, "Content-Type: text/plain; charset=UTF-8");
    if (!info.revisionDate.empty())
        AppendHeaderLine(out, "PO-Revision-Date: " + EscapePoString(info.revisionDate));
    if (!info.nativeName.empty())
        AppendHeaderLine(out, "X-Native-Name: " + EscapePoString(info.nativeName));
    if (!info.englishName.empty())
        AppendHeaderLine(out, "X-English-Name: " + EscapePoString(info.englishName));
    out += '\n';

    for (const auto& [key, value] : table)
    {
        if (key.empty())
            continue;
        out += "msgid \"" + EscapePoString(key) + "\"\n";
        out += "msgstr \"" + EscapePoString(value) + "\"\n";
        out += '\n';
    }
    return out;
}
