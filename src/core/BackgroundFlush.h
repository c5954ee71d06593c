#pragma once

#include <condition_variable>
#include <mutex>

// One file's flush (fsync) made on a helper thread while the caller goes on, so that a caller
// who saves two files has the disk flush them side by side: one after the other, each flush waits
// for the one before it, and on a busy machine the second waits for its thread besides. The
// helpers are few and shared by the process; they are started on the second flush, as a process
// that flushes once (a headless run) gains nothing from a thread.
class BackgroundFlush
{
public:
    BackgroundFlush() = default;
    // Waits for a flush still under way: the descriptor must outlive it.
    ~BackgroundFlush();
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    // Starts flushing fd, which stays open until Wait returns. Flushes at once where no helper can
    // take it. Once per object.
    void Start(int fd);
    // Waits for the flush: 0 when it succeeded, else the errno of its failure.
    int Wait();

private:
    friend class FlushHelpers;
    void Run();

    int m_Fd = -1;
    bool m_Started = false;
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_Finished = false;
    int m_Result = 0;
};
