#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace
{
namespace fs = std::filesystem;

// What the files of each directory of src may include, by the include's first directory. Dependencies
// point one way: core, then engine, then the node families and scripting, then the application's
// parts, which may not include one another (they meet only in main, through interfaces).
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"core", {"core"}},
    {"openai_client", {"core", "openai_client"}},
    {"engine", {"core", "engine"}},
    {"nodes", {"core", "engine", "openai_client", "nodes"}},
    {"scripting", {"core", "engine", "nodes", "scripting"}},
    {"app", {"core", "engine", "nodes", "scripting", "app"}},
    {"shell", {"core", "shell"}},
    {"ui", {"core", "engine", "ui"}},
    {"plugins", {"core", "engine", "nodes", "scripting", "plugins"}},
    {"triggers", {"core", "engine", "triggers"}},
    {"assistant", {"core", "engine", "openai_client", "ui", "assistant"}},
    {"main",
     {"core", "openai_client", "engine", "nodes", "scripting", "app", "shell", "ui", "plugins", "triggers", "assistant",
      "main"}},
};

std::string Joined(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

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
    if (include.quoted && slash != std::string::npos && kMayInclude.count(include.path.substr(0, slash)) != 0)
        return kHeadlessLayers.count(include.path.substr(0, slash)) == 0;
    for (const char* prefix : kWindowLibraryPrefixes)
    {
        if (include.path.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}
}

TEST(LayeringTest, EachDirectoryIncludesOnlyWhatItsListAllows)
{
    const fs::path src = fs::path(VESK_SOURCE_DIR) / "src";
    size_t checked = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        const std::string layer = TopDirectory(fs::relative(entry.path(), src));
        auto allowed = kMayInclude.find(layer);
        ASSERT_NE(allowed, kMayInclude.end())
            << "src/" << layer << " is a new directory: add {\"" << layer
            << "\", {...}} to kMayInclude in tests/layering/LayeringTest.cpp, listing the directories its files "
               "may include";
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
        {
            const std::string directory = IncludedTopDirectory(line);
            if (directory.empty() || kMayInclude.count(directory) == 0)
                continue; // a library's own header, such as "imgui.h" in a subdirectory
            EXPECT_TRUE(allowed->second.count(directory) != 0)
                << "src/" << fs::relative(entry.path(), src).string() << ":" << number << " includes " << line
                << ", but " << layer << " may include only " << Joined(allowed->second) << ". Move what it needs into "
                << "one of those, or hand it in through an interface that " << layer << " declares; if " << layer
                << " is meant to depend on " << directory << ", add \"" << directory << "\" to kMayInclude[\"" << layer
                << "\"] in tests/layering/LayeringTest.cpp.";
        }
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

// The lists themselves point one way: no two directories may include each other.
TEST(LayeringTest, NoTwoDirectoriesMayIncludeEachOther)
{
    for (const auto& [directory, allowed] : kMayInclude)
    {
        for (const std::string& other : allowed)
        {
            if (other == directory)
                continue;
            auto back = kMayInclude.find(other);
            ASSERT_NE(back, kMayInclude.end()) << directory << " lists " << other << ", which kMayInclude does not";
            EXPECT_EQ(back->second.count(directory), 0u) << directory << " and " << other << " may include each other";
        }
    }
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
