#include "plugins/PluginLibrary.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <utility>

PluginLibrary::~PluginLibrary() { Close(); }

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept : m_Handle(std::exchange(other.m_Handle, nullptr)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept
{
    if (this != &other)
    {
        Close();
        m_Handle = std::exchange(other.m_Handle, nullptr);
    }
    return *this;
}

bool PluginLibrary::IsLoadableElf(const std::string& path, std::string& reason)
{
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file || !file.read(reinterpret_cast<char*>(&header), sizeof(header)))
    {
        reason = "not an ELF file (too short or unreadable)";
        return false;
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    {
        reason = "not an ELF file";
        return false;
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_X86_64)
    {
        reason = "built for another architecture (x86-64 needed)";
        return false;
    }
    if (header.e_type != ET_DYN)
    {
        reason = "not a shared object";
        return false;
    }
    return true;
}

bool PluginLibrary::Open(const std::string& path, std::string& error)
{
    Close();
    std::string reason;
    if (!IsLoadableElf(path, reason))
    {
        error = "Plugin library is not an x86-64 ELF shared object: " + path + " (" + reason + ")";
        return false;
    }
    m_Handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_Handle)
    {
        const char* text = ::dlerror();
        error = "dlopen failed for: " + path + " - " + (text ? text : "Unknown error");
        return false;
    }
    return true;
}

void* PluginLibrary::FindSymbol(const std::string& name) const
{
    return m_Handle ? ::dlsym(m_Handle, name.c_str()) : nullptr;
}

void PluginLibrary::Close()
{
    if (m_Handle)
        ::dlclose(std::exchange(m_Handle, nullptr));
}
