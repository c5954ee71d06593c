#pragma once

#include <filesystem>
#include <string>

#include "support/TempDir.h"

// A plugins directory in a temporary directory, filled with the test plugins this suite builds.
class PluginFolder
{
public:
    PluginFolder() { std::filesystem::create_directories(Plugins()); }

    std::filesystem::path Plugins() const { return m_Dir.Path() / "plugins"; }
    std::filesystem::path Cache() const { return m_Dir.Path() / "cache"; }
    std::filesystem::path Flows() const { return m_Dir.Path() / "flows"; }
    std::filesystem::path Directory(const std::string& name) const { return Plugins() / name; }

    // Copies the built test plugin `library` (e.g. "test_plugin_lifecycle") into
    // plugins/<directory>/<libraryName>.so and writes the manifest text beside it.
    void Install(const std::string& directory, const std::string& library, const std::string& manifest,
                 const std::string& libraryName = "") const
    {
        const std::filesystem::path target = Directory(directory);
        std::filesystem::create_directories(target);
        std::filesystem::copy_file(BuiltPlugin(library),
                                   target / ((libraryName.empty() ? directory : libraryName) + ".so"),
                                   std::filesystem::copy_options::overwrite_existing);
        m_Dir.WriteFile("plugins/" + directory + "/plugin.json", manifest);
    }

    // A manifest for a plugin of this id, API version 1, with extra JSON members appended.
    static std::string Manifest(const std::string& id, const std::string& extra = "")
    {
        return "{\"id\":\"" + id + "\",\"name\":\"" + id + " plugin\",\"version\":\"1.2\",\"api_version\":1" +
               (extra.empty() ? "" : "," + extra) + "}";
    }

    static std::filesystem::path BuiltPlugin(const std::string& library)
    {
        return std::filesystem::path(VESK_TEST_PLUGIN_DIR) / (library + ".so");
    }

    const TempDir& Dir() const { return m_Dir; }

private:
    TempDir m_Dir;
};
