#include "core/ThreadSignalStack.h"

#include <csignal>
#include <cstdlib>

#include <signal.h>

ThreadSignalStack::ThreadSignalStack()
{
    if (ThreadHasOne())
        return;
    size_t size = kSize;
    if (static_cast<size_t>(SIGSTKSZ) > size)
        size = static_cast<size_t>(SIGSTKSZ);
    stack_t stack{};
    stack.ss_sp = std::malloc(size);
    stack.ss_size = size;
    if (stack.ss_sp && sigaltstack(&stack, nullptr) == 0)
        m_Stack = stack.ss_sp;
    else
        std::free(stack.ss_sp);
}

ThreadSignalStack::~ThreadSignalStack()
{
    if (!m_Stack)
        return;
    // Unregistered before it is freed, so no later signal of this thread lands in freed memory.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == m_Stack)
    {
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        if (sigaltstack(&disable, nullptr) != 0)
            return; // still in use: kept rather than freed under the thread
    }
    std::free(m_Stack);
}

bool ThreadSignalStack::ThreadHasOne()
{
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}
