#include "app/CrashHandler.h"

#include "core/CrashNote.h"
#include "core/ThreadSignalStack.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace
{
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kLogPathCapacity = 4096;

// Two slots so the path can be replaced without the handler ever reading a half-written one.
char g_LogPaths[2][kLogPathCapacity];
std::atomic<int> g_LogPathSlot{-1};
std::atomic<long> g_UtcOffsetSeconds{0};

// Everything below runs inside the signal handler: only fixed buffers and write(2).
struct LineBuffer
{
    char text[512];
    size_t length = 0;

    void Append(const char* s)
    {
        while (*s && length < sizeof(text) - 1)
            text[length++] = *s++;
    }
    void AppendDecimal(uint64_t value, int minDigits = 1)
    {
        char digits[24];
        int n = 0;
        do
        {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 24);
        while (n < minDigits && n < 24)
            digits[n++] = '0';
        while (n > 0 && length < sizeof(text) - 1)
            text[length++] = digits[--n];
    }
    void AppendHex(uintptr_t value)
    {
        char digits[2 * sizeof(uintptr_t)];
        int n = 0;
        do
        {
            digits[n++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value != 0);
        while (n > 0 && length < sizeof(text) - 1)
            text[length++] = digits[--n];
    }
};

const char* SignalName(int signalNumber)
{
    switch (signalNumber)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Local time from the epoch by arithmetic: localtime_r is not async-signal-safe, so the offset
// from UTC is taken when the handler is installed.
void AppendTimestamp(LineBuffer& line)
{
    int64_t seconds = static_cast<int64_t>(time(nullptr)) + g_UtcOffsetSeconds.load(std::memory_order_relaxed);
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    // Civil date from a day count (proleptic Gregorian calendar).
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    line.Append("[");
    line.AppendDecimal(static_cast<uint64_t>(year), 4);
    line.Append("-");
    line.AppendDecimal(static_cast<uint64_t>(month), 2);
    line.Append("-");
    line.AppendDecimal(static_cast<uint64_t>(day), 2);
    line.Append(" ");
    line.AppendDecimal(static_cast<uint64_t>(rest / 3600), 2);
    line.Append(":");
    line.AppendDecimal(static_cast<uint64_t>(rest / 60 % 60), 2);
    line.Append(":");
    line.AppendDecimal(static_cast<uint64_t>(rest % 60), 2);
    line.Append("]");
}

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        ssize_t n = write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}
} // namespace

void TopLevelExceptionFilter(int signalNumber, siginfo_t* info, void* /*context*/)
{
    int savedErrno = errno;
    LineBuffer line;
    AppendTimestamp(line);
    line.Append("[error] Unhandled signal in main (signal=");
    line.AppendDecimal(static_cast<uint64_t>(signalNumber));
    line.Append(" ");
    line.Append(SignalName(signalNumber));
    line.Append(", address=0x");
    line.AppendHex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    line.Append(")");
    // A crash inside a plugin cannot be contained; the line says whose code was running.
    const char* note = GetThreadCrashNote();
    if (note[0])
    {
        line.Append(" ");
        line.Append(note);
    }
    line.Append("\n");

    WriteAll(STDERR_FILENO, line.text, line.length);
    int slot = g_LogPathSlot.load(std::memory_order_acquire);
    if (slot >= 0)
    {
        int fd = open(g_LogPaths[slot], O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0)
        {
            WriteAll(fd, line.text, line.length);
            close(fd);
        }
    }

    // Die of the same signal with the default action: a fault re-raised here is delivered when the
    // handler returns (a hardware fault simply happens again), and the exit status stays honest.
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    errno = savedErrno;
    raise(signalNumber);
}

void SetCrashLogFile(const std::string& path)
{
    if (path.empty() || path.size() >= kLogPathCapacity)
    {
        g_LogPathSlot.store(-1, std::memory_order_release);
        return;
    }
    int next = g_LogPathSlot.load(std::memory_order_acquire) == 0 ? 1 : 0;
    std::memcpy(g_LogPaths[next], path.c_str(), path.size() + 1);
    g_LogPathSlot.store(next, std::memory_order_release);
}

void InstallTopLevelExceptionFilter()
{
    time_t now = time(nullptr);
    struct tm local
    {
    };
    if (localtime_r(&now, &local))
        g_UtcOffsetSeconds.store(local.tm_gmtoff, std::memory_order_relaxed);

    // The alternate stack lets the handler run after a stack overflow on the main thread; it lives
    // for the process, so it is never destroyed.
    static ThreadSignalStack* const mainThreadStack = new ThreadSignalStack();
    (void)mainThreadStack;

    struct sigaction action
    {
    };
    action.sa_sigaction = TopLevelExceptionFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kCrashSignals)
        sigaction(signalNumber, &action, nullptr);
}
