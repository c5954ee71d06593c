#pragma once

// What several benchmarks share: the machine's load beside every figure, whole child processes
// timed in wall and processor time, and the medians of paired rounds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench
{
// Writes a file as every save of the program does: a temporary file beside it, written, flushed
// to disk, then renamed over the target.
inline bool WriteAtomically(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool written = done == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    return written && std::rename(temporary.c_str(), path.c_str()) == 0;
}

// A private copy of the program (hard-linked, or copied across file systems) in `directory`, with a
// vesk.ini of its own beside it: the program reads its settings beside itself, and the user's
// vesk.ini beside the built program is theirs. Returns the copy's path, empty on failure.
inline std::string PrivateProgram(const std::string& program, const std::string& directory)
{
    const std::string copy = directory + "/vesk";
    if (::link(program.c_str(), copy.c_str()) != 0)
    {
        const std::string command = "cp '" + program + "' '" + copy + "'";
        if (std::system(command.c_str()) != 0)
            return std::string();
    }
    if (!WriteAtomically(directory + "/vesk.ini", "[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n"))
        return std::string();
    return copy;
}

// The one-minute load average, to be printed beside the figures of a shared machine.
inline double LoadAverage()
{
    double load = -1.0;
    if (FILE* file = std::fopen("/proc/loadavg", "r"))
    {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1.0;
        std::fclose(file);
    }
    return load;
}

struct ProcessTimes
{
    bool ok = false;
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0; // user and system time of the child and whatever it waited for
    long majorFaults = 0;
    long minorFaults = 0;
    long peakRssKiB = 0;
};

// Runs a program to its end with its output thrown away; ok only for exit status 0.
inline ProcessTimes RunProcess(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ProcessTimes times;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
        return times;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return times;
    times.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    times.majorFaults = usage.ru_majflt;
    times.minorFaults = usage.ru_minflt;
    times.peakRssKiB = usage.ru_maxrss;
    times.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return times;
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A figure of two sides timed in pairs, round after round: each side's median and the median of the
// rounds' own ratios. Each side's best run would set its luckiest moment against the peer's, which a
// shared machine hands out unevenly.
struct Paired
{
    std::vector<double> subject;
    std::vector<double> peer;

    void Add(double subjectValue, double peerValue)
    {
        subject.push_back(subjectValue);
        peer.push_back(peerValue);
    }
    double Subject() const { return Median(subject); }
    double Peer() const { return Median(peer); }
    double Ratio() const
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < subject.size() && i < peer.size(); ++i)
            ratios.push_back(peer[i] > 0 ? subject[i] / peer[i] : 0.0);
        return Median(ratios);
    }
};

// Processor time of the calling thread: other work on a busy machine shifts it less than wall time.
inline double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seconds of wall time since the given moment.
inline double SecondsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Kilobytes of a field of /proc/self/status ("VmRSS", "VmHWM"); 0 when it is not there.
inline long StatusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return 0;
}
} // namespace bench
