/*
 * Drives the process-wide LocalizationManager through its catalogue handling: parsing, scanning
 * directories, choosing a language, translating and exporting. The fixture registers the embedded
 * languages, rebuilds the manager from empty temporary directories and selects English before each
 * test. A test then writes PO files and calls Reinitialize, since files are expected to show up
 * only after a new scan. Results are read through the language list, translated texts and the
 * logger's buffer. The tests of the embedded catalogues also compare their keys with the base key
 * table and check an export with msgfmt.
 */
#include "core/LocalizationManager.h"
#include "core/AtomicFile.h"
#include "core/En_USPoFile.h"
#include "core/It_ITPoFile.h"
#include "core/LocalizationBaseKeys.h"
#include "core/Logger.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace
{


// Builds a PO text from header lines that each end with '|', followed by the entries. "Language:
// de_DE|" becomes the quoted line "Language: de_DE\n" under the empty msgid. Header text after the
// last '|' is dropped, so the closing bar is required.
std::string Catalogue(const std::string& headerLines, const std::string& entries)
{
    std::string text = "msgid \"\"\nmsgstr \"\"\n";
    std::string line;
    for (char c : headerLines)
    {
        if (c != '|')
        {
            line += c;
            continue;
        }
        text += "\"" + line + "\\n\"\n";
        line.clear();
    }
    return text + "\n" + entries;
}

// Keeps the order of the list, so a comparison also checks how languages are sorted.
std::vector<std::string> Codes(const std::vector<LanguageInfo>& languages)
{
    std::vector<std::string> codes;
    for (const LanguageInfo& language : languages)
        codes.push_back(language.code);
    return codes;
}

// The result points into the given list, so it must not be used after that list is rebuilt. It is
// null when no entry has the code.
const LanguageInfo* Find(const std::vector<LanguageInfo>& languages, const std::string& code)
{
    for (const LanguageInfo& language : languages)
    {
        if (language.code == code)
            return &language;
    }
    return nullptr;
}

std::set<std::string> BaseKeys()
{
    return std::set<std::string>(kLocalizationBaseKeys, kLocalizationBaseKeys + kLocalizationBaseKeyCount);
}

// Takes the keys alone, so that tables with different translations can be compared by what they
// cover.
std::set<std::string> Keys(const TranslationTable& table)
{
    std::set<std::string> keys;
    for (const auto& entry : table)
        keys.insert(entry.first);
    return keys;
}

// Runs the tests from a directory of their own, so a stray catalogue there cannot leak elsewhere.
class WorkingDirectory
{
public:
    // The current directory belongs to the whole process, so the guard remembers it and puts it
    // back when its scope ends, even if that scope is left by an exception.
    explicit WorkingDirectory(const fs::path& path) : m_Previous(fs::current_path()) { fs::current_path(path); }
    ~WorkingDirectory() { fs::current_path(m_Previous); }

private:
    fs::path m_Previous;
};

// The manager is one per process; every test rebuilds it from its own directories and starts in English.
class Localization : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        LocalizationManager::RegisterEmbeddedLanguages();
        Reinitialize();
        // Initialize keeps the language that is already selected, so without this call a test
        // would inherit the choice of the one before it.
        Manager().SetLanguage("en_US");
        // Comes last so that messages from the set-up do not reach tests that search or compare
        // the log.
        Logger::Instance().ClearBuffer();
    }

    static LocalizationManager& Manager() { return LocalizationManager::Instance(); }
    // Rebuilds the manager from m_Base and, if given, one extra directory. Files written to
    // m_Flows have no effect until its path is passed here.
    void Reinitialize(const std::string& extra = "") { Manager().Initialize(m_Base.Path().string(), extra); }

    TempDir m_Base;
    TempDir m_Flows;
};

TEST(EmbeddedCatalogues, HoldEveryKeyInBothLanguages)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    struct Case
    {
        const localization_assets::File* asset;
        std::string code;
        std::string nativeName;
        std::string englishName;
        std::string revisionDate;
    };
    const Case cases[] = {
        {localization_assets::GetEn_USPoFile(), "en_US", "English", "English", "2025-11-29 01:12-0700"},
        {localization_assets::GetIt_ITPoFile(), "it_IT", "Italiano", "Italian", "2026-01-21 20:02+0100"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        std::string text(c.asset->Data(), c.asset->Size());
        // The embedded text must start without a byte-order mark.
        EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
        // Every line ends with CR LF.
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "offset " << at;

        LanguageInfo info;
        TranslationTable table;
        ASSERT_TRUE(LocalizationManager::ParsePoPayload(text, info, table));
        EXPECT_EQ(info.code, c.code);
        EXPECT_EQ(info.nativeName, c.nativeName);
        EXPECT_EQ(info.englishName, c.englishName);
        EXPECT_EQ(info.revisionDate, c.revisionDate);

        // Equal sets rule out both a missing key and one that the base table does not know.
        EXPECT_EQ(Keys(table), BaseKeys());
        if (c.code == "en_US")
        {
            // English maps each key to itself, so the text used in the program is also its English
            // wording.
            for (const auto& [key, value] : table)
                EXPECT_EQ(key, value);
        }
    }
    // Pins the size of the base table: adding or removing a key means changing this number as well
    // as both catalogues.
    EXPECT_EQ(kLocalizationBaseKeyCount, 266u);
}

TEST_F(Localization, ItalianTranslatesAndFallsBackToEnglishForItsMissingKeys)
{
    Manager().SetLanguage("it_IT");
    EXPECT_EQ(Manager().GetCurrentLanguage(), "it_IT");
    EXPECT_EQ(Manager().Translate("Save"), "Salva");
    EXPECT_EQ(Manager().Translate("Yes"), "S\xC3\xAC");
    // The quotes come out unescaped and the %s placeholder survives translation.
    EXPECT_EQ(Manager().Translate("Save changes to \"%s\" before exiting?"),
              "Salvare le modifiche a \"%s\" prima di uscire?");
    EXPECT_STREQ(Manager().TranslateCStr("Settings"), "Impostazioni");
    EXPECT_EQ(Manager().Translate("Delete Flow"), "Elimina flusso");
    // An unknown key comes back as its own text, so a label without an entry still shows something
    // readable.
    EXPECT_EQ(Manager().Translate("Not a label"), "Not a label");
    // The second look-up returns the same remembered entry.
    EXPECT_EQ(&Manager().Translate("Not a label"), &Manager().Translate("Not a label"));

    Manager().SetLanguage("en_US");
    EXPECT_EQ(Manager().Translate("Save"), "Save");
}

// In a PO file the empty msgid carries the header, so looking up an empty key must give empty text
// and not the header. A null key gives an empty string, never a null pointer.
TEST_F(Localization, EmptyAndNullKeysTranslateToEmptyText)
{
    EXPECT_EQ(Manager().Translate(""), "");
    EXPECT_STREQ(Manager().TranslateCStr(nullptr), "");
    EXPECT_STREQ(Manager().TranslateCStr(""), "");
}

TEST_F(Localization, BuiltInLanguagesAreListedWithEnglishAsDefault)
{
    const std::vector<LanguageInfo>& languages = Manager().GetLanguages();
    ASSERT_EQ(Codes(languages), (std::vector<std::string>{"en_US", "it_IT"}));
    EXPECT_EQ(languages[0].nativeName, "English");
    EXPECT_TRUE(languages[0].isDefault);
    // An embedded catalogue has a bare file name for its path, while one found on disk has its
    // full path.
    EXPECT_EQ(languages[0].path, "en_US.po");
    EXPECT_EQ(languages[1].nativeName, "Italiano");
    EXPECT_EQ(languages[1].englishName, "Italian");
    EXPECT_FALSE(languages[1].isDefault);
    EXPECT_EQ(Manager().GetDefaultLanguage(), "en_US");

    // Registering again adds nothing, and a second Initialize rebuilds the same state.
    Manager().SetLanguage("it_IT");
    LocalizationManager::RegisterEmbeddedLanguages();
    Reinitialize();
    EXPECT_EQ(Codes(Manager().GetLanguages()), (std::vector<std::string>{"en_US", "it_IT"}));
    // The selected language outlives the rebuild, and its table is in use again without another
    // SetLanguage.
    EXPECT_EQ(Manager().GetCurrentLanguage(), "it_IT");
    EXPECT_EQ(Manager().Translate("Save"), "Salva");
}

// An unknown code and an empty one both select the default, but only the unknown code is logged.
TEST_F(Localization, SetLanguageFallsBackToTheDefault)
{
    Manager().SetLanguage("it_IT");
    Manager().SetLanguage("fr_FR");
    EXPECT_EQ(Manager().GetCurrentLanguage(), "en_US");
    EXPECT_NE(Logger::Instance().GetBuffer().find("Requested language not found: fr_FR - falling back to default"),
              std::string::npos);

    Manager().SetLanguage("it_IT");
    // Drops the earlier fallback message, so the final check sees only what the empty code logs.
    Logger::Instance().ClearBuffer();
    Manager().SetLanguage("");
    EXPECT_EQ(Manager().GetCurrentLanguage(), "en_US");
    EXPECT_EQ(Logger::Instance().GetBuffer(), "");
}

TEST_F(Localization, FindsCataloguesInAllThreeDirectoriesWithTheirNames)
{
    m_Base.WriteFile("languages/de_DE.po", Catalogue("Language: de_DE|X-Native-Name: Deutsch|X-English-Name: German|",
                                                     "msgid \"Save\"\nmsgstr \"Speichern\"\n"));
    // The literal is split after \xA7 because the "a" of "ais" is a hex digit and would be read as
    // part of the escape.
    m_Base.WriteFile("lang/fr_FR.po", Catalogue("Language: fr_FR|X-Native-Name: Fran\xC3\xA7"
                                                "ais|X-English-Name: French|",
                                                "msgid \"Save\"\nmsgstr \"Enregistrer\"\n"));
    // The entry "Empty" has a msgstr with no text, which is checked below against a key that is
    // absent altogether.
    m_Flows.WriteFile("lang/es_ES.po",
                      Catalogue("Language: es_ES|X-Native-Name: Espa\xC3\xB1ol|X-English-Name: Spanish|",
                                "msgid \"Save\"\nmsgstr \"Guardar\"\nmsgid \"Empty\"\nmsgstr \"\"\n"));
    // Not catalogues: wrong extension case, nested directory, a directory named like a catalogue.
    m_Base.WriteFile("lang/pt_PT.PO", Catalogue("Language: pt_PT|", "msgid \"Save\"\nmsgstr \"Guardar\"\n"));
    m_Base.WriteFile("lang/nested/nl_NL.po", Catalogue("Language: nl_NL|", "msgid \"Save\"\nmsgstr \"Opslaan\"\n"));
    fs::create_directories(m_Base / "languages" / "dir.po");
    Reinitialize(m_Flows.Path().string());

    const std::vector<LanguageInfo>& languages = Manager().GetLanguages();
    // English leads as the default; the rest follow their native names: Deutsch, Español,
    // Français, Italiano.
    EXPECT_EQ(Codes(languages), (std::vector<std::string>{"en_US", "de_DE", "es_ES", "fr_FR", "it_IT"}));
    const LanguageInfo* spanish = Find(languages, "es_ES");
    ASSERT_NE(spanish, nullptr);
    EXPECT_EQ(spanish->nativeName, "Espa\xC3\xB1ol");
    EXPECT_EQ(spanish->englishName, "Spanish");
    EXPECT_EQ(spanish->path, (m_Flows / "lang" / "es_ES.po").string());

    Manager().SetLanguage("es_ES");
    EXPECT_EQ(Manager().Translate("Save"), "Guardar");
    // An entry with an empty translation is honoured as empty text. Only a key with no entry falls
    // back, as "Cancel" does on the next line.
    EXPECT_EQ(Manager().Translate("Empty"), "");
    EXPECT_EQ(Manager().Translate("Cancel"), "Cancel");
    Manager().SetLanguage("de_DE");
    EXPECT_EQ(Manager().Translate("Save"), "Speichern");
    Manager().SetLanguage("fr_FR");
    EXPECT_EQ(Manager().Translate("Save"), "Enregistrer");
    EXPECT_EQ(Manager().GetCurrentLanguage(), "fr_FR");
}

// Both files are named it.po but declare it_IT in their headers, and the header decides the code.
// They therefore compete with each other and with the embedded Italian catalogue, and the one in
// the extra directory, read after the base ones, wins.
TEST_F(Localization, LaterDirectoriesReplaceWholeCataloguesOfTheSameCode)
{
    m_Base.WriteFile("languages/it.po",
                     Catalogue("Language: it_IT|X-Native-Name: Italiano (base)|",
                               "msgid \"Save\"\nmsgstr \"Salva base\"\nmsgid \"Cancel\"\nmsgstr \"Annulla base\"\n"));
    m_Flows.WriteFile("lang/it.po", Catalogue("Language: it_IT|X-Native-Name: Italiano (flussi)|",
                                              "msgid \"Save\"\nmsgstr \"Salva flussi\"\n"));
    Reinitialize(m_Flows.Path().string());
    Manager().SetLanguage("it_IT");
    EXPECT_EQ(Manager().Translate("Save"), "Salva flussi");
    // Tables are not merged: the key only the replaced catalogue had falls back to English.
    EXPECT_EQ(Manager().Translate("Cancel"), "Cancel");
    const LanguageInfo* italian = Find(Manager().GetLanguages(), "it_IT");
    ASSERT_NE(italian, nullptr);
    // Name and path come from the same catalogue as the table, so the list describes what is
    // really in use.
    EXPECT_EQ(italian->nativeName, "Italiano (flussi)");
    EXPECT_EQ(italian->path, (m_Flows / "lang" / "it.po").string());
}

TEST_F(Localization, ListsTheDefaultFirstThenByNativeNameIgnoringCase)
{
    m_Base.WriteFile("languages/aa.po", Catalogue("Language: aa|X-Native-Name: Zulu|", "msgid \"a\"\nmsgstr \"b\"\n"));
    m_Base.WriteFile("languages/zz.po", Catalogue("Language: zz|X-Native-Name: alpha|", "msgid \"a\"\nmsgstr \"b\"\n"));
    m_Base.WriteFile("languages/b2.po", Catalogue("Language: b2|X-Native-Name: Same|", "msgid \"a\"\nmsgstr \"b\"\n"));
    m_Base.WriteFile("languages/b1.po", Catalogue("Language: b1|X-Native-Name: same|", "msgid \"a\"\nmsgstr \"b\"\n"));
    // No header: stored under the file's stem, without names.
    m_Base.WriteFile("languages/custom.po", "msgid \"Save\"\nmsgstr \"Custom save\"\n");
    Reinitialize();

    const std::vector<LanguageInfo>& languages = Manager().GetLanguages();
    // After the default the names sort as empty, alpha, Italiano, same, Same, Zulu. The two that
    // differ only in case come out by code, b1 before b2, although b2 was written first.
    EXPECT_EQ(Codes(languages), (std::vector<std::string>{"en_US", "custom", "zz", "it_IT", "b1", "b2", "aa"}));
    const LanguageInfo* custom = Find(languages, "custom");
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->nativeName, "");
    EXPECT_EQ(custom->englishName, "");
    Manager().SetLanguage("custom");
    EXPECT_EQ(Manager().Translate("Save"), "Custom save");
}

TEST_F(Localization, DefaultStemMarksACandidateForTheDefaultLanguage)
{
    // The stem counts in capitals too, and it only marks the catalogue: the code still comes from
    // the header, xx_XX.
    m_Base.WriteFile("lang/DEFAULT.po",
                     Catalogue("Language: xx_XX|X-Native-Name: Xish|", "msgid \"Save\"\nmsgstr \"X\"\n"));
    Reinitialize();
    const std::vector<LanguageInfo>& languages = Manager().GetLanguages();
    const LanguageInfo* xish = Find(languages, "xx_XX");
    ASSERT_NE(xish, nullptr);
    EXPECT_TRUE(xish->isDefault);
    // Two candidates: whichever the manager picked is listed first.
    const std::string& chosen = Manager().GetDefaultLanguage();
    // Either candidate is accepted, so this test does not fix which of them wins. It requires only
    // that the list and GetDefaultLanguage agree.
    EXPECT_TRUE(chosen == "xx_XX" || chosen == "en_US") << chosen;
    ASSERT_FALSE(languages.empty());
    EXPECT_EQ(languages.front().code, chosen);
}

TEST_F(Localization, EnglishCatalogueInALanguageDirectoryReplacesTheEmbeddedOne)
{
    std::string text =
        Catalogue("Language: en_US|X-Native-Name: English (custom)|", "msgid \"Save\"\nmsgstr \"Store\"\n");
    fs::path file = m_Base.WriteFile("lang/en_US.po", text);
    Reinitialize();
    // English was already selected, so the new table takes effect through the rebuild alone.
    EXPECT_EQ(Manager().Translate("Save"), "Store");
    EXPECT_EQ(Manager().GetDefaultLanguage(), "en_US");
    const LanguageInfo* english = Find(Manager().GetLanguages(), "en_US");
    ASSERT_NE(english, nullptr);
    EXPECT_TRUE(english->isDefault);
    EXPECT_EQ(english->path, file.string());
    // With the file still readable, the export is its exact text, custom header included.
    EXPECT_EQ(Manager().BuildPoText("en_US"), text);
}

// The base "languages" directory is tested first, so its failure ends the scan before either
// "lang" directory is read. Neither German nor Spanish may appear, while the embedded languages
// and the selected Italian stay usable.
TEST_F(Localization, ScanFailureKeepsWhatWasLoadedAndSkipsLaterDirectories)
{
    // A link pointing at itself cannot be resolved, so testing it for existence fails.
    fs::create_symlink("languages", m_Base / "languages");
    m_Base.WriteFile("lang/de_DE.po", Catalogue("Language: de_DE|", "msgid \"Save\"\nmsgstr \"Speichern\"\n"));
    m_Flows.WriteFile("lang/es_ES.po", Catalogue("Language: es_ES|", "msgid \"Save\"\nmsgstr \"Guardar\"\n"));
    Manager().SetLanguage("it_IT");
    Reinitialize(m_Flows.Path().string());

    EXPECT_NE(Logger::Instance().GetBuffer().find("Localization scan failed: "), std::string::npos);
    EXPECT_EQ(Codes(Manager().GetLanguages()), (std::vector<std::string>{"en_US", "it_IT"}));
    EXPECT_EQ(Manager().GetCurrentLanguage(), "it_IT");
    EXPECT_EQ(Manager().Translate("Save"), "Salva");
}

TEST_F(Localization, UnreadableCatalogueIsSkippedWithAWarning)
{
    // A comment alone yields no entries, so the file must not become a language named after its
    // stem.
    m_Base.WriteFile("lang/empty.po", "# nothing here\n");
    Reinitialize();
    EXPECT_EQ(Codes(Manager().GetLanguages()), (std::vector<std::string>{"en_US", "it_IT"}));
    EXPECT_NE(Logger::Instance().GetBuffer().find("Localization payload appears empty or invalid"), std::string::npos);
}

TEST_F(Localization, CatalogueThatFailsToReadIsSkippedAndTheScanGoesOn)
{
    // A regular file whose first read fails: address 0 of the process is never mapped.
    fs::path unreadable = m_Base / "languages" / "broken.po";
    // Creating a link does not create its parent directory.
    fs::create_directories(unreadable.parent_path());
    fs::create_symlink("/proc/self/mem", unreadable);
    m_Base.WriteFile("lang/de_DE.po", Catalogue("Language: de_DE|", "msgid \"Save\"\nmsgstr \"Speichern\"\n"));
    Reinitialize();

    EXPECT_NE(Logger::Instance().GetBuffer().find("Failed to read localization file: " + unreadable.string()),
              std::string::npos);
    // One unreadable file is reported under its own message and does not count as a failed scan.
    // The German catalogue lies in a directory scanned later, so finding it shows that the scan
    // went on.
    EXPECT_EQ(Logger::Instance().GetBuffer().find("Localization scan failed"), std::string::npos);
    EXPECT_NE(Find(Manager().GetLanguages(), "de_DE"), nullptr);
}

TEST_F(Localization, ExportOfACatalogueWhoseFileTurnedUnreadableIsWrittenFromItsTable)
{
    fs::path file =
        m_Base.WriteFile("lang/de_DE.po", Catalogue("Language: de_DE|", "msgid \"Save\"\nmsgstr \"Speichern\"\n"));
    Reinitialize();
    fs::remove(file);
    // The path still exists but is now a directory, so reading it as a file fails. The export must
    // then be built from the entries loaded earlier, without an exception reaching the caller.
    fs::create_directory(file);

    std::string text;
    EXPECT_NO_THROW(text = Manager().BuildPoText("de_DE"));
    EXPECT_NE(text.find("\"Language: de_DE\\n\"\n"), std::string::npos);
    EXPECT_NE(text.find("msgid \"Save\"\nmsgstr \"Speichern\"\n"), std::string::npos);
}

TEST_F(Localization, ExportedEnglishCatalogueComesFromTheEmbeddedOneAndPassesMsgfmt)
{
    TempDir work;
    // A stray catalogue in the working directory must not be what the user exports.
    work.WriteFile("en_US.po", "msgid \"stray\"\nmsgstr \"stray\"\n");
    std::string text;
    {
        // The embedded catalogue's path is just "en_US.po", which would resolve to the stray file
        // here if the export opened it. The inner block restores the previous directory before the
        // checks.
        WorkingDirectory inWork(work.Path());
        text = Manager().BuildPoText("en_US");
    }
    EXPECT_EQ(text.find("stray"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text. The lines end in LF, although the embedded catalogue uses CR LF.
    EXPECT_EQ(text.rfind("msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: VESK\\n\"\n\"Language: en_US\\n\"\n", 0), 0u);
    EXPECT_NE(text.find("\"PO-Revision-Date: 2025-11-29 01:12-0700\\n\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"X-Native-Name: English\\n\"\n\"X-English-Name: English\\n\"\n\n"), std::string::npos);

    LanguageInfo info;
    TranslationTable table;
    // Reading the export back shows that no key was lost or changed on the way out.
    ASSERT_TRUE(LocalizationManager::ParsePoPayload(text, info, table));
    EXPECT_EQ(Keys(table), BaseKeys());

    fs::path exported = work / "export" / "en_US.po";
    fs::create_directories(exported.parent_path());
    ASSERT_TRUE(WriteFileAtomically(exported, text));
    // Needs msgfmt on the search path; the shell otherwise returns a non-zero status and the test
    // fails. The compiled catalogue is discarded, as only the verdict matters.
    std::string command = "msgfmt --check -o /dev/null '" + exported.string() + "' 2>&1";
    int status = std::system(command.c_str());
    // system() returns a wait status, not an exit code, so it must be known to be a normal exit
    // before the code is taken from it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << text.substr(0, 400);

    // A code that matches no language gives empty text rather than a bare header.
    EXPECT_EQ(Manager().BuildPoText("zz_ZZ"), "");
}
} // namespace
