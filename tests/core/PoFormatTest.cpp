/*
 * Checks the reading and writing of gettext PO catalogues: text goes through ReadPoCatalogue into
 * a LanguageInfo for the header and a TranslationTable for the entries, and WritePoCatalogue takes
 * the same pair back to text. Tables of cases cover what the reader accepts and refuses, and round
 * trips show that the two functions agree on escaping. The log buffer is part of the result, since
 * accepted text must log nothing and refused text one warning, so it is cleared before counting.
 * The last test hands the built-in catalogues to msgfmt, an independent judge of the format.
 */
#include "core/PoFormat.h"
#include "core/Logger.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace
{

using Table = std::map<std::string, std::string>;

Table Sorted(const TranslationTable& table) { return Table(table.begin(), table.end()); }

class PoFormat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        Logger::Instance().ClearBuffer();
    }
};

TEST_F(PoFormat, ParsesCataloguesIntoTablesAndHeaderFields)
{
    // One catalogue text with the table and header fields it must give; a field left empty means
    // nothing was found for it.
    struct Case
    {
        const char* name;
        std::string text;
        Table table;
        std::string code;
        std::string nativeName;
        std::string englishName;
        std::string revisionDate;
    };
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: VESK\\n\"\n\"Language: it_IT\\n\"\n"
                               "\"PO-Revision-Date: 2026-01-21 20:02+0100\\n\"\n\"X-Native-Name: Italiano\\n\"\n"
                               "\"X-English-Name: Italian\\n\"\n\n";
    const std::string body = "# a comment\nmsgid \"Save\"\nmsgstr \"Salva\"\n\nmsgid \"Yes\"\nmsgstr \"S\xC3\xAC\"\n";
    auto crlf = [](std::string text) {
        std::string out;
        for (char c : text)
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    const Table italian = {{"Save", "Salva"}, {"Yes", "S\xC3\xAC"}};
    // A new msgid, msgid_plural or msgctxt closes the entry before it, and so does the end of the
    // text, even without a final line break. In the plural case "file" is therefore stored with
    // empty text, and msgstr[1] overwrites msgstr[0] for "files". The unclosed quote leaves an
    // empty msgid, so "x" is taken as a header without fields. The native name falls back to the
    // English name, then to the code. "Fran\xC3\xA7" ends its literal there because the hex escape
    // would swallow the "a" that follows.
    const Case cases[] = {
        {"header and entries, LF", header + body, italian, "it_IT", "Italiano", "Italian", "2026-01-21 20:02+0100"},
        {"header and entries, CRLF", crlf(header + body), italian, "it_IT", "Italiano", "Italian",
         "2026-01-21 20:02+0100"},
        {"blank and comment lines do not end an entry",
         "msgid \"a\"\n\n# note\nmsgstr \"b\"\n",
         {{"a", "b"}},
         "",
         "",
         "",
         ""},
        {"later duplicate wins",
         "msgid \"a\"\nmsgstr \"1\"\nmsgid \"a\"\nmsgstr \"2\"\n",
         {{"a", "2"}},
         "",
         "",
         "",
         ""},
        {"empty msgstr stored as empty text", "msgid \"a\"\nmsgstr \"\"\n", {{"a", ""}}, "", "", "", ""},
        {"continuation lines",
         "msgid \"Hello \"\n\"World\"\nmsgstr \"Ciao\"\n\"!\"\n",
         {{"Hello World", "Ciao!"}},
         "",
         "",
         "",
         ""},
        {"lone quote and empty continuation change nothing",
         "msgid \"a\"\n\"\n\"\"\nmsgstr \"b\"\n\"\"\n",
         {{"a", "b"}},
         "",
         "",
         "",
         ""},
        {"msgctxt ends the entry before it",
         "msgid \"a\"\nmsgstr \"b\"\nmsgctxt \"menu\"\nmsgid \"c\"\nmsgstr \"d\"\n",
         {{"a", "b"}, {"c", "d"}},
         "",
         "",
         "",
         ""},
        {"plural starts its own entry; indexed msgstr read as msgstr",
         "msgid \"file\"\nmsgid_plural \"files\"\nmsgstr[0] \"file\"\nmsgstr[1] \"files!\"\n",
         {{"file", ""}, {"files", "files!"}},
         "",
         "",
         "",
         ""},
        {"unclosed quote leaves the msgid empty",
         "msgid \"broken\nmsgstr \"x\"\nmsgid \"ok\"\nmsgstr \"y\"\n",
         {{"ok", "y"}},
         "",
         "",
         "",
         ""},
        {"escapes", "msgid \"a\\\"b\\\\c\\td\"\nmsgstr \"x\\qy\\n\"\n", {{"a\"b\\c\td", "x\\qy\n"}}, "", "", "", ""},
        {"header names in any case; other fields ignored",
         "msgid \"\"\nmsgstr \"\"\n\"language: fr\\n\"\n\"x-native-name: Fran\xC3\xA7"
         "ais\\n\"\n"
         "\"Content-Type: text/plain\\n\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         {{"a", "b"}},
         "fr",
         "Fran\xC3\xA7"
         "ais",
         "",
         ""},
        {"header only; native name falls back to the code",
         "msgid \"\"\nmsgstr \"Language: fr\\n\"\n",
         {},
         "fr",
         "fr",
         "",
         ""},
        {"native name falls back to the English name",
         "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\"X-English-Name: German\\n\"\n",
         {},
         "de",
         "German",
         "German",
         ""},
        {"entries without header", "msgid \"a\"\nmsgstr \"b\"", {{"a", "b"}}, "", "", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LanguageInfo info;
        TranslationTable table;
        // A header that gives a language code is enough for success: two cases expect true with an
        // empty table.
        EXPECT_TRUE(ReadPoCatalogue(c.text, info, table));
        EXPECT_EQ(Sorted(table), c.table);
        EXPECT_EQ(info.code, c.code);
        EXPECT_EQ(info.nativeName, c.nativeName);
        EXPECT_EQ(info.englishName, c.englishName);
        EXPECT_EQ(info.revisionDate, c.revisionDate);
        // The reader is given text and not a file, so it leaves these two as they were created.
        EXPECT_TRUE(info.path.empty());
        EXPECT_FALSE(info.isDefault);
    }
    // The buffer is not cleared between cases, so this one check covers them all.
    EXPECT_EQ(Logger::Instance().GetBuffer(), "");
}

TEST_F(PoFormat, RejectsTextsWithoutEntriesOrCodeWithOneWarning)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"comments only", "# one\n#two\r\n"},
        {"empty header", "msgid \"\"\nmsgstr \"\"\n"},
        {"nothing recognisable", "hello\nworld\n"},
        // An empty msgid continued over lines reads as a header; x has no colon, so nothing is taken.
        {"continued empty msgid", "msgid \"\"\n\"some text\"\nmsgstr \"x\"\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the count below is that of a single call.
        Logger::Instance().ClearBuffer();
        LanguageInfo info;
        TranslationTable table;
        EXPECT_FALSE(ReadPoCatalogue(c.text, info, table));
        EXPECT_TRUE(table.empty());
        EXPECT_EQ(CountOccurrences(Logger::Instance().GetBuffer(), "Localization payload appears empty or invalid"),
                  1u);
    }
}

TEST_F(PoFormat, EscapeAndUnescapeFollowTheQuotedStringRules)
{
    struct Case
    {
        std::string quoted;
        std::string text;
    };
    // Pairs are taken from left to right: in two backslashes followed by n, the first two make one
    // backslash and the n stays a letter. An unknown escape such as \q keeps its backslash, and a
    // lone backslash at the end is kept too.
    const Case cases[] = {
        {"a\\\"b\\\\c\\td", "a\"b\\c\td"}, {"x\\qy", "x\\qy"}, {"end\\", "end\\"}, {"\\n\\r", "\n\r"}, {"\\\\n", "\\n"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.quoted);
        // The text already in out must survive, because UnescapePoString appends.
        std::string out = "prefix:";
        UnescapePoString(c.quoted, out);
        EXPECT_EQ(out, "prefix:" + c.text);
    }
    EXPECT_EQ(EscapePoString("a\"b\\c\td\ne\rf\xC3\xA9"), "a\\\"b\\\\c\\td\\ne\\rf\xC3\xA9");
}

TEST_F(PoFormat, WriterLayoutWithoutOptionalHeaderFields)
{
    LanguageInfo info;
    info.code = "xx";
    // An empty msgid marks the header in a PO file, so an entry with an empty key would clash with
    // it and is left out.
    TranslationTable table = {{"Key", "Value"}, {"", "dropped"}};
    EXPECT_EQ(WritePoCatalogue(info, table), "msgid \"\"\n"
                                             "msgstr \"\"\n"
                                             "\"Project-Id-Version: VESK\\n\"\n"
                                             "\"Language: xx\\n\"\n"
                                             "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                                             "\n"
                                             "msgid \"Key\"\n"
                                             "msgstr \"Value\"\n"
                                             "\n");
    EXPECT_EQ(WritePoCatalogue(info, {}).substr(0, 6), "msgid ");
    EXPECT_EQ(WritePoCatalogue(info, {}).back(), '\n');
}

TEST_F(PoFormat, WrittenCatalogueReadsBackTheSameTableAndHeader)
{
    LanguageInfo info;
    info.code = "it_IT";
    // The closing backslash is the hard part: it is written as two, directly before the \n that
    // ends the field, and must not be read as escaping that.
    info.nativeName = "Ital\"iano\\";
    info.englishName = "Italian";
    info.revisionDate = "2026-01-21 20:02+0100";
    // Neither of these belongs in the text; the checks at the end show that they do not come back.
    info.path = "ignored.po";
    info.isDefault = true;
    // The keys and values hold what could be mistaken for syntax: quotes, backslashes, line
    // breaks, a leading # and a whole msgid line. An empty translation must also come back as an
    // entry and not vanish.
    const TranslationTable table = {
        {"Save changes to \"%s\" before exiting?", "Salvare le modifiche a \"%s\" prima di uscire?"},
        {"back\\slash", "tab\there"},
        {"line\nbreak\r\n", "riga\nnuova"},
        {"Empty", ""},
        {"Yes", "S\xC3\xAC"},
        {"#not a comment", "msgid \"x\""},
    };
    std::string text = WritePoCatalogue(info, table);
    // The CR in one of the keys is written as the escape \r, so no raw one appears.
    EXPECT_EQ(text.find('\r'), std::string::npos);

    LanguageInfo read;
    TranslationTable readTable;
    ASSERT_TRUE(ReadPoCatalogue(text, read, readTable));
    EXPECT_EQ(Sorted(readTable), Sorted(table));
    EXPECT_EQ(read.code, info.code);
    EXPECT_EQ(read.nativeName, info.nativeName);
    EXPECT_EQ(read.englishName, info.englishName);
    EXPECT_EQ(read.revisionDate, info.revisionDate);
    EXPECT_TRUE(read.path.empty());
    EXPECT_FALSE(read.isDefault);
}

TEST_F(PoFormat, HeaderValueWithLineBreakIsCutAtTheBreak)
{
    LanguageInfo info;
    info.code = "xx";
    // Header fields are separated by line breaks, so a value cannot hold one: "Second" does not
    // come back as part of the field.
    info.englishName = "First\nSecond";
    LanguageInfo read;
    TranslationTable table;
    ASSERT_TRUE(ReadPoCatalogue(WritePoCatalogue(info, {}), read, table));
    EXPECT_EQ(read.englishName, "First");
}

// gettext's own checker accepts the built-in catalogues: one entry per key, well-formed strings.
TEST(PoFormatTest, BuiltInCataloguesPassMsgfmtCheck)
{
    for (const char* name : {"en_US.po", "it_IT.po"})
    {
        const std::string path = std::string(VESK_SOURCE_DIR) + "/assets/" + name;
        // 2>&1 brings msgfmt's messages into the pipe, while the compiled catalogue is thrown
        // away.
        const std::string command = "msgfmt --check -o /dev/null '" + path + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, n);
        // pclose returns the shell's exit status, which is also not zero when msgfmt is not
        // installed.
        const int status = pclose(pipe);
        EXPECT_EQ(status, 0) << name << ": " << output;
        EXPECT_EQ(output.find("duplicate"), std::string::npos) << output;
    }
}
} // namespace
