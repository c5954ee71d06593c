#include "app/HeadlessResult.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
TEST(HeadlessResult, JsonOfASuccessHasFourKeysInByteOrder)
{
    HeadlessResult r{true, 0, "Hello", "hello-world", "", ""};
    EXPECT_EQ(FormatJsonResult(r), "{\n"
                                   "  \"flowId\": \"hello-world\",\n"
                                   "  \"flowName\": \"Hello\",\n"
                                   "  \"statusCode\": 0,\n"
                                   "  \"success\": true\n"
                                   "}\n");
}

TEST(HeadlessResult, JsonOfAFailureCarriesErrorAndReasonWhenGiven)
{
    HeadlessResult withReason{false, 3, "Zürich", "z", "", "Disk full"};
    EXPECT_EQ(FormatJsonResult(withReason), "{\n"
                                            "  \"error\": \"\",\n"
                                            "  \"failureReason\": \"Disk full\",\n"
                                            "  \"flowId\": \"z\",\n"
                                            "  \"flowName\": \"Zürich\",\n"
                                            "  \"statusCode\": 3,\n"
                                            "  \"success\": false\n"
                                            "}\n");
    // "error" stays even when empty; "failureReason" only when there is one. Bad UTF-8 is replaced.
    HeadlessResult noReason{false, 500, "f", "f", "bad \xff byte", ""};
    EXPECT_EQ(FormatJsonResult(noReason), "{\n"
                                          "  \"error\": \"bad \xEF\xBF\xBD byte\",\n"
                                          "  \"flowId\": \"f\",\n"
                                          "  \"flowName\": \"f\",\n"
                                          "  \"statusCode\": 500,\n"
                                          "  \"success\": false\n"
                                          "}\n");
}

TEST(HeadlessResult, ExitCodeIsZeroOnSuccessElseAStatusThatFitsOrOne)
{
    struct Case
    {
        bool success;
        int status;
        int exitCode;
    };
    const Case cases[] = {{true, 0, 0},    {true, 404, 0},  {false, 3, 3},  {false, 255, 255},
                          {false, 256, 1}, {false, 500, 1}, {false, -1, 1}, {false, 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.status));
        HeadlessResult r;
        r.success = c.success;
        r.statusCode = c.status;
        EXPECT_EQ(HeadlessExitCode(r), c.exitCode);
    }
}

std::string ReadBack(std::FILE* f)
{
    std::rewind(f);
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        text.append(buffer, n);
    return text;
}

TEST(HeadlessResult, TextGoesToStdoutOnSuccessAndToTheErrorStreamOnFailure)
{
    struct Case
    {
        HeadlessResult result;
        std::string format;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{true, 0, "Hello", "h", "", ""}, "text", "Flow 'Hello' executed successfully (status code: 0)\n", ""},
        {{false, 3, "F", "f", "Node failed", "Disk full"},
         "text",
         "",
         "Flow 'F' execution failed (status code: 3)\nError: Node failed\nFailure reason: Disk full\n"},
        {{false, 1, "F", "f", "", ""}, "text", "", "Flow 'F' execution failed (status code: 1)\n"},
        {{false, 3, "F", "f", "x", "y"}, "none", "", ""},
    };
    for (const Case& c : cases)
    {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        PrintHeadlessResult(c.result, c.format, out, err);
        EXPECT_EQ(ReadBack(out), c.out);
        EXPECT_EQ(ReadBack(err), c.err);
        std::fclose(out);
        std::fclose(err);
    }
}
} // namespace
