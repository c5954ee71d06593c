// Parses and compares 1,000,000 versions and checks 1,000,000 version/range pairs, and prints the
// cost of each operation in nanoseconds. Goals on the reference machine: parse under 200 ns,
// compare under 50 ns.
#include "nodes/semver/SemverRange.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace
{
// Generates version texts from a fixed seed, then times four loops over them: parsing, comparing,
// checking against ranges prepared beforehand, and parsing the range before each check. An untimed
// second parse fills the records that the last three loops read, so it has to run before them.
// Each loop adds its results to a total that is printed, so the measured work has a visible use.
constexpr size_t kOperations = 1'000'000;

std::vector<std::string> MakeVersions(size_t count)
{
    static const char* labels[] = {"", "-alpha", "-alpha.1", "-beta.11", "-rc.1", "-0.3.7", "", ""};
    static const char* builds[] = {"", "", "", "+build.7", "", "+sha.5114f85", "", ""};
    // The fixed seed gives the same build the same texts on each run, so its timings can be
    // compared.
    std::mt19937 random(42);
    std::vector<std::string> versions;
    versions.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        versions.push_back(std::to_string(random() % 20) + "." + std::to_string(random() % 50) + "." +
                           std::to_string(random() % 100) + labels[random() % 8] + builds[random() % 8]);
    }
    return versions;
}

double NanosecondsPer(Clock::duration elapsed, size_t operations)
{
    // Converting to a double count keeps fractions: 150 ms over 1,000,000 operations gives 150.0
    // ns.
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(operations);
}
}

int main()
{
    const std::vector<std::string> texts = MakeVersions(kOperations);
    std::vector<SemanticVersion> versions(kOperations);

    // Each parse into a fresh record, as a node does.
    size_t valid = 0;
    Clock::time_point start = Clock::now();
    for (size_t i = 0; i < kOperations; ++i)
    {
        SemanticVersion version;
        valid += ParseSemanticVersion(texts[i], version).Ok() ? 1 : 0;
    }
    const double parseNs = NanosecondsPer(Clock::now() - start, kOperations);

    // Results are ignored here because the loop above already counted the valid texts.
    for (size_t i = 0; i < kOperations; ++i)
        ParseSemanticVersion(texts[i], versions[i]);

    long long orderSum = 0;
    start = Clock::now();
    // 7919 shares no factor with 1,000,000, so each record is the right-hand side exactly once, in
    // scattered order: i = 1 pairs with 7920, i = 127 with 5714.
    for (size_t i = 0; i < kOperations; ++i)
        orderSum += CompareVersions(versions[i], versions[(i * 7919 + 1) % kOperations]);
    const double compareNs = NanosecondsPer(Clock::now() - start, kOperations);

    static const char* rangeTexts[] = {">=1.0.0 <2.0.0", "<1.0.0 || >=2.0.0", ">=3.5.0-alpha <4.0.0", "=10.20.30",
                                       ">0.0.0 <=19.49.99 || 0.0.1-rc.1"};
    // The 5 must match the number of range texts, as must the modulus in the last loop.
    std::vector<SemverRange> ranges(5);
    for (size_t i = 0; i < ranges.size(); ++i)
        SemverRange::Parse(rangeTexts[i], ranges[i]);
    size_t matches = 0;
    start = Clock::now();
    for (size_t i = 0; i < kOperations; ++i)
        matches += ranges[i % ranges.size()].IsSatisfiedBy(versions[i]) ? 1 : 0;
    const double checkNs = NanosecondsPer(Clock::now() - start, kOperations);

    // Parsing the range text each time, as the node does for every run.
    size_t parsedMatches = 0;
    start = Clock::now();
    for (size_t i = 0; i < kOperations; ++i)
    {
        SemverRange range;
        // Pairs versions with ranges as the previous loop does, so the printed sum counts each
        // match twice when all ranges parse.
        if (SemverRange::Parse(rangeTexts[i % 5], range).Ok())
            parsedMatches += range.IsSatisfiedBy(versions[i]) ? 1 : 0;
    }
    const double parseAndCheckNs = NanosecondsPer(Clock::now() - start, kOperations);

    std::printf("{\"operations\":%zu,\"valid\":%zu,\"orderSum\":%lld,\"matches\":%zu,\"parseNs\":%.1f,"
                "\"compareNs\":%.1f,\"rangeCheckNs\":%.1f,\"rangeParseAndCheckNs\":%.1f,\"parseGoalMet\":%s,"
                "\"compareGoalMet\":%s}\n",
                kOperations, valid, orderSum, matches + parsedMatches, parseNs, compareNs, checkNs, parseAndCheckNs,
                parseNs < 200.0 ? "true" : "false", compareNs < 50.0 ? "true" : "false");
    // Missing a time goal is only reported; a text that fails to parse makes the exit code 1.
    return valid == kOperations ? 0 : 1;
}
