// The settings dialogs in the whole application under SDL: what they change, where it lands, and
// what they leave alone.
#include "main/VeskAppFixture.h"

#include "core/Logger.h"
#include "engine/Flow.h"

#include <SDL3/SDL.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace
{
using Access = VeskAppTestAccess;

class SettingsDialogsTest : public VeskAppFixture
{
protected:
    VeskApp& StartWithFlow(const std::string& id, const std::string& json)
    {
        m_Dir.WriteFile("vesk.ini", kIni);
        m_Dir.WriteFile("flows/" + id + "/flow.json", json);
        VeskApp& app = Start();
        Frames(2);
        Access::OpenFlow(app, id);
        ShowEditorTabs(app);
        return app;
    }
    std::unique_ptr<Flow> ReadFlow(const std::string& id) const
    {
        return Flow::LoadFromFile((m_Dir / "flows" / id / "flow.json").string(), false);
    }
    void OpenFlowSettings(VeskApp& app)
    {
        Command command;
        command.id = CommandId::FlowSettings;
        command.source = CommandSource::Menu;
        Access::Post(app, command);
        Frames(2);
    }
    static constexpr const char* kFlowSettings = "Flow Settings##FlowSettingsDialog";
};

TEST_F(SettingsDialogsTest, RenamingAFlowKeepsItsIdAndDirectory)
{
    VeskApp& app = StartWithFlow("daily", R"({"name": "Daily report", "logLevel": "warn"})");
    OpenFlowSettings(app);
    ASSERT_TRUE(Access::FlowSettingsShown(app));
    EXPECT_STREQ(Access::FlowSettingsName(app), "Daily report");
    EXPECT_EQ(Access::FlowSettingsLevel(app), 1);

    // Cancel changes nothing.
    std::strcpy(Access::FlowSettingsName(app), "Ignored");
    Activate(kFlowSettings, "Cancel");
    EXPECT_FALSE(Access::FlowSettingsShown(app));
    EXPECT_EQ(app.GetOpenFlow()->name, "Daily report");
    EXPECT_FALSE(Access::FlowModified(app));

    const int32_t levelBefore = Logger::Instance().GetLevel();
    OpenFlowSettings(app);
    std::strcpy(Access::FlowSettingsName(app), "Weekly / report");
    Activate(kFlowSettings, "OK");
    EXPECT_FALSE(Access::FlowSettingsShown(app));
    EXPECT_EQ(app.GetOpenFlow()->name, "Weekly / report");
    EXPECT_EQ(app.GetOpenFlow()->logLevel, 1) << "an untouched level is written back as it was";
    EXPECT_EQ(Access::CurrentFlowId(app), "daily");
    EXPECT_TRUE(Access::FlowModified(app));
    EXPECT_EQ(std::string(SDL_GetWindowTitle(app.GetWindow())), "VESK Interface - Weekly / report*");
    Logger::Instance().SetLevel(levelBefore);

    Access::Post(app, CommandId::SaveFlow);
    Frames(1);
    EXPECT_FALSE(Access::FlowModified(app));
    EXPECT_EQ(ReadFlow("daily")->name, "Weekly / report");
    size_t flows = 0;
    for (const auto& entry : fs::directory_iterator(m_Dir / "flows"))
        flows += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(flows, 1u) << "no directory follows the new name";
}
} // namespace
