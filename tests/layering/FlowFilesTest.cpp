#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layering/SourceFiles.h"

namespace
{
namespace fs = std::filesystem;

// FlowStore is the one place that knows where a flow's files lie: its flow.json and the nodes
// directories. Code that joins those names itself misses the store's id rule and drifts from it.
const char* const kFlowFileHomes[] = {"engine/FlowStore.h", "engine/FlowStore.cpp"};

// The text with comments and #include lines blanked (line breaks and string literals kept).
std::string WithoutComments(const std::string& text)
{
    std::string code = text;
    const auto blank = [&](size_t from, size_t to) {
        for (size_t k = from; k < to && k < code.size(); ++k)
            if (code[k] != '\n')
                code[k] = ' ';
    };
    size_t i = 0;
    bool lineStart = true;
    while (i < code.size())
    {
        const char c = code[i];
        const size_t first = lineStart ? code.find_first_not_of(" \t", i) : std::string::npos;
        if (first != std::string::npos && code.compare(first, 8, "#include") == 0)
        {
            const size_t end = code.find('\n', i);
            blank(i, end == std::string::npos ? code.size() : end);
            i = end == std::string::npos ? code.size() : end;
        }
        else if (code.compare(i, 2, "//") == 0)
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
        else if (c == 'R' && i + 1 < code.size() && code[i + 1] == '"')
        {
            const size_t open = code.find('(', i + 2);
            const std::string delimiter = ")" + code.substr(i + 2, open - i - 2) + "\"";
            const size_t end = code.find(delimiter, open);
            i = end == std::string::npos ? code.size() : end + delimiter.size();
        }
        else if (c == '"' || c == '\'')
        {
            size_t k = i + 1;
            while (k < code.size() && code[k] != c && code[k] != '\n')
                k += code[k] == '\\' ? 2 : 1;
            i = k + 1;
        }
        else
        {
            ++i;
        }
        lineStart = i > 0 && i <= code.size() && code[i - 1] == '\n';
    }
    return code;
}

// The lines (from 1) of code that name a flow file path piece: "flow.json" as a path or the end of
// one, a "nodes" literal joined onto a path, or a path literal with a nodes component. A "nodes"
// that is a JSON member name, and messages that mention flow.json, are not pieces.
std::vector<int> FlowFilePieces(const std::string& text)
{
    static const std::regex flowFile(R"re("(?:[^"\\\n]*/)?flow\.json")re");
    static const std::regex joinedNodes(R"re((?:/|path\s*\()\s*"nodes")re");
    static const std::regex nodesInPath(R"re("(?:[^"\\\n]*/nodes(?:/[^"\\\n]*)?|nodes/[^"\\\n]*)")re");
    std::vector<int> lines;
    std::istringstream in(WithoutComments(text));
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (std::regex_search(line, flowFile) || std::regex_search(line, joinedNodes) ||
            std::regex_search(line, nodesInPath))
            lines.push_back(number);
    return lines;
}

TEST(FlowFiles, OnlyFlowStoreNamesTheFlowFileAndTheNodesDirectories)
{
    std::string offences;
    ForEachProgramSource([&](const std::string& relative, const std::string& text) {
        for (const char* allowed : kFlowFileHomes)
            if (relative == allowed)
                return;
        for (int line : FlowFilePieces(text))
            offences += "src/" + relative + ":" + std::to_string(line) + "\n";
    });
    EXPECT_TRUE(offences.empty()) << "Ask FlowStore for a flow's files (FileOf, FileIn, kFlowFileName, "
                                     "NodesDirectory, NodesDirectoryOf, NodesDirectoryIn):\n"
                                  << offences;
}

TEST(FlowFiles, TheCheckSeesPathPiecesAndNotKeysMessagesOrComments)
{
    const std::string code = "// dir / \"nodes\" / \"flow.json\"\n"
                             "#include \"nodes/data/CsvDocument.h\"\n"
                             "WithMember(document, \"nodes\", read);\n"
                             "Log(\"Failed to save execution history to flow.json\");\n"
                             "/* path(\"nodes\") */ int a;\n"
                             "const auto file = dir / \"flow.json\";\n"
                             "const fs::path nodes = fs::path(flows) / \"nodes\";\n"
                             "view.Open(\"/flow.json\");\n"
                             "const std::string local = flows + \"/nodes/\" + script;\n"
                             "const fs::path again = fs::path(\"nodes\");\n"
                             "auto url = \"http://x/y\"; dir / \"nodes\";\n";
    EXPECT_EQ(FlowFilePieces(code), (std::vector<int>{6, 7, 8, 9, 10, 11}));
}
} // namespace
