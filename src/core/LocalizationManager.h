#pragma once

#include "core/LanguageInfo.h"

#include <string>
#include <unordered_map>
#include <vector>

// An embedded catalogue waiting to be parsed.
struct EmbeddedCatalogue
{
    std::string name; // the asset's name, such as "en_US.po"
    std::string payload;
    bool isDefault = false;
};

// The process-wide translation manager. Every label is looked up by its English text; languages come
// from the embedded catalogues, from .po files in the language directories and, when no English
// catalogue could be loaded, from the built-in English table. UI thread only: Translate remembers the
// keys the current language lacks.
class LocalizationManager
{
public:
    static LocalizationManager& Instance();

    // Registers the catalogues compiled into the executable; only the first call does anything.
    static void RegisterEmbeddedLanguages();

    // Rebuilds every language from the embedded catalogues and the "languages" and "lang" directories
    // of baseDirectory (the executable's directory) and the "lang" directory of extraDirectory (the
    // flows directory, may be empty), then applies the current language again.
    void Initialize(const std::string& baseDirectory, const std::string& extraDirectory);

    // Applies a language; an empty or unknown code applies the default one.
    void SetLanguage(const std::string& code);

    // The key's text in the current language, else the key itself. Valid until the next Initialize.
    const std::string& Translate(const std::string& key);
    const char* TranslateCStr(const char* key);

    // The catalogue text of a language for export; empty for an unknown code.
    std::string BuildPoText(const std::string& code) const;

    const std::vector<LanguageInfo>& GetLanguages() const { return m_LanguageList; }
    const std::string& GetCurrentLanguage() const { return m_CurrentLanguage; }
    const std::string& GetDefaultLanguage() const { return m_DefaultLanguage; }

    // The catalogue reader (ReadPoCatalogue), as the manager offers it.
    static bool ParsePoPayload(const std::string& text, LanguageInfo& info, TranslationTable& table);

private:
    LocalizationManager() = default;
    LocalizationManager(const LocalizationManager&) = delete;
    LocalizationManager& operator=(const LocalizationManager&) = delete;

    void AddEmbeddedCatalogue(const std::string& name, const std::string& payload, bool isDefault);
    void LoadEmbeddedCatalogues();
    void BuildBaseTable();
    void ScanDirectory(const std::string& directory);
    bool LoadPoFile(const std::string& path, LanguageInfo& info, TranslationTable& table);
    bool ReadPoFile(const std::string& path, LanguageInfo& info, TranslationTable& table);
    void AddLanguage(const LanguageInfo& info, const TranslationTable& table);
    void RebuildLanguageList();
    void ApplyLanguage(const std::string& code);
    void ApplyDefaultLanguage();
    bool IsEmbeddedCataloguePath(const std::string& path) const;

    std::string m_BaseDirectory;
    std::string m_ExtraDirectory;
    std::unordered_map<std::string, LanguageInfo> m_Languages;
    std::unordered_map<std::string, TranslationTable> m_Tables;
    std::vector<EmbeddedCatalogue> m_EmbeddedCatalogues;
    std::vector<LanguageInfo> m_LanguageList;
    const TranslationTable* m_CurrentTable = nullptr;
    std::string m_CurrentLanguage = "en_US";
    std::string m_DefaultLanguage = "en_US";
    TranslationTable m_FallbackTable;
};

// The label shorthand of the user interface: the key translated into the current language.
inline const char* Tr(const char* key) { return LocalizationManager::Instance().TranslateCStr(key); }
