#include "core/Status.h"

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "support/ProcessRunner.h"
#include "support/TempDir.h"

// A status is read on purpose (`if (status)`, IsOk) and made only through Ok or Failure.
static_assert(!std::is_convertible_v<Status, bool>);
static_assert(!std::is_default_constructible_v<Status>);

TEST(StatusTest, OkHasNoErrorAndAFailureKeepsItsMessageVerbatim)
{
    const Status ok = Status::Ok();
    EXPECT_TRUE(ok.IsOk());
    EXPECT_TRUE(static_cast<bool>(ok));
    EXPECT_EQ(ok.Error(), "");

    const std::string message = "Failed to open script file: /tmp/a b.lua\n  at line 2";
    const Status failed = Status::Failure(message);
    EXPECT_FALSE(failed.IsOk());
    EXPECT_FALSE(static_cast<bool>(failed));
    EXPECT_EQ(failed.Error(), message);

    // A service with nothing to say is still a failure, never mistaken for success.
    EXPECT_FALSE(Status::Failure("").IsOk());
}

// The status types of the service edges are [[nodiscard]]: a call that drops one does not compile,
// so no caller loses a failure by forgetting to look at it.
TEST(StatusTest, DroppingAStatusOrARunOutcomeDoesNotCompile)
{
    struct Case
    {
        const char* header;
        const char* type;
    };
    const Case cases[] = {{"core/Status.h", "Status"}, {"engine/RunOutcome.h", "RunOutcome"}};
    TempDir dir;
    for (const Case& c : cases)
    {
        const std::string call = std::string(c.type) + " Produce();\nvoid Drop() { Produce(); }\n";
        const std::string source = std::string("#include \"") + c.header + "\"\n" + call;
        const auto file = dir.WriteFile(std::string(c.type) + ".cpp", source);
        const ProcessResult result = RunProcess({VESK_CXX_COMPILER, "-std=c++20", "-fsyntax-only", "-Werror",
                                                 "-I" + std::string(VESK_SOURCE_DIR) + "/src", file.string()});
        EXPECT_NE(result.exitCode, 0) << c.type << " can be dropped silently";
        EXPECT_NE(result.err.find("nodiscard"), std::string::npos) << c.type << ": " << result.err;

        // The same call that keeps the value compiles: the failure above is the dropped value.
        const std::string kept = std::string("#include \"") + c.header + "\"\n" + c.type + " Produce();\n" +
                                 "bool Keep() { return static_cast<bool>(Produce()); }\n";
        const auto keptFile = dir.WriteFile(std::string(c.type) + "Kept.cpp", kept);
        const ProcessResult compiled = RunProcess({VESK_CXX_COMPILER, "-std=c++20", "-fsyntax-only", "-Werror",
                                                   "-I" + std::string(VESK_SOURCE_DIR) + "/src", keptFile.string()});
        EXPECT_EQ(compiled.exitCode, 0) << c.type << ": " << compiled.err;
    }
}
