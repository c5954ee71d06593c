/*
 * Reads and writes translation catalogues as text. ReadPoCatalogue passes once over the trimmed
 * lines, gathers a msgid and its msgstr in two buffers, and commits them when another msgid, an
 * unrecognised line or the end of the text arrives. The entry with an empty msgid is no
 * translation: its msgstr holds header lines, which ReadHeader turns into the language's details.
 * WritePoCatalogue emits the same layout, header first, using the escapes that UnescapePoString
 * undoes.
 */
#include "core/PoFormat.h"

#include <sstream>

#include "core/Logger.h"
#include "core/TextCase.h"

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

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The unescaped text between the first and the last double quote; false with fewer than two quotes.
bool ReadQuoted(const std::string& line, std::string& out)
{
    size_t first = line.find('"');
    size_t last = line.rfind('"');
    if (first == std::string::npos || first == last)
        return false;
    // Clearing is needed because UnescapePoString appends. When the quotes are missing, the
    // function returns earlier and `out` keeps what it held.
    out.clear();
    UnescapePoString(line.substr(first + 1, last - first - 1), out);
    return true;
}

// A continuation line: the text from after the opening quote up to the last quote.
void AppendContinuation(const std::string& line, std::string& out)
{
    // The caller has checked that the line begins with a quote, so one is found. Position 0 is a
    // lone quote and 1 an empty string, and neither adds text; for "ab" in quotes the position is
    // 3 and two characters are taken.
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
        // Only the first colon separates name from value, so a time such as 10:30 stays whole in
        // the value.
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

void AppendHeaderLine(std::string& out, const std::string& text)
{
    out += '"';
    out += text;
    // Writes the two-character escape \n, the closing quote, then a real line break. The reader
    // joins continuation lines with nothing between them, so without the escape all header fields
    // would run together.
    out += "\\n\"\n";
}
} // namespace

void UnescapePoString(const std::string& content, std::string& out)
{
    for (size_t i = 0; i < content.size(); ++i)
    {
        char c = content[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == content.size())
        {
            out += c;
            continue;
        }
        switch (content[i + 1])
        {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        default:
            // Unknown escapes keep their backslash; the next character is read as an ordinary one.
            out += '\\';
            continue;
        }
        // Skips the escape's second character. In \\n the two backslashes become one and the n is
        // then read as a plain letter, not as a line break.
        ++i;
    }
}

std::string EscapePoString(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text)
    {
        switch (c)
        {
        // Without the doubling, a backslash followed by the letter n in the text would be read
        // back as a line break.
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

bool ReadPoCatalogue(const std::string& text, LanguageInfo& info, TranslationTable& table)
{
    std::string msgid;
    std::string msgstr;
    bool inMsgid = false;
    bool inMsgstr = false;
    bool headerPending = false;

    // Stores the gathered entry and resets the state for the next one. A repeated msgid overwrites
    // the earlier value, and a msgid with no msgstr is stored with an empty one. With nothing
    // gathered the call has no effect, so repeated commits do no harm.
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
    // Each round moves start past the line break. Text ending in a break gives one last empty
    // line, which is skipped; otherwise start becomes size + 1 and the loop ends.
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Trimming also removes the carriage return of files with Windows line ends.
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
            // Some other keyword, such as msgctxt, ends the entry. With the flags cleared, quoted
            // lines after it are dropped until the next msgid or msgstr.
            commit();
        }
    }
    // No later msgid follows the last entry to commit it, so it is stored here.
    commit();

    // A header with a language code is enough: a catalogue without translations is still accepted.
    if (table.empty() && info.code.empty())
    {
        Logger::Instance().Log(LogLevelWarn, "Localization payload appears empty or invalid");
        return false;
    }
    // The display name falls back to the English name, then to the code; it stays empty when the
    // header gave none of them.
    if (info.nativeName.empty())
        info.nativeName = !info.englishName.empty() ? info.englishName : info.code;
    return true;
}

std::string WritePoCatalogue(const LanguageInfo& info, const TranslationTable& table)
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
        // An empty key would be written as a second empty msgid, which the reader takes for a
        // header.
        if (key.empty())
            continue;
        out += "msgid \"" + EscapePoString(key) + "\"\n";
        out += "msgstr \"" + EscapePoString(value) + "\"\n";
        out += '\n';
    }
    return out;
}
