#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace
{
namespace fs = std::filesystem;

// The layers, lowest first: a file may include headers of its own layer and the layers below.
// Node families, scripting and the OpenAI client sit beside each other; so do the application's
// parts (app, shell, ui, plugins, triggers).
const std::map<std::string, int> kLayerRanks = {
    {"core", 0}, {"openai_client", 0}, {"engine", 1},   {"nodes", 2},     {"scripting", 2}, {"app", 3}, {"shell", 3},
    {"ui", 3},   {"plugins", 3},       {"triggers", 3}, {"assistant", 4}, {"main", 5},
};

// What a headless run (a flow from the command line) is built from. None of it may reach the
// window: neither the layers that draw it nor SDL or Dear ImGui themselves.
const std::set<std::string> kHeadlessLayers = {"core", "openai_client", "engine", "nodes", "scripting", "app"};
const char* const kWindowLibraryPrefixes[] = {"SDL", "imgui"};

std::string TopDirectory(const fs::path& relative)
{
    return relative.begin() == relative.end() ? std::string() : relative.begin()->string();
}

// What an #include line names: the path between its quotes or angle brackets. An empty path for
// any other line.
struct Include
{
    std::string path;
    bool quoted = false;
};

Include IncludedPath(const std::string& line)
{
    const char* const blanks = " \t\r\f\v";
    size_t at = line.find_first_not_of(blanks);
    if (at == std::string::npos || line[at] != '#')
        return {};
    at = line.find_first_not_of(blanks, at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return {};
    at = line.find_first_not_of(blanks, at + 7);
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<'))
        return {};
    const bool quoted = line[at] == '"';
    const size_t close = line.find(quoted ? '"' : '>', at + 1);
    if (close == std::string::npos)
        return {};
    return {line.substr(at + 1, close - at - 1), quoted};
}

// The first directory of a quoted include on the line ("engine" for #include "engine/Flow.h"), or
// an empty text for any other line and for an include without a directory.
std::string IncludedTopDirectory(const std::string& line)
{
    const Include include = IncludedPath(line);
    const size_t slash = include.path.find('/');
    if (!include.quoted || slash == std::string::npos || slash == 0)
        return {};
    return include.path.substr(0, slash);
}

// Whether a header belongs to the window: one of a layer that draws it, or SDL's or ImGui's own.
bool NamesWindowHeader(const Include& include)
{
    const size_t slash = include.path.find('/');
    if (include.quoted && slash != std::string::npos && kLayerRanks.count(include.path.substr(0, slash)) != 0)
        return kHeadlessLayers.count(include.path.substr(0, slash)) == 0;
    for (const char* prefix : kWindowLibraryPrefixes)
    {
        if (include.path.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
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

TEST(LayeringTest, TheHeadlessLayersIncludeNothingOfTheWindow)
{
    EXPECT_EQ(IncludedPath("#include <SDL3/SDL.h>").path, "SDL3/SDL.h");
    EXPECT_TRUE(NamesWindowHeader(IncludedPath("  #  include <imgui.h> // why")));
    EXPECT_TRUE(NamesWindowHeader(IncludedPath("#include \"shell/Application.h\"")));
    EXPECT_FALSE(NamesWindowHeader(IncludedPath("#include \"app/HeadlessRunner.h\"")));

    const fs::path src = fs::path(VESK_SOURCE_DIR) / "src";
    size_t checked = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        const fs::path relative = fs::relative(entry.path(), src);
        if (kHeadlessLayers.count(TopDirectory(relative)) == 0)
            continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
        {
            EXPECT_FALSE(NamesWindowHeader(IncludedPath(line)))
                << relative.string() << ":" << number << " includes " << line;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}
