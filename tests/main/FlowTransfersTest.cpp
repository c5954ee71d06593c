// Export and import of flow archives through the editor's commands, with the platform's file
// picker answered by the test from another thread, and the imported flow run by the program.
#include "main/VeskAppFixture.h"

#include "app/FlowArchive.h"
#include "support/VeskInstall.h"
#include "ui/FileDialogs.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using Access = VeskAppTestAccess;
constexpr const char* kImport = "Import Flow##ImportFlowDialog";

constexpr const char* kDailyFlow = R"({
    "name": "Sales Report",
    "nodes": [
        {"id": 1, "type": "TriggerFlow", "position": {"x": 0, "y": 0}},
        {"id": 2, "type": "Success", "position": {"x": 400, "y": 60}}
    ],
    "links": [{"id": 1, "fromNode": 1, "fromPin": "exec_out_Trigger", "toNode": 2, "toPin": "exec_in_In"}]
})";

// Answers the open-file picker from a thread of its own, as the platform's dialog thread does.
class ThreadedFilePicker : public FileDialogs
{
public:
    ~ThreadedFilePicker() override { Wait(); }
    void ShowOpenFile(SDL_Window*, const std::vector<Filter>& filters, const std::string&, Callback callback) override
    {
        m_Filters = filters;
        m_Thread = std::thread([callback, answer = m_Answer] {
            callback(answer.empty() ? std::nullopt : std::optional<std::string>(answer));
        });
    }
    void Wait()
    {
        if (m_Thread.joinable())
            m_Thread.join();
    }
    std::string m_Answer;
    std::vector<Filter> m_Filters;

private:
    std::thread m_Thread;
};

class FlowTransfersTest : public VeskAppFixture
{
protected:
    void Post(VeskApp& app, CommandId id)
    {
        Command command;
        command.id = id;
        Access::Post(app, command);
        Frames(2);
    }
};

TEST_F(FlowTransfersTest, AnExportedFlowIsImportedUnderANewIdAndRunsHeadless)
{
    // The editor and the program share one flows directory: the program's installation.
    VeskInstall install;
    install.WriteFlow("daily", kDailyFlow);
    fs::create_directories(install.FlowsDir() / "daily" / "records" / "old");
    std::ofstream(install.FlowsDir() / "daily" / "records" / "old" / "state.json") << "{}";
    std::ofstream(install.FlowsDir() / "daily" / "notes.txt") << "kept";
    m_Dir.WriteFile("vesk.ini",
                    "[Paths]\nCacheDirectory = cache\nFlowsDirectory = " + install.FlowsDir().string() + "\n");
    VeskApp& app = Start();
    Frames(2);
    const Status opened = Access::OpenFlow(app, "daily");
    EXPECT_TRUE(opened) << opened.Error();
    ShowEditorTabs(app);

    // Named after the flow's id, not its name, under the working directory.
    Post(app, CommandId::ExportFlow);
    const fs::path archive = m_Dir / "exports" / "daily.vfs";
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(m_Dir / "exports" / "Sales Report.vfs"));
    FlowImportResult contents = FlowArchive().ReadFlowInfo(archive.string());
    std::sort(contents.files.begin(), contents.files.end());
    EXPECT_EQ(contents.files, (std::vector<std::string>{"flow.json", "notes.txt"}));

    ThreadedFilePicker picker;
    Access::SetFileDialogs(app, &picker);
    // Cancelled first: the modal keeps its empty state.
    Post(app, CommandId::ImportFlow);
    ASSERT_TRUE(Access::ImportDialog(app).IsShown());
    Activate(kImport, "Browse##ImportFlow");
    picker.Wait();
    Frames(1);
    EXPECT_TRUE(Logged("Import file dialog: user cancelled"));
    EXPECT_FALSE(Access::ImportPreviewReady(app));
    ASSERT_EQ(picker.m_Filters.size(), 2u);
    EXPECT_EQ(picker.m_Filters[0].name, "Flow Files");
    EXPECT_EQ(picker.m_Filters[0].pattern, "vfs");
    EXPECT_EQ(picker.m_Filters[1].pattern, "*");

    // The archive chosen on the picker's thread is previewed in a later frame.
    picker.m_Answer = archive.string();
    Activate(kImport, "Browse##ImportFlow");
    picker.Wait();
    Frames(1);
    ASSERT_TRUE(Access::ImportPreviewReady(app));
    EXPECT_STREQ(Access::ImportPath(app), archive.string().c_str());
    EXPECT_STREQ(Access::ImportName(app), "Sales Report");
    EXPECT_STREQ(Access::ImportId(app), "sales_report");

    // An id that is taken is refused, with the reason in the modal and nothing lost.
    std::strcpy(Access::ImportId(app), "daily");
    Activate(kImport, "Import");
    EXPECT_TRUE(Access::ImportDialog(app).IsShown());
    ASSERT_FALSE(Access::ImportErrors(app).empty());
    EXPECT_NE(Access::ImportErrors(app)[0].find("already exists"), std::string::npos) << Access::ImportErrors(app)[0];
    EXPECT_EQ(ReadFileText(install.FlowsDir() / "daily" / "notes.txt"), "kept");

    std::strcpy(Access::ImportId(app), "sales_report");
    std::strcpy(Access::ImportName(app), "Sales Report (imported)");
    Activate(kImport, "Import");
    EXPECT_FALSE(Access::ImportDialog(app).IsShown());
    EXPECT_EQ(Access::CurrentFlowId(app), "sales_report");
    ASSERT_NE(app.GetCurrentFlow(), nullptr);
    EXPECT_EQ(app.GetCurrentFlow()->name, "Sales Report (imported)");
    EXPECT_EQ(ReadFileText(install.FlowsDir() / "sales_report" / "notes.txt"), "kept");
    EXPECT_FALSE(fs::exists(install.FlowsDir() / "sales_report" / "records"));
    Access::SetFileDialogs(app, nullptr);

    const ProcessResult run = install.RunHeadless({"--output", "json", "--run-flow", "sales_report"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\"success\": true"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"flowId\": \"sales_report\""), std::string::npos) << run.out;
}
} // namespace
