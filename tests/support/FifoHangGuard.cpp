/*
 * Runs the work on its own thread under a deadline, then keeps opening both ends of the FIFO until
 * that thread finishes, so the verdict is settled before the freeing begins.
 */
#include "support/FifoHangGuard.h"

#include <csignal>
#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

bool ReturnsWithoutWaitingOnFifo(const std::filesystem::path& fifo, const std::function<void()>& work,
                                 std::chrono::seconds timeout)
{
    struct sigaction ignore
    {
    };
    struct sigaction previous
    {
    };
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    std::future<void> done = std::async(std::launch::async, work);
    const bool returned = done.wait_for(timeout) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    {
        // O_NONBLOCK lets the read end open with no writer present; while that reader is held, the
        // non-blocking open for writing can succeed instead of failing with ENXIO.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        if (reader >= 0)
            ::close(reader);
    }
    done.get();
    ::sigaction(SIGPIPE, &previous, nullptr);
    return returned;
}
