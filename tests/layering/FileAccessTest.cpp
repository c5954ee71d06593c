#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
namespace fs = std::filesystem;

// The program reads a file through ReadRegularFile or ReadJsonFile (regular files only, never
// waiting on a FIFO, links followed only where asked, a size cap, JSON through the nesting limit),
// replaces one through WriteFileAtomically or AtomicFileWriter, and parses outside JSON through
// the nesting limit (core/JsonNesting.h). Code that opens files with the standard streams or
// fopen, or parses with nlohmann's own parse, meets none of those rules, so only the places below
// may do it, each for its reason.
const std::map<std::string, std::string> kAllowed = {
    // The log files are the program's own output, appended line by line and never read back.
    {"core/Logger.h", "the log files' streams"},
};

struct Forbidden
{
    std::regex pattern;
    const char* what;
};

const std::vector<Forbidden>& ForbiddenCalls()
{
    static const std::vector<Forbidden> calls = {
        {std::regex(R"(\bstd::(basic_)?[io]?fstream\b)"), "a standard file stream"},
        {std::regex(R"(\b(fopen|fopen64|freopen|fdopen)\s*\()"), "fopen"},
        {std::regex(R"(\b\w*json::parse\s*\()", std::regex::icase), "nlohmann::json::parse"},
    };
    return calls;
}

// The text with comments, string literals and character literals blanked (line breaks kept), so
// that a call named in a comment or a message is not taken for one.
std::string CodeOnly(const std::string& text)
{
    std::string code = text;
    size_t i = 0;
    const auto blank = [&](size_t from, size_t to) {
        for (size_t k = from; k < to && k < code.size(); ++k)
            if (code[k] != '\n')
                code[k] = ' ';
    };
    while (i < code.size())
    {
        if (code.compare(i, 2, "//") == 0)
        {
            const size_t end = code.find('\n', i);
            blank(i, end == std::string::npos ? code.size() : end);
            i = end == std::string::npos ? code.size() : end;
        }
        else if (code.compare(i, 2, "/*") == 0)
        {
            const size_t end = code.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? code.size() : end + 2;
            blank(i, stop);
            i = stop;
        }
        else if (code[i] == 'R' && i + 1 < code.size() && code[i + 1] == '"' &&
                 (i == 0 || !(std::isalnum(static_cast<unsigned char>(code[i - 1])) || code[i - 1] == '_')))
        {
            const size_t open = code.find('(', i + 2);
            const std::string delimiter = ")" + code.substr(i + 2, open - i - 2) + "\"";
            const size_t end = code.find(delimiter, open);
            const size_t stop = end == std::string::npos ? code.size() : end + delimiter.size();
            blank(i, stop);
            i = stop;
        }
        else if (code[i] == '"' || code[i] == '\'')
        {
            const char quote = code[i];
            size_t k = i + 1;
            while (k < code.size() && code[k] != quote && code[k] != '\n')
                k += code[k] == '\\' ? 2 : 1;
            blank(i, k + 1);
            i = k + 1;
        }
        else
        {
            ++i;
        }
    }
    return code;
}

TEST(FileAccess, FilesAreOpenedAndOutsideJsonParsedOnlyThroughTheGuardedHomes)
{
    const fs::path src = fs::path(VESK_SOURCE_DIR) / "src";
    std::string offences;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        const std::string relative = fs::relative(entry.path(), src).generic_string();
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::istringstream lines(CodeOnly(text.str()));
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number)
        {
            for (const Forbidden& call : ForbiddenCalls())
            {
                if (!std::regex_search(line, call.pattern))
                    continue;
                if (kAllowed.count(relative) == 0)
                    offences += "src/" + relative + ":" + std::to_string(number) + ": " + call.what + "\n";
            }
        }
    }
    EXPECT_TRUE(offences.empty()) << "Read files with ReadRegularFile/ReadJsonFile, replace them with "
                                     "WriteFileAtomically, parse outside JSON with core/JsonNesting.h:\n"
                                  << offences;
}

TEST(FileAccess, TheCheckSeesCallsAndNotTheirNamesInCommentsOrText)
{
    const std::string code = "// std::ifstream in(path);\n"
                             "const char* t = \"fopen(x) json::parse(y)\";\n"
                             "auto r = R\"x(std::ofstream o;)x\";\n"
                             "/* Json::parse(\n text) */ int a;\n"
                             "std::ifstream in(path);\n"
                             "auto v = nlohmann::json::parse(text);\n"
                             "FILE* f = fopen (name, \"r\");\n";
    std::istringstream lines(CodeOnly(code));
    std::string line;
    std::vector<int> found;
    for (int number = 1; std::getline(lines, line); ++number)
        for (const Forbidden& call : ForbiddenCalls())
            if (std::regex_search(line, call.pattern))
                found.push_back(number);
    EXPECT_EQ(found, (std::vector<int>{6, 7, 8}));
}
} // namespace
