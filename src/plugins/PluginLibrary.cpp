/*
 * Checks a library file's header, loads it and looks up symbols in it. Open calls IsLoadableElf
 * before dlopen, so an unsuitable file is refused by reading alone. A null m_Handle means nothing
 * is open, which FindSymbol, Defines and Close rely on; moving empties the source, so a handle is
 * closed only once.
 */
#include "plugins/PluginLibrary.h"

#include <dlfcn.h>
#include <elf.h>

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/UniqueFd.h"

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
    // Not blocking: a FIFO in the library's place must not hold up start-up.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status
    {
    };
    // The short circuit keeps fstat from running on a failed open, so errno still belongs to the
    // call that failed.
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0)
    {
        reason = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode))
    {
        reason = "not a regular file";
        return false;
    }
    Elf64_Ehdr header{};
    if (::pread(file.Get(), &header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header)))
    {
        reason = "not an ELF file (too short or unreadable)";
        return false;
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    {
        reason = "not an ELF file";
        return false;
    }
    // Class and byte order are tested first, since e_machine can only be read properly once both
    // are known to match.
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_X86_64)
    {
        reason = "built for another architecture (x86-64 needed)";
        return false;
    }
    // Position-independent executables are ET_DYN too; they pass here and are left to dlopen.
    if (header.e_type != ET_DYN)
    {
        reason = "not a shared object";
        return false;
    }
    return true;
}

bool PluginLibrary::Open(const std::string& path, std::string& error)
{
    // Closing first means that a failed Open leaves the object empty, not holding the previous
    // library.
    Close();
    std::string reason;
    if (!IsLoadableElf(path, reason))
    {
        error = "Plugin library is not an x86-64 ELF shared object: " + path + " (" + reason + ")";
        return false;
    }
    // RTLD_NOW makes an unresolved function fail here instead of at its first call.
    m_Handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_Handle)
    {
        // dlerror clears its message when read, so it is called once and the result kept.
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

bool PluginLibrary::Defines(const void* address) const
{
    if (!m_Handle || !address)
        return false;
    // dlsym also finds symbols of the libraries this one depends on (libc's "abort"); the object
    // that holds the address must be this library itself.
    Dl_info where{};
    struct link_map* self = nullptr;
    if (::dladdr(address, &where) == 0 || ::dlinfo(m_Handle, RTLD_DI_LINKMAP, &self) != 0 || !self)
        return false;
    return where.dli_fbase != nullptr && where.dli_fname && self->l_name &&
           std::strcmp(where.dli_fname, self->l_name) == 0;
}

void PluginLibrary::Close()
{
    if (m_Handle)
        ::dlclose(std::exchange(m_Handle, nullptr));
}
