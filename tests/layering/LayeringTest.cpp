#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace
{
namespace fs = std::filesystem;

// The layers, lowest first: a file may include headers of its own layer and the layers below.
// Node families, scripting and the OpenAI client sit beside each other; so do the application
// shell's parts (app, ui, plugins, triggers).
const std::map<std::string, int> kLayerRanks = {
    {"core", 0},    {"openai_client", 0}, {"engine", 1},   {"nodes", 2},    {"scripting", 2},
    {"app", 3},     {"ui", 3},            {"plugins", 3},  {"triggers", 3}, {"assistant", 4},
    {"main", 5},
};

std::string TopDirectory(const fs::path& relative)
{
    return relative.begin() == relative.end() ? std::string() : relative.begin()->string();
}

// The first directory of a quoted include on the line ("engine" for #include "engine/Flow.h"), or
// an empty text for any other line and for an include without a directory.
std::string IncludedTopDirectory(const std::string& line)
{
    const char* const blanks = " \t\r\f\v";
    size_t at = line.find_first_not_of(blanks);
    if (at == std::string::npos || line[at] != '#')
        return {};
    at = line.find_first_not_of(blanks, at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return {};
    at = line.find_first_not_of(blanks, at + 7);
    if (at == std::string::npos || line[at] != '"')
        return {};
    const size_t close = line.find('"', at + 1);
    const size_t slash = line.find('/', at + 1);
    if (close == std::string::npos || slash == std::string::npos || slash > close || slash == at + 1)
        return {};
    return line.substr(at + 1, slash - at - 1);
}
}

TEST(LayeringTest, NoSourceIncludesAHeaderOfALayerAboveIt)
{
    const fs::path src = fs::path(VESK_SOURCE_DIR) / "src";
    size_t checked = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        const std::string layer = TopDirectory(fs::relative(entry.path(), src));
        auto rank = kLayerRanks.find(layer);
        ASSERT_NE(rank, kLayerRanks.end()) << "src/" << layer << " has no layer: add it to kLayerRanks";
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
        {
            const std::string directory = IncludedTopDirectory(line);
            if (directory.empty())
                continue;
            auto included = kLayerRanks.find(directory);
            if (included == kLayerRanks.end())
                continue; // a library's own header, such as "imgui.h" in a subdirectory
            EXPECT_LE(included->second, rank->second)
                << fs::relative(entry.path(), src).string() << ":" << number << " includes " << line;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}
