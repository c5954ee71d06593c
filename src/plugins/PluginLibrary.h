#pragma once

#include <string>

// One plugin library opened with dlopen(RTLD_NOW | RTLD_LOCAL), closed on destruction. Before
// anything of the file is mapped its ELF header is checked, so a library built for another
// machine or a file that is no shared object is refused without running any of its code.
class PluginLibrary
{
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;

    // Opens the library; false with the reason in `error` (which names the file).
    bool Open(const std::string& path, std::string& error);
    void* FindSymbol(const std::string& name) const;
    // Whether the address lies in this library itself, not in one it depends on.
    bool Defines(const void* address) const;
    void Close();
    bool IsOpen() const { return m_Handle != nullptr; }

    // Whether the file is an x86-64 ELF shared object; otherwise why not.
    static bool IsLoadableElf(const std::string& path, std::string& reason);

private:
    void* m_Handle = nullptr;
};
