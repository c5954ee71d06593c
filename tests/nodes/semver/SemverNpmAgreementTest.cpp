/*
 * Generates random versions, damaged texts and ranges, lets npm's semver judge them in one Node.js
 * run, and compares its answers with those of this system. The cases travel as a JSON file and the
 * answers come back as JSON on standard output, in arrays with the same order as the input, so
 * results are matched by index alone. Versions are referred to by their index in one list, which
 * may grow while cases are made but must not be reordered.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "nodes/semver/SemverRange.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

// Cross-checks validity, precedence and plain-comparator ranges against npm's semver package on
// generated cases. The set-up script installs Node.js and the package from Debian
// (/usr/share/nodejs); without them the test is skipped with a message.
//
// The cases stay where both grammars agree to accept: npm also takes a leading "v" or "=" and
// white space around a version, and ranges of its own ("^", "~", x-ranges, hyphen ranges) that
// this system refuses, so none of those are generated.

namespace
{
const char* kNodeModulePath = "/usr/share/nodejs:/usr/lib/nodejs";

// The case file is argv[2], after the node program and the script path. Texts are sent whole,
// while pairs and checks hold indexes into the versions. Only the result may go to standard
// output, because the test parses all of it as JSON.
const char* kScript = R"JS(
const semver = require('semver');
const input = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const out = {
  valid: input.texts.map(t => semver.valid(t) !== null),
  compare: input.pairs.map(([a, b]) => semver.compare(input.versions[a], input.versions[b])),
  satisfies: input.checks.map(([v, r]) => semver.satisfies(input.versions[v], r)),
};
process.stdout.write(JSON.stringify(out));
)JS";

// Goes through env, which sets NODE_PATH for the child alone and finds node on the PATH.
ProcessResult RunNode(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"/usr/bin/env", std::string("NODE_PATH=") + kNodeModulePath, "node"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProcess(argv);
}

// All choices draw on one random engine, so an added, removed or moved call changes every case
// generated after it.
class CaseGenerator
{
public:
    explicit CaseGenerator(uint32_t seed) : m_Random(seed) {}

    std::string Pick(const std::vector<std::string>& pool) { return pool[Below(pool.size())]; }
    // Gives 0 to n - 1. Since n is unsigned, n must be at least 1: for 0 the upper bound would
    // wrap round to the largest value. Pick therefore needs a pool that is not empty.
    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_Random); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_Random); }

    // The number pools are small, so that equal numbers are common and the comparison often has to
    // go on to the prerelease. With withLargest false no number exceeds 11.
    std::string Version(bool withBuild, bool withLargest = true)
    {
        static const std::vector<std::string> small = {"0", "1", "2", "3", "9", "10", "11"};
        static const std::vector<std::string> all = {"0", "1", "2", "3", "9", "10", "11", "2147483647"};
        const std::vector<std::string>& numbers = withLargest ? all : small;
        static const std::vector<std::string> identifiers = {"alpha", "beta", "rc", "0", "1",    "2",     "11",
                                                             "x-y",   "-",    "0a", "A", "Beta", "123456"};
        std::string text = Pick(numbers) + "." + Pick(numbers) + "." + Pick(numbers);
        if (Chance(0.45))
        {
            const size_t count = 1 + Below(3);
            for (size_t i = 0; i < count; ++i)
                text += (i == 0 ? "-" : ".") + Pick(identifiers);
        }
        if (withBuild && Chance(0.2))
            text += "+" + Pick({"build.1", "001", "sha-abc", "0.0"});
        return text;
    }

    // A valid version with one character dropped, doubled or inserted: mostly invalid texts of the
    // kinds people type. Texts that npm reads more leniently (a leading "v" or "=", white space
    // around the version, numbers above 2147483647) are not made.
    std::string Mutated()
    {
        static const std::string inserts = "0123456789.-+aZ";
        std::string text = Version(true, false);
        // The position may be one past the end. Dropping or doubling then leaves the text as it
        // was, and inserting appends to it.
        const size_t at = Below(text.size() + 1);
        switch (Below(3))
        {
        case 0:
            if (at < text.size())
                text.erase(at, 1);
            break;
        case 1:
            if (at < text.size())
                text.insert(at, 1, text[at]);
            break;
        default:
            text.insert(at, 1, inserts[Below(inserts.size())]);
            break;
        }
        return text;
    }

private:
    std::mt19937 m_Random;
};
}

TEST(SemverNpmAgreementTest, ValidityPrecedenceAndRangesAgreeWithNpmSemver)
{
    const ProcessResult probe = RunNode({"-e", "require('semver')"});
    if (probe.exitCode != 0)
        GTEST_SKIP() << "Node.js with the semver package is not installed (scripts/setup-deps.sh installs both): "
                     << probe.err;

    CaseGenerator generate(20261217);
    nlohmann::json input;
    std::vector<std::string> versions;
    for (int i = 0; i < 400; ++i)
        versions.push_back(generate.Version(true));
    // Copied before the checks below add more versions, so the texts are 400 generated versions
    // followed by 400 mutated ones.
    std::vector<std::string> texts = versions;
    for (int i = 0; i < 400; ++i)
        texts.push_back(generate.Mutated());

    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = 0; i < versions.size(); ++i)
    {
        // Each version meets a random partner and then itself, which must compare as equal.
        pairs.emplace_back(i, generate.Below(versions.size()));
        pairs.emplace_back(i, i);
    }

    static const std::vector<std::string> operators = {"", "=", "<", "<=", ">", ">="};
    std::vector<std::pair<size_t, std::string>> checks;
    for (int i = 0; i < 600; ++i)
    {
        std::string range;
        const size_t sets = 1 + generate.Below(3);
        for (size_t s = 0; s < sets; ++s)
        {
            if (s > 0)
                range += generate.Chance(0.5) ? " || " : "||";
            const size_t comparators = 1 + generate.Below(2);
            for (size_t c = 0; c < comparators; ++c)
                range += (c > 0 ? " " : "") + generate.Pick(operators) + generate.Version(false);
        }
        // Half of the versions share a comparator's numbers, so the prerelease rule gets exercised.
        size_t version = generate.Below(versions.size());
        // Random numbers seldom coincide, so this takes those of the first comparator and adds a
        // prerelease in 7 cases out of 10. The new version goes at the end of the list, which
        // keeps the indexes already stored valid.
        if (generate.Chance(0.5))
        {
            SemverRange parsed;
            EXPECT_TRUE(SemverRange::Parse(range, parsed).Ok()) << range;
            const SemanticVersion& core = parsed.Sets().front().front().version;
            versions.push_back(std::to_string(core.major) + "." + std::to_string(core.minor) + "." +
                               std::to_string(core.patch) +
                               (generate.Chance(0.7) ? "-" + generate.Pick({"alpha", "rc.1", "0", "zeta"}) : ""));
            version = versions.size() - 1;
        }
        checks.emplace_back(version, range);
    }

    // The list is copied into the JSON here, so it must be complete by now.
    input["versions"] = versions;
    input["texts"] = texts;
    input["pairs"] = pairs;
    input["checks"] = checks;
    TempDir dir;
    const std::filesystem::path script = dir.WriteFile("agree.js", kScript);
    const std::filesystem::path cases = dir.WriteFile("cases.json", input.dump());
    const ProcessResult run = RunNode({script.string(), cases.string()});
    // Stops the test here, since the output of a failed run could not be parsed as JSON.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json npm = nlohmann::json::parse(run.out);

    size_t validCount = 0;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        EXPECT_EQ(IsValidSemver(texts[i]), npm["valid"][i].get<bool>()) << "validity of '" << texts[i] << "'";
        validCount += IsValidSemver(texts[i]) ? 1 : 0;
    }
    // The mutations must leave both kinds of text in the table.
    EXPECT_GT(validCount, versions.size() / 2);
    EXPECT_LT(validCount, texts.size());

    std::vector<SemanticVersion> parsed(versions.size());
    for (size_t i = 0; i < versions.size(); ++i)
        ASSERT_TRUE(ParseSemanticVersion(versions[i], parsed[i]).Ok()) << versions[i];
    for (size_t i = 0; i < pairs.size(); ++i)
    {
        // Only the sign of the order counts, so it is reduced to -1, 0 or 1 before it is compared
        // with npm's answer.
        const int order = CompareVersions(parsed[pairs[i].first], parsed[pairs[i].second]);
        EXPECT_EQ((order > 0) - (order < 0), npm["compare"][i].get<int>())
            << versions[pairs[i].first] << " vs " << versions[pairs[i].second];
    }

    size_t satisfiedCount = 0;
    for (size_t i = 0; i < checks.size(); ++i)
    {
        SemverRange range;
        ASSERT_TRUE(SemverRange::Parse(checks[i].second, range).Ok()) << checks[i].second;
        const bool ours = range.IsSatisfiedBy(parsed[checks[i].first]);
        EXPECT_EQ(ours, npm["satisfies"][i].get<bool>()) << versions[checks[i].first] << " in " << checks[i].second;
        satisfiedCount += ours ? 1 : 0;
    }
    // Of the 600 checks more than 60 and fewer than 540 must match, so that agreement is tested on
    // both answers and not on a table that nearly always says the same.
    EXPECT_GT(satisfiedCount, checks.size() / 10);
    EXPECT_LT(satisfiedCount, checks.size() * 9 / 10);
}
