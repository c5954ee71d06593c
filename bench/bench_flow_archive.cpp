// Exports a generated flow directory to a .vfs archive and imports it again, beside `zip -r -6`
// and `unzip` of the same tree, and prints the throughputs (MB of flow files per second, wall
// time, median of the runs). The goal: no slower than the command-line tools. Export and import
// are timed in this process, the tools as whole processes (their start included); writing the
// tree is left out. Prints one JSON line last, with the machine's load.
//
//   bench_flow_archive [megabytes] [files] [runs]     default: 64 MB in 640 files, 3 runs
//   bench_flow_archive 200 2000                       the full-size figure
#include "app/FlowArchive.h"
#include "core/Logger.h"
#include "engine/Flow.h"
#include "support/ProcessRunner.h"

#include "BenchSupport.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
// Log-like text: compresses about as much as a flow's data files usually do.
void WriteTree(const fs::path& root, uint64_t totalBytes, int files)
{
    static const char* const words[] = {"flow", "node",    "value", "error",  "result", "json", "status", "42",
                                        "true", "request", "cache", "output", "input",  "user", "3.14159"};
    // The fixed seed gives the same text on each start, so archive sizes can be compared between
    // builds.
    std::mt19937_64 random(1);
    // Whole division: 64,000,000 bytes in 640 files is 100,000 each. A remainder is dropped, so
    // 1,000,000 bytes in 3 files gives 333,333 each.
    const uint64_t perFile = totalBytes / static_cast<uint64_t>(files);
    for (int i = 0; i < files; ++i)
    {
        // 20 and 7 share no factor, so files spread over up to 140 directories. File 25 lands in
        // dir5/sub4.
        const fs::path path = root / ("dir" + std::to_string(i % 20)) / ("sub" + std::to_string(i % 7)) /
                              ("file" + std::to_string(i) + ".txt");
        fs::create_directories(path.parent_path());
        std::string text;
        // The loop may overshoot by almost one line. A line has at most 92 characters (6 digits, 8
        // words of up to 7 letters with their spaces, a space, 20 digits, a newline), so 128 spare
        // bytes avoid a reallocation.
        text.reserve(perFile + 128);
        while (text.size() < perFile)
        {
            text += std::to_string(random() % 1000000);
            for (int w = 0; w < 8; ++w)
            {
                text += ' ';
                text += words[random() % (sizeof(words) / sizeof(words[0]))];
            }
            text += ' ';
            // A full 64-bit number is nearly random digits and compresses poorly, which offsets
            // the few repeated words.
            text += std::to_string(random());
            text += '\n';
        }
        // Cuts the last line short so that the file has exactly perFile bytes.
        text.resize(perFile);
        std::ofstream(path, std::ios::binary) << text;
    }
    // Not part of totalBytes. The root exists by now only because the loop created directories
    // below it, which needs at least one file.
    std::ofstream(root / "flow.json") << R"({"name": "bench", "version": "1.0"})";
}

// Runs the work once and returns its wall time, whether or not it succeeded. A failure clears ok
// for good.
double Seconds(const std::function<bool()>& work, bool& ok)
{
    const auto start = Clock::now();
    // work() stands first on purpose: with ok in front, an earlier failure would skip the work and
    // time nothing.
    ok = work() && ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Walks PATH in order and returns the first executable match, passing over empty entries. An empty
// path means the tool was not found, and main then leaves out its timings.
fs::path FindTool(const std::string& name)
{
    std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0)
            return fs::path(dir) / name;
    return {};
}

std::string Number(double value, int decimals = 1)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}
} // namespace

int main(int argc, char** argv)
{
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
    const int files = argc > 2 ? std::atoi(argv[2]) : 640;
    // At least one run, so the medians have a sample and an export has been attempted before the
    // archive's size is read.
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    // Text that is not a number parses as 0 and ends up here as well.
    if (megabytes == 0 || files <= 0)
    {
        std::fprintf(stderr, "usage: %s [megabytes] [files] [runs]\n", argv[0]);
        return 2;
    }
    Logger::Instance().SetConsoleOutputForTesting(false);
    const fs::path base = fs::temp_directory_path() / ("vesk-bench-archive-" + std::to_string(::getpid()));
    fs::remove_all(base);
    const fs::path flowDir = base / "flows" / "bench";
    // Decimal megabytes, matching the division by 1e6 for the rates below.
    const uint64_t bytes = megabytes * 1000 * 1000;
    WriteTree(flowDir, bytes, files);

    const fs::path zip = FindTool("zip");
    const fs::path unzip = FindTool("unzip");
    Flow flow;
    flow.name = "bench";
    flow.directory = flowDir.string();
    const FlowArchive archiver;
    // Both archives lie outside flowDir, so neither becomes part of the tree being packed.
    const fs::path archive = base / "exports" / "bench.vfs";
    const fs::path zipArchive = base / "zip" / "bench.zip";
    fs::create_directories(zipArchive.parent_path());

    bool ok = true;
    const double loadBefore = bench::LoadAverage();
    std::vector<double> exportTimes, zipTimes, importTimes, unzipTimes;
    for (int run = 0; run < runs; ++run)
    {
        exportTimes.push_back(Seconds([&] { return archiver.ExportFlow(&flow, "", archive.string()); }, ok));
        if (!zip.empty())
        {
            // zip updates an archive that already exists, so the old one is removed, outside the
            // timing, to make each run a full build.
            fs::remove(zipArchive);
            zipTimes.push_back(Seconds(
                [&] {
                    // Started inside flowDir with ".", so the entries are stored relative to the
                    // flow directory.
                    return RunProcess({zip.string(), "-q", "-r", "-6", zipArchive.string(), "."}, flowDir,
                                      std::chrono::minutes(30))
                               .exitCode == 0;
                },
                ok));
        }
        // A new target for each run, so neither import nor unzip meets files from an earlier one.
        const fs::path importRoot = base / ("import" + std::to_string(run));
        importTimes.push_back(Seconds(
            [&] { return archiver.ImportFlow(archive.string(), (importRoot / "flows").string()).success; }, ok));
        if (!unzip.empty())
            unzipTimes.push_back(Seconds(
                [&] {
                    // Unpacks the exported .vfs, not zip's own archive, so import and unzip read
                    // the same bytes.
                    return RunProcess({unzip.string(), "-q", archive.string(), "-d", (importRoot / "unzip").string()},
                                      {}, std::chrono::minutes(30))
                               .exitCode == 0;
                },
                ok));
        // Removed untimed, which also keeps no more than one run's unpacked copies on disk.
        fs::remove_all(importRoot);
    }

    const double load = (loadBefore + bench::LoadAverage()) / 2;
    const double mb = static_cast<double>(bytes) / 1e6;
    const double exportRate = mb / bench::Median(exportTimes);
    const double importRate = mb / bench::Median(importTimes);
    // 0.0 marks a tool that was not found. The JSON line tests for empty times again, printing
    // null and avoiding a division by zero.
    const double zipRate = zipTimes.empty() ? 0.0 : mb / bench::Median(zipTimes);
    const double unzipRate = unzipTimes.empty() ? 0.0 : mb / bench::Median(unzipTimes);
    // Sizes are read before the tree is removed. This file_size overload throws if the export left
    // no archive.
    const uintmax_t archiveBytes = fs::file_size(archive);
    const uintmax_t zipBytes = fs::exists(zipArchive) ? fs::file_size(zipArchive) : 0;
    fs::remove_all(base);

    std::printf("Flow directory: %.0f MB in %d files, %d runs (median)\n", mb, files, runs);
    std::printf("  export  %8.1f MB/s   archive %ju bytes\n", exportRate, archiveBytes);
    std::printf("  zip -r -6 %6.1f MB/s   archive %ju bytes\n", zipRate, zipBytes);
    std::printf("  import  %8.1f MB/s\n", importRate);
    std::printf("  unzip   %8.1f MB/s\n", unzipRate);
    // The ratios are rate over rate, so above 1 means faster than the tool: 120 MB/s against 100
    // gives 1.20. The temporary strings from Number live until printf returns.
    std::printf("{\"bench\":\"flow_archive\",\"ok\":%s,\"megabytes\":%.0f,\"files\":%d,\"runs\":%d,"
                "\"export_mb_s\":%s,\"zip_mb_s\":%s,\"export_vs_zip\":%s,"
                "\"import_mb_s\":%s,\"unzip_mb_s\":%s,\"import_vs_unzip\":%s,"
                "\"archive_bytes\":%ju,\"zip_bytes\":%ju,\"load_average\":%.2f}\n",
                ok ? "true" : "false", mb, files, runs, Number(exportRate).c_str(),
                zipTimes.empty() ? "null" : Number(zipRate).c_str(),
                zipTimes.empty() ? "null" : Number(exportRate / zipRate, 2).c_str(), Number(importRate).c_str(),
                unzipTimes.empty() ? "null" : Number(unzipRate).c_str(),
                unzipTimes.empty() ? "null" : Number(importRate / unzipRate, 2).c_str(), archiveBytes, zipBytes, load);
    // 1 means that some timed step failed, 2 above that the arguments were unusable.
    return ok ? 0 : 1;
}
