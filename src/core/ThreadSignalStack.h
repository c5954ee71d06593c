#pragma once

#include <cstddef>

// An alternate signal stack for the calling thread while the object lives. The crash handler runs
// on it (it is installed with SA_ONSTACK), so a stack overflow on a worker thread still leaves its
// line in the log instead of a silent death; every thread needs its own. A thread that already has
// one keeps it. Create and destroy it on the same thread, at the top of the thread's function.
class ThreadSignalStack
{
public:
    ThreadSignalStack();
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

    // Whether the calling thread has an alternate signal stack (this one or an earlier one).
    static bool ThreadHasOne();

    static constexpr size_t kSize = 64 * 1024;

private:
    void* m_Stack = nullptr;
};
