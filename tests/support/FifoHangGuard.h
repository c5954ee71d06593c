#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

// Runs work on a thread and tells whether it returned within the timeout without waiting on the
// FIFO. When it has not, the FIFO is opened from both ends and closed again, over and over, which
// frees a reader or writer blocked on it, so a test of code that hangs fails instead of hanging
// the suite. SIGPIPE is ignored meanwhile, so a freed writer gets an error rather than dying.
bool ReturnsWithoutWaitingOnFifo(const std::filesystem::path& fifo, const std::function<void()>& work,
                                 std::chrono::seconds timeout = std::chrono::seconds(20));
