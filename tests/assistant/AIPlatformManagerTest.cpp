/*
 * Checks the registry of AI platforms: registering, replacing, looking up and activating by name.
 * Log lines serve as the evidence for saving, which is expected only once a config manager has
 * been attached and the platform is known.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assistant/AIPlatformManager.h"
#include "core/ConfigManager.h"
#include "support/LogCapture.h"

TEST(AIPlatformManagerTest, RegistersInNameOrderAndReplacesByName)
{
    AIPlatformManager platforms;
    platforms.RegisterPlatform("zeta", "Zeta", "z");
    platforms.RegisterPlatform("openai", "OpenAI", "OpenAI API integration");
    platforms.SetActivePlatform("openai");
    // Registering the active name again replaces its details but keeps it active.
    platforms.RegisterPlatform("openai", "Open AI", "again");
    EXPECT_EQ(platforms.GetAvailablePlatforms(), (std::vector<std::string>{"openai", "zeta"}));
    EXPECT_EQ(platforms.GetPlatformInfo("openai").displayName, "Open AI");
    EXPECT_EQ(platforms.GetActivePlatform(), "openai");
    EXPECT_TRUE(platforms.HasPlatform("zeta"));
    // An unknown name yields an empty record, not an error.
    const AIPlatformInfo none = platforms.GetPlatformInfo("nope");
    EXPECT_TRUE(none.name.empty() && none.displayName.empty() && none.description.empty());
}

TEST(AIPlatformManagerTest, ActivatingLogsAndSavesOnlyForAKnownPlatformWithSettings)
{
    LogCapture log;
    AIPlatformManager platforms;
    platforms.RegisterPlatform("openai", "OpenAI", "OpenAI API integration");
    platforms.SetActivePlatform("openai");
    EXPECT_EQ(log.Count("Saving AI platform configuration"), 0u);

    ConfigManager config;
    platforms.SetConfigManager(&config);
    // A refused activation warns, keeps the previous platform and saves nothing.
    platforms.SetActivePlatform("other");
    EXPECT_NE(log.Text().find("Attempted to set unknown platform as active: other"), std::string::npos);
    EXPECT_EQ(platforms.GetActivePlatform(), "openai");
    EXPECT_EQ(log.Count("Saving AI platform configuration"), 0u);

    platforms.SetActivePlatform("openai");
    // Two, because the activation before the settings were attached was logged as well; only the
    // later one was saved.
    EXPECT_EQ(log.Count("Active AI platform set to: openai"), 2u);
    EXPECT_EQ(log.Count("Saving AI platform configuration"), 1u);
}
