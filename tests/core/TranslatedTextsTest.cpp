// Every text the program passes to Tr as a literal has its entry in both shipped catalogues, so no
// window mixes two languages.
#include "core/LanguageInfo.h"
#include "core/Logger.h"
#include "core/PoFormat.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace
{
// The text of a C++ string literal's body, for the escapes the sources use.
std::string Unescape(const std::string& body)
{
    std::string text;
    for (size_t i = 0; i < body.size(); ++i)
    {
        if (body[i] != '\\' || i + 1 == body.size())
        {
            text += body[i];
            continue;
        }
        const char next = body[++i];
        text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return text;
}

// Each literal text passed to Tr in the sources, with a file that passes it. Adjacent literals
// ("a" "b") are joined as the compiler joins them.
std::map<std::string, std::string> TranslatedTexts()
{
    const std::regex call(R"re(\bTr\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\))re");
    const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    std::map<std::string, std::string> texts;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VESK_SOURCE_DIR) / "src"))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        const std::string source = ReadFileText(entry.path());
        for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
        {
            const std::string literals = (*it)[1];
            std::string text;
            for (std::sregex_iterator part(literals.begin(), literals.end(), literal); part != end; ++part)
                text += Unescape((*part)[1]);
            texts.emplace(text, entry.path().lexically_relative(VESK_SOURCE_DIR).string());
        }
    }
    return texts;
}
} // namespace

TEST(TranslatedTexts, EveryLiteralPassedToTrIsInBothCatalogues)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    const std::map<std::string, std::string> texts = TranslatedTexts();
    ASSERT_GT(texts.size(), 100u) << "the sources were not found under " << VESK_SOURCE_DIR;
    for (const char* catalogue : {"en_US.po", "it_IT.po"})
    {
        SCOPED_TRACE(catalogue);
        LanguageInfo info;
        TranslationTable table;
        ASSERT_TRUE(ReadPoCatalogue(ReadFileText(fs::path(VESK_SOURCE_DIR) / "assets" / catalogue), info, table));
        for (const auto& [text, file] : texts)
            EXPECT_TRUE(table.count(text)) << "\"" << text << "\" (" << file << ") has no entry in " << catalogue;
    }
}
