// The byte-keeping INI editor means what the settings reader reads: every edit is checked through
// the reader itself (SimpleIni, configured as for vesk.ini), on odd files and on generated ones.
#include "core/IniTextEdit.h"
#include "core/TextCase.h"

#include <SimpleIni.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>

namespace
{
using namespace std::string_literals;
using Entries = std::map<std::pair<std::string, std::string>, std::string>;

// Every (section, key) the reader finds, names lower-cased as it compares them.
Entries ReadAll(const std::string& text)
{
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetQuotes(false);
    ini.SetSpaces(true);
    EXPECT_GE(ini.LoadData(text), SI_OK);
    Entries entries;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& section : sections)
    {
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(section.pItem, keys);
        for (const auto& key : keys)
            entries[{ToLowerAscii(section.pItem), ToLowerAscii(key.pItem)}] =
                ini.GetValue(section.pItem, key.pItem, "");
    }
    return entries;
}

std::string Shown(const std::string& text)
{
    std::string shown;
    for (char c : text)
        shown += c == '\r'   ? std::string("\\r")
                 : c == '\n' ? std::string("\\n\n")
                 : c == '\0' ? "\\0"
                             : std::string(1, c);
    return shown;
}

// Applies one edit and checks it through the reader: the target reads as set (or is gone) and
// every other entry reads as before. Plain names and values fit every text, so Set succeeds.
void CheckEdit(const std::string& text, const std::string& section, const std::string& key, const char* value)
{
    SCOPED_TRACE("text:\n" + Shown(text) + "\nedit: [" + section + "] " + key +
                 (value ? " = " + std::string(value) : " removed"));
    IniTextEdit edit(text);
    Entries expected = ReadAll(text);
    const std::pair<std::string, std::string> target{ToLowerAscii(section), ToLowerAscii(key)};
    const bool had = expected.count(target) != 0;
    bool changed = false;
    if (value)
    {
        changed = edit.Set(section, key, value);
        expected[target] = value;
    }
    else
    {
        changed = edit.Remove(section, key);
        EXPECT_EQ(changed, had) << "Remove reports what the reader had";
        expected.erase(target);
    }
    if (!changed)
    {
        EXPECT_FALSE(value) << "Set refused";
        EXPECT_EQ(edit.Text(), text);
        return;
    }
    EXPECT_EQ(ReadAll(edit.Text()), expected) << "after:\n" << Shown(edit.Text());
}

TEST(IniTextEdit, EditsReadBackOnFilesTheReaderReadsItsOwnWay)
{
    struct Case
    {
        std::string text;
        const char* section;
        const char* key;
        const char* value; // null: Remove
        std::string expected;
    };
    const Case cases[] = {
        // Lone carriage returns end lines.
        {"[OpenAI]\rModel = gpt-4\rApiKey = sk-1\r", "OpenAI", "ApiKey", nullptr, "[OpenAI]\rModel = gpt-4\r"},
        {"[OpenAI]\rModel = gpt-4\r", "OpenAI", "Model", "o3", "[OpenAI]\rModel = o3\r"},
        {"[OpenAI]\rModel = gpt-4", "OpenAI", "Enabled", "true", "[OpenAI]\rModel = gpt-4\rEnabled = true\r"},
        {"[OpenAI]\r\nApiKey = sk\rModel = gpt-4\r\n", "OpenAI", "ApiKey", nullptr, "[OpenAI]\r\nModel = gpt-4\r\n"},
        {"; note\rApiKey = top\r[OpenAI]\r", "", "ApiKey", nullptr, "; note\r[OpenAI]\r"},
        // A header continues on the next line after its "[".
        {"[\nOpenAI]\nApiKey = sk-2\n", "OpenAI", "ApiKey", nullptr, "[\nOpenAI]\n"},
        {"[ \r\n  OpenAI ]\nModel = a\n", "openai", "MODEL", "b", "[ \r\n  OpenAI ]\nModel = b\n"},
        // A "[" without "]" starts a section no name matches: its keys are not the previous section's.
        {"[Paths]\nA=1\n[broken\nB=2\n", "Paths", "B", "3", "[Paths]\nA=1\nB = 3\n[broken\nB=2\n"},
        {"[Paths]\n[broken\nB=2\n", "Paths", "B", nullptr, "[Paths]\n[broken\nB=2\n"},
        {"[broken\nB=2\n", "", "B", "3", "B = 3\n[broken\nB=2\n"},
        // "[" then only blanks swallows the next line whole.
        {"[s]\n[\nk = 1\n", "s", "k", "2", "[s]\nk = 2\n[\nk = 1\n"},
        {"[s]\nk=1\n[ ", "t", "k", "v", "[s]\nk=1\n\n[t]\nk = v\n[ "},
        // The reader stops at a NUL byte: a key after it is not there, a new one goes before it.
        {"[s]\nk=1\n\0[t]\nk=2\n"s, "t", "k", "3", "[s]\nk=1\n\n[t]\nk = 3\n\0[t]\nk=2\n"s},
        // A byte-order mark, a key without a value, a value with blanks inside.
        {"\xEF\xBB\xBF[a]\nk=\n", "a", "k", "x y", "\xEF\xBB\xBF[a]\nk= x y\n"},
        {"\xEF\xBB\xBF", "a", "k", "v", "\xEF\xBB\xBF[a]\nk = v\n"},
        {"top=1\n[s]\n", "", "new", "2", "top=1\nnew = 2\n[s]\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Shown(c.text));
        IniTextEdit edit(c.text);
        const bool changed = c.value ? edit.Set(c.section, c.key, c.value) : edit.Remove(c.section, c.key);
        EXPECT_EQ(changed, c.expected != c.text);
        EXPECT_EQ(Shown(edit.Text()), Shown(c.expected));
        CheckEdit(c.text, c.section, c.key, c.value);
    }
}

TEST(IniTextEdit, RefusesWhatTheReaderWouldNotReadBackAsGiven)
{
    const std::string text = "[s]\r\nk = old\r\n";
    struct Case
    {
        const char* why;
        std::string section;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {"NUL in value", "s", "k", std::string("a\0b", 3)},
        {"blank before value", "s", "k", " v"},
        {"blank after value", "s", "k", "v\t"},
        {"line break in value", "s", "k", "a\rb"},
        {"blank around section", "\ts", "k", "v"},
        {"] in section", "a]b", "k", "v"},
        {"line break in section", "a\nb", "k", "v"},
        {"= in key", "s", "a=b", "v"},
        {"comment key", "s", ";k", "v"},
        {"header key", "s", "[k", "v"},
        {"empty key", "s", "", "v"},
        {"blank around key", "s", " k", "v"},
    };
    for (const Case& c : cases)
    {
        IniTextEdit edit(text);
        EXPECT_FALSE(edit.Set(c.section, c.key, c.value)) << c.why;
        EXPECT_EQ(edit.Text(), text) << c.why;
    }
}

// Generated texts of the reader's tricky pieces; every edit must agree with the reader.
TEST(IniTextEdit, GeneratedTextsAgreeWithTheReader)
{
    const std::string pieces[] = {"[",    "]", "[s]", "[S]", "[t]", "[ s ]", "k",
                                  "K",    "x", "=",   " ",   "\t",  "\r",    "\n",
                                  "\r\n", ";", "#",   "v",   "k=1", "x = 2", std::string(1, '\0')};
    const char* sections[] = {"s", "S", "t", "", "new"};
    const char* keys[] = {"k", "K", "x", "new"};
    std::mt19937 random(47);
    for (int round = 0; round < 20000; ++round)
    {
        std::string text;
        const int length = static_cast<int>(random() % 20);
        for (int i = 0; i < length; ++i)
        {
            const size_t piece = random() % std::size(pieces);
            // NUL bytes are rare in files: one in a few texts.
            if (pieces[piece][0] == '\0' && random() % 4 != 0)
                continue;
            text += pieces[piece];
        }
        const char* section = sections[random() % std::size(sections)];
        const char* key = keys[random() % std::size(keys)];
        CheckEdit(text, section, key, random() % 3 == 0 ? nullptr : "val");
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(IniTextEdit, ListsHeadersInTextOrderWithRepeats)
{
    IniTextEdit edit("top=1\n[b]\n[ a ]\n[broken\n[\nB]\n; [c]\n[b]x\n");
    EXPECT_EQ(edit.Sections(), (std::vector<std::string>{"b", "a", "B", "b"}));
    EXPECT_TRUE(IniTextEdit("k=1\n").Sections().empty());
}
} // namespace
