#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/CrashNote.h"
#include "plugins/CurrentPluginContext.h"

TEST(CurrentPluginContext, ScopesNestAndRestoreAlsoWhenUnwinding)
{
    EXPECT_EQ(GetCurrentPluginId(), "");
    {
        PluginCallScope outer("a");
        EXPECT_EQ(GetCurrentPluginId(), "a");
        EXPECT_STREQ(GetThreadCrashNote(), "while running plugin 'a'") << "a crash here names the plugin";
        try
        {
            PluginCallScope inner("b");
            EXPECT_EQ(GetCurrentPluginId(), "b");
            throw std::runtime_error("plugin threw");
        }
        catch (const std::runtime_error&)
        {
        }
        EXPECT_EQ(GetCurrentPluginId(), "a");
        EXPECT_STREQ(GetThreadCrashNote(), "while running plugin 'a'");
    }
    EXPECT_EQ(GetCurrentPluginId(), "");
    EXPECT_STREQ(GetThreadCrashNote(), "");
}

TEST(CurrentPluginContext, EachThreadSeesItsOwnPlugin)
{
    PluginCallScope scope("ui-plugin");
    std::string seenOnOtherThread = "unset";
    std::thread other([&] {
        seenOnOtherThread = GetCurrentPluginId();
        PluginCallScope own("run-plugin");
        EXPECT_EQ(GetCurrentPluginId(), "run-plugin");
    });
    other.join();
    EXPECT_EQ(seenOnOtherThread, "");
    EXPECT_EQ(GetCurrentPluginId(), "ui-plugin");
}
