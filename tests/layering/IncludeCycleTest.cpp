// Files that include each other, directly or through others, cannot be understood, built or
// changed one at a time. A file and its header count as one unit.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
namespace fs = std::filesystem;

// The circles that still stand, each exactly: a new circle, a unit joining or leaving one, and a
// circle that is gone all fail, so the list always says what is left to untangle.
const std::set<std::set<std::string>> kAllowedCircles = {
    {"engine/BuiltinNodeList", "engine/NodeRegistry"},
    // A run's walk is the executor's own part: it asks the executor whether a stop was requested.
    {"engine/FlowExecutor", "engine/FlowRun"},
    {"nodes/math/MathBinaryNodes", "nodes/math/MathNodes", "nodes/math/MathUnaryNodes"},
    {"scripting/Luau", "scripting/LuauLibraries"},
};

// A circle as it is written in kAllowedCircles.
std::string Written(const std::set<std::string>& circle)
{
    std::string text;
    for (const std::string& unit : circle)
        text += (text.empty() ? "{\"" : ", \"") + unit + "\"";
    return text + "}";
}

std::string UnitOf(const std::string& path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// The project headers a file includes by quoted name, as units.
std::vector<std::string> IncludedUnits(const fs::path& file)
{
    std::vector<std::string> units;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t hash = line.find_first_not_of(" \t");
        if (hash == std::string::npos || line[hash] != '#')
            continue;
        const size_t word = line.find_first_not_of(" \t", hash + 1);
        if (word == std::string::npos || line.compare(word, 7, "include") != 0)
            continue;
        const size_t open = line.find('"', word + 7);
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close != std::string::npos)
            units.push_back(UnitOf(line.substr(open + 1, close - open - 1)));
    }
    return units;
}

// The strongly connected sets of more than one unit (Tarjan's algorithm).
std::vector<std::vector<std::string>> Circles(const std::map<std::string, std::set<std::string>>& edges)
{
    std::map<std::string, int> index;
    std::map<std::string, int> low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::vector<std::string>> circles;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& unit) {
        index[unit] = low[unit] = next++;
        stack.push_back(unit);
        onStack.insert(unit);
        for (const std::string& target : edges.at(unit))
        {
            if (edges.count(target) == 0)
                continue; // a library's header
            if (index.count(target) == 0)
            {
                visit(target);
                low[unit] = std::min(low[unit], low[target]);
            }
            else if (onStack.count(target) != 0)
                low[unit] = std::min(low[unit], index[target]);
        }
        if (low[unit] != index[unit])
            return;
        std::vector<std::string> circle;
        std::string member;
        do
        {
            member = stack.back();
            stack.pop_back();
            onStack.erase(member);
            circle.push_back(member);
        } while (member != unit);
        if (circle.size() > 1)
            circles.push_back(circle);
    };
    for (const auto& entry : edges)
    {
        if (index.count(entry.first) == 0)
            visit(entry.first);
    }
    return circles;
}
} // namespace

TEST(IncludeCycleTest, TheCirclesOfIncludesAreExactlyTheListedOnes)
{
    const fs::path src = fs::path(VESK_SOURCE_DIR) / "src";
    std::map<std::string, std::set<std::string>> edges;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        const std::string unit = UnitOf(fs::relative(entry.path(), src).generic_string());
        std::set<std::string>& targets = edges[unit];
        for (const std::string& target : IncludedUnits(entry.path()))
        {
            if (target != unit)
                targets.insert(target);
        }
    }
    ASSERT_GT(edges.size(), 100u);
    ASSERT_EQ(edges.count("engine/SecretMask"), 1u) << "the includes were not read";

    std::set<std::set<std::string>> found;
    for (const std::vector<std::string>& circle : Circles(edges))
        found.insert(std::set<std::string>(circle.begin(), circle.end()));
    for (const std::set<std::string>& circle : found)
    {
        EXPECT_EQ(kAllowedCircles.count(circle), 1u)
            << "these files include each other: " << Written(circle)
            << ". Break the circle (a forward declaration, or the shared part moved into a header of its own); "
               "if a listed circle only gained or lost a member, replace its line in kAllowedCircles in "
               "tests/layering/IncludeCycleTest.cpp with this one.";
    }
    for (const std::set<std::string>& circle : kAllowedCircles)
    {
        EXPECT_EQ(found.count(circle), 1u) << "the circle " << Written(circle)
                                           << " is gone or changed: remove its line from kAllowedCircles in "
                                              "tests/layering/IncludeCycleTest.cpp";
    }
}
