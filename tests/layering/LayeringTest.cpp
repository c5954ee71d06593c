#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace
{
namespace fs = std::filesystem;

// The layers, lowest first: a file may include headers of its own layer and the layers below.
// Node families, scripting and the OpenAI client sit beside each other; so do the application's
// parts (app, shell, ui, plugins, triggers).
const std::map<std::string, int> kLayerRanks = {
    {"core", 0}, {"openai_client", 0}, {"engine", 1},   {"nodes", 2},     {"scripting", 2}, {"app", 3},
    {"shell", 3}, {"ui", 3},           {"plugins", 3},  {"triggers", 3},  {"assistant", 4}, {"main", 5},
};

// What a headless run (a flow from the command line) is built from. None of it may reach the
// window: neither the layers that draw it nor SDL or Dear ImGui themselves.
const std::set<std::string> kHeadlessLayers = {"core", "openai_client", "engine", "nodes", "scripting", "app"};
const char* const kWindowLibraryPrefixes[] = {"SDL", "imgui"};

std::string TopDirectory(const fs::path& relative)
{
    return relative.begin() == relative.end() ? std::string() : relative.begin()->string();
}
}

TEST(LayeringTest, NoSourceIncludesAHeaderOfALayerAboveIt)
{
    const fs::path src = fs::path(VESK_SOURCE_DIR) / "src";
    const std::regex include(R"(^\s*#\s*include\s*"([^"/]+)/[^"]*")");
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
            std::smatch match;
            if (!std::regex_search(line, match, include))
                continue;
            auto included = kLayerRanks.find(match[1].str());
            if (included == kLayerRanks.end())
                continue; // a library's own header, such as "imgui.h" in a subdirectory
            EXPECT_LE(included->second, rank->second)
                << fs::relative(entry.path(), src).string() << ":" << number << " includes " << line;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

namespace
{
// The path an #include line names, between its quotes or angle brackets; empty for other lines.
std::string IncludedPath(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return "";
    at = line.find_first_of("<\"", at + 7);
    if (at == std::string::npos)
        return "";
    const size_t end = line.find(line[at] == '<' ? '>' : '"', at + 1);
    return end == std::string::npos ? "" : line.substr(at + 1, end - at - 1);
}

bool NamesWindowHeader(const std::string& path)
{
    const std::string layer = path.substr(0, path.find('/'));
    if (path.find('/') != std::string::npos && kLayerRanks.count(layer) != 0)
        return kHeadlessLayers.count(layer) == 0;
    for (const char* prefix : kWindowLibraryPrefixes)
    {
        if (path.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}
} // namespace

TEST(LayeringTest, TheHeadlessLayersIncludeNothingOfTheWindow)
{
    EXPECT_EQ(IncludedPath("#include <SDL3/SDL.h>"), "SDL3/SDL.h");
    EXPECT_EQ(IncludedPath("  #  include \"imgui.h\" // why"), "imgui.h");
    EXPECT_TRUE(NamesWindowHeader("shell/Application.h"));
    EXPECT_FALSE(NamesWindowHeader("app/HeadlessRunner.h"));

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
