#pragma once

#include <csignal>
#include <string>

// Installs TopLevelExceptionFilter for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an alternate
// stack, so a crash (even a stack overflow) leaves one line on the error stream and in the
// application log before the process dies of the signal as it would have without the handler.
void InstallTopLevelExceptionFilter();

// Tells the handler which application log file to append its line to; empty for none. Call it
// again whenever the logger opens a new file.
void SetCrashLogFile(const std::string& path);

void TopLevelExceptionFilter(int signalNumber, siginfo_t* info, void* context);
