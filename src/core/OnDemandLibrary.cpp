/*
 * Opens a shared library at construction and looks its symbols up on request, recording the first
 * failure as text.
 */
#include "core/OnDemandLibrary.h"

#include <dlfcn.h>

OnDemandLibrary::OnDemandLibrary(const char* file, const char* name) : m_Name(name)
{
    // RTLD_NOW makes unresolved functions fail here, not at their first call.
    m_Handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!m_Handle)
    {
        const char* reason = ::dlerror();
        m_Error = "cannot load " + m_Name + ": " + (reason ? reason : "unknown error");
    }
}

void* OnDemandLibrary::Find(const char* symbol)
{
    if (!m_Handle)
        return nullptr;
    void* found = ::dlsym(m_Handle, symbol);
    if (!found && m_Error.empty())
        m_Error = m_Name + " lacks " + symbol;
    return found;
}
