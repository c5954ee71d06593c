// The README's examples, run as written on a fresh checkout: the steps of `make run` (from the
// Makefile, except the build, which the test suite's own build stands in for), the headless commands
// the README shows, then its MCP and plugin examples with the editor running on a virtual display
// and the README's curl commands. The examples copied from files of the tree must match them.
#include "support/ChildProcess.h"
#include "support/LoopbackHttp.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
const fs::path kSource = VESK_SOURCE_DIR;

struct CodeBlock
{
    std::string language;
    std::string text;
    std::string file; // from a "<!-- file: path -->" line right before the block
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<CodeBlock> ReadmeBlocks()
{
    std::vector<CodeBlock> blocks;
    std::string previous;
    CodeBlock* open = nullptr;
    for (const std::string& line : Lines(ReadFileText(kSource / "README.md")))
    {
        if (line.rfind("```", 0) == 0)
        {
            if (open)
                open = nullptr;
            else
            {
                CodeBlock block{line.substr(3), "", ""};
                const std::string marker = "<!-- file: ";
                if (previous.rfind(marker, 0) == 0)
                    block.file = previous.substr(marker.size(), previous.find(" -->") - marker.size());
                blocks.push_back(block);
                open = &blocks.back();
            }
        }
        else if (open)
            open->text += line + "\n";
        if (!line.empty())
            previous = line;
    }
    return blocks;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \n");
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \n") - first + 1);
}

// The commands of the README's "sh" blocks that begin with the given words, one per command
// (a line ending in a backslash goes on), each with the block that follows it, its shown answer.
struct Example
{
    std::string command;
    std::string answer; // the text of the next block when it is a "json" block
};
std::vector<Example> ReadmeExamples(const std::string& start)
{
    const std::vector<CodeBlock> blocks = ReadmeBlocks();
    std::vector<Example> examples;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (blocks[i].language != "sh")
            continue;
        std::string command;
        for (const std::string& line : Lines(blocks[i].text))
        {
            command += line + "\n";
            if (!line.empty() && line.back() == '\\')
                continue;
            if (command.rfind(start, 0) == 0)
            {
                const bool answered = i + 1 < blocks.size() && blocks[i + 1].language == "json";
                examples.push_back({Trimmed(command), answered ? Trimmed(blocks[i + 1].text) : ""});
            }
            command.clear();
        }
    }
    return examples;
}

std::string Replace(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

ProcessResult Shell(const std::string& command, const fs::path& directory)
{
    return RunProcess({"/bin/sh", "-c", command}, directory, 60s);
}

// A checkout after `make run`'s build: the program and the example plugin where the build puts them.
class FreshCheckout
{
public:
    FreshCheckout()
    {
        fs::create_directories(m_Dir / "build/bin");
        std::error_code ec;
        fs::create_hard_link(TestBinaryDirectory() / "vesk", m_Dir / "build/bin/vesk", ec);
        if (ec)
            fs::copy_file(TestBinaryDirectory() / "vesk", m_Dir / "build/bin/vesk");
        fs::copy(TestBinaryDirectory() / "plugins", m_Dir / "build/bin/plugins", fs::copy_options::recursive);
    }
    const fs::path& Root() const { return m_Dir.Path(); }

    // The steps of the Makefile's `run` target after the build, run from the checkout.
    ProcessResult MakeRun() const
    {
        const std::string makefile = ReadFileText(kSource / "Makefile");
        const size_t target = makefile.find("\nrun: ");
        if (target == std::string::npos)
            return {};
        ProcessResult last;
        std::istringstream recipe(makefile.substr(makefile.find('\n', target + 1) + 1));
        for (std::string line; std::getline(recipe, line) && !line.empty() && line[0] == '\t';)
        {
            if (line.find("cmake --build") != std::string::npos)
                continue;
            std::string command = line.substr(line.find_first_not_of("\t@"));
            command = Replace(command, "$(BUILD_DIR)", "build");
            command = Replace(command, "$(WORKSPACE)", "workspace");
            command = Replace(command, "scripts/", (kSource / "scripts").string() + "/");
            last = Shell(command, Root());
            if (last.exitCode != 0)
                break;
        }
        return last;
    }

private:
    TempDir m_Dir;
};

TEST(ReadmeExamples, ExamplesTakenFromFilesMatchThem)
{
    std::vector<std::string> files;
    for (const CodeBlock& block : ReadmeBlocks())
    {
        if (block.file.empty())
            continue;
        SCOPED_TRACE(block.file);
        files.push_back(block.file);
        EXPECT_EQ(Trimmed(block.text), Trimmed(ReadFileText(kSource / block.file)))
            << "copy the file into the README again";
    }
    // The by-hand reference shows one complete script node and one complete flow.
    EXPECT_EQ(files, (std::vector<std::string>{"examples/flows/script-node/nodes/word-stats.yaml",
                                               "examples/flows/script-node/nodes/word-stats.lua",
                                               "examples/flows/hello-world/flow.json"}));
}

// `make run` on a fresh checkout, then every headless command of the README, as written. The
// workspace it fills outlives later runs: flows there are never replaced or removed.
TEST(ReadmeExamples, MakeRunAndTheHeadlessCommandsWorkAsWritten)
{
    FreshCheckout checkout;
    const ProcessResult run = checkout.MakeRun();
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<Example> commands = ReadmeExamples("build/bin/vesk --");
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0].command, "build/bin/vesk --output json --log-level error --run-flow hello-world")
        << "the README shows the command make run runs";
    EXPECT_EQ(Trimmed(run.out), commands[0].answer);
    for (const Example& example : commands)
    {
        SCOPED_TRACE(example.command);
        const ProcessResult r = Shell(example.command, checkout.Root());
        const bool failing = example.command.find("fail-with-reason") != std::string::npos;
        EXPECT_EQ(r.exitCode, failing ? 3 : 0) << r.err;
        EXPECT_TRUE(nlohmann::json::parse(r.out)["flowId"].is_string()) << r.out;
    }

    // The editor's settings name the same flows, in the workspace of the checkout.
    const std::string ini = ReadFileText(checkout.Root() / "build/bin/vesk.ini");
    EXPECT_NE(ini.find("FlowsDirectory = ../../workspace/flows"), std::string::npos) << ini;
    EXPECT_NE(ini.find("CacheDirectory = ../../workspace/cache"), std::string::npos) << ini;

    // A user's own flow and an edited example survive the next `make run`.
    const fs::path flows = checkout.Root() / "workspace/flows";
    const fs::path mine = flows / "mine" / "flow.json";
    fs::create_directories(mine.parent_path());
    std::ofstream(mine) << R"({"name": "mine"})";
    std::ofstream(flows / "branch-on-condition" / "flow.json") << R"({"name": "edited"})";
    fs::remove_all(flows / "script-node");
    ASSERT_EQ(checkout.MakeRun().exitCode, 0);
    EXPECT_EQ(ReadFileText(mine), R"({"name": "mine"})");
    EXPECT_EQ(ReadFileText(flows / "branch-on-condition" / "flow.json"), R"({"name": "edited"})");
    EXPECT_TRUE(fs::exists(flows / "script-node" / "nodes" / "word-stats.lua")) << "a missing example comes back";
    EXPECT_FALSE(fs::exists(flows / ".script-node.copying"));
}

// The README's MCP and plugin examples: enable the server in build/bin/vesk.ini as shown, start the
// editor, send the README's curl commands. The port is a free one instead of 42000, which another
// program on the machine may hold.
TEST(ReadmeExamples, McpAndPluginExamplesWorkAsWrittenWithTheEditorRunning)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/curl"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/setup-deps.sh";
    FreshCheckout checkout;
    ASSERT_EQ(checkout.MakeRun().exitCode, 0);

    const std::string port = std::to_string(FreeLoopbackPort());
    std::string settings;
    for (const CodeBlock& block : ReadmeBlocks())
        if (block.language == "ini" && block.text.find("EnableServer = true") != std::string::npos)
            settings = block.text;
    ASSERT_NE(settings.find("Port = 42000"), std::string::npos) << settings;
    std::ofstream(checkout.Root() / "build/bin/vesk.ini", std::ios::app) << Replace(settings, "42000", port);

    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
    ChildProcess editor;
    const fs::path output = checkout.Root() / "editor-output.txt";
    ASSERT_TRUE(editor.Start({(checkout.Root() / "build/bin/vesk").string()},
                             {"DISPLAY=" + xvfb.Name(), "SDL_VIDEO_DRIVER=x11", "SDL_RENDER_DRIVER=software",
                              "SDL_FRAMEBUFFER_ACCELERATION=0", "LSAN_OPTIONS=detect_leaks=0"},
                             -1, output.string()));
    bool listening = false;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !listening && std::chrono::steady_clock::now() < deadline;)
    {
        ASSERT_LT(editor.Wait(0ms), 0) << "the editor ended early:\n" << ReadFileText(output);
        listening = LoopbackConnection(std::stoi(port)).Connected();
        if (!listening)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(listening) << ReadFileText(output);

    const std::vector<Example> calls = ReadmeExamples("curl ");
    ASSERT_EQ(calls.size(), 2u);
    for (const Example& call : calls)
    {
        SCOPED_TRACE(call.command);
        const ProcessResult r = Shell(Replace(call.command, "42000", port), checkout.Root());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Trimmed(r.out), call.answer) << ReadFileText(output);
    }
    // The plugin's node ran in the editor and its outputs were saved with the run.
    const std::string saved = ReadFileText(checkout.Root() / "workspace/flows/plugin-greeting/flow.json");
    EXPECT_NE(saved.find("\"Greeting\": \"Hello, MCP client!\""), std::string::npos) << saved;
    editor.Stop(5s);
}
} // namespace
