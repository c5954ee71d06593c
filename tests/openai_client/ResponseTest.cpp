/*
 * Builds Response objects straight from a status, a reason and a body, without a network, and
 * checks the verdict that the constructor reaches. It parses the body and judges the status, so a
 * bad reply shows up as an exception from construction itself: OpenAIRateLimited for a 429 and
 * OpenAIException for the other failures. Further tests cover the text of these exceptions, how
 * the two types relate, how a response prints and what a move leaves behind in its source.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "openai_client/OpenAIException.h"
#include "openai_client/Response.h"

namespace
{
using aiclient::Response;
using namespace aiclient::exception;

// Raises and RateLimited are kept apart because the two exception types need separate handlers.
enum class Outcome
{
    Accepted,
    Raises,
    RateLimited,
};

// One row of the verdict table. For accepted replies the kind and the message are fillers that the
// test does not read.
struct CheckCase
{
    const char* name;
    int status;
    const char* reason;
    const char* body;
    Outcome outcome;
    ErrorKind kind;
    // Null where the exact wording is left open, as for a parse failure.
    const char* message;
    bool parsed; // json_body is an object
};

// Puts the status line together from its parts, so 404 with an empty reason gives "HTTP/1.1 404 "
// with a trailing space. The strings are copied into temporaries because the constructor takes
// them as rvalues. It throws whatever the constructor throws.
Response Make(int status, const std::string& reason, const std::string& body)
{
    return Response("http://127.0.0.1/v1/x", std::string(body), "HTTP/1.1 " + std::to_string(status) + " " + reason,
                    std::string(reason), status, 0.25);
}
} // namespace

TEST(ResponseTest, JudgesStatusAndBodyAsTheTableSays)
{
    // A body counts as JSON when its very first byte is "{", so a leading space or an array leaves
    // it as text. A cut object is a parse failure even with status 500. Otherwise the message is
    // the API's own words, then the reason phrase, then a fallback such as "Not Found" or "Rate
    // limited". A 302 is a failure too, and status 0 means that no reply came.
    const CheckCase cases[] = {
        {"object", 200, "OK", R"({"id":"x"})", Outcome::Accepted, E_APIERROR, "", true},
        {"leading space", 200, "OK", R"( {"id":"x"})", Outcome::Accepted, E_APIERROR, "", false},
        {"array", 200, "OK", "[1,2]", Outcome::Accepted, E_APIERROR, "", false},
        {"audio bytes", 200, "OK", "ID3\x04\x00", Outcome::Accepted, E_APIERROR, "", false},
        {"cut object", 200, "OK", "{", Outcome::Raises, E_FAILURETOPARSE, nullptr, false},
        {"cut object on error", 500, "Internal Server Error", "{\"error\":", Outcome::Raises, E_FAILURETOPARSE, nullptr,
         false},
        {"429 without reason", 429, "", "", Outcome::RateLimited, E_RATELIMIT, "Rate limited", false},
        {"429 with the API's message", 429, "Too Many Requests", R"({"error":{"message":"slow down"}})",
         Outcome::RateLimited, E_RATELIMIT, "slow down", true},
        {"429 with reason", 429, "Too Many Requests", "", Outcome::RateLimited, E_RATELIMIT, "Too Many Requests",
         false},
        {"no status", 0, "", "", Outcome::Raises, E_CONNECTIONERROR, "A connection error occurred", false},
        {"error object", 401, "Unauthorized", R"({"error":{"message":"M"}})", Outcome::Raises, E_APIERROR, "M", true},
        {"error object without message", 400, "Bad Request", R"({"error":{"code":"c"}})", Outcome::Raises, E_APIERROR,
         R"({"code":"c"})", true},
        {"html without reason", 404, "", "<html>gone</html>", Outcome::Raises, E_BADREQUEST, "Not Found", false},
        {"500 with text", 500, "Internal Server Error", "upstream failed", Outcome::Raises, E_BADREQUEST,
         "Internal Server Error", false},
        {"redirect", 302, "Found", "", Outcome::Raises, E_BADREQUEST, "Found", false},
        {"error string", 500, "Internal Server Error", R"({"error":"text"})", Outcome::Raises, E_APIERROR, "text",
         true},
    };
    for (const CheckCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        switch (c.outcome)
        {
        case Outcome::Accepted:
        {
            const Response response = Make(c.status, c.reason, c.body);
            EXPECT_EQ(response.status_code, c.status);
            EXPECT_EQ(response.content, c.body);
            EXPECT_EQ(response.json_body.is_object(), c.parsed);
            if (!c.parsed)
            {
                // Unparsed bodies leave a null value and not an empty object, so callers can tell
                // the two apart.
                EXPECT_TRUE(response.json_body.is_null());
            }
            break;
        }
        case Outcome::Raises:
            try
            {
                // The result is dropped on purpose; reaching the next line means that no exception
                // came.
                Make(c.status, c.reason, c.body);
                ADD_FAILURE() << "accepted";
            }
            catch (const OpenAIException& error)
            {
                EXPECT_EQ(error.kind, c.kind);
                if (c.message)
                {
                    EXPECT_EQ(error.message, c.message);
                }
                // The location tells the two stages apart: a parse failure comes from the
                // constructor, a bad status or an API error from CheckResponse.
                const std::string where = c.kind == E_FAILURETOPARSE
                                              ? "aiclient::Response::Response(std::string&&, std::string&&, ...)"
                                              : "aiclient::Response::CheckResponse()";
                EXPECT_EQ(error.location, where);
            }
            break;
        case Outcome::RateLimited:
            try
            {
                // An OpenAIException would not match the handler below and would leave the test
                // body, which fails the test.
                Make(c.status, c.reason, c.body);
                ADD_FAILURE() << "accepted";
            }
            catch (const OpenAIRateLimited& error)
            {
                EXPECT_EQ(error.kind, E_RATELIMIT);
                EXPECT_EQ(error.message, c.message);
            }
            break;
        }
    }
}

TEST(ResponseTest, WhatTextNamesLocationMessageAndKindAndSurvivesCopying)
{
    // what() joins the location, the message and the kind with its number, here
    // "E_CONNECTIONERROR:0x04".
    const OpenAIException error("A connection error occurred", E_CONNECTIONERROR,
                                "aiclient::Response::CheckResponse()");
    EXPECT_STREQ(error.what(),
                 "aiclient::Response::CheckResponse(): A connection error occurred (E_CONNECTIONERROR:0x04)");
    // Exceptions may be copied while they are thrown, so a copy has to give the same text.
    const OpenAIException copy(error);
    EXPECT_STREQ(copy.what(), error.what());

    const OpenAIRateLimited limited("Rate limited", E_RATELIMIT, "aiclient::Response::CheckResponse()");
    const OpenAIRateLimited limitedCopy(limited);
    EXPECT_STREQ(limitedCopy.what(), "aiclient::Response::CheckResponse(): Rate limited (E_RATELIMIT:0x03)");
}

TEST(ResponseTest, RateLimitIsNotCaughtAsAnOpenAIException)
{
    bool caughtAsClientError = false;
    bool caughtAsStandardError = false;
    try
    {
        // The inner handler would catch a rate limit if it derived from OpenAIException. It has to
        // fall through to the outer one, so code that handles just OpenAIException lets a 429
        // pass.
        try
        {
            Make(429, "", "");
        }
        catch (const OpenAIException&)
        {
            caughtAsClientError = true;
        }
    }
    catch (const std::exception&)
    {
        caughtAsStandardError = true;
    }
    EXPECT_FALSE(caughtAsClientError);
    EXPECT_TRUE(caughtAsStandardError);
}

TEST(ResponseTest, PrintsTheParsedBodyIndentedOrNull)
{
    struct Case
    {
        const char* body;
        const char* printed;
    };
    // The keys come out sorted with an indent of four spaces, and "é" is not escaped. An empty
    // object prints as null, just like a body that is not an object.
    const Case cases[] = {
        {R"({"b":1,"a":"é"})", "{\n    \"a\": \"é\",\n    \"b\": 1\n}"},
        {"{}", "null"},
        {"[1,2]", "null"},
        {"plain text", "null"},
    };
    for (const Case& c : cases)
    {
        std::ostringstream out;
        out << Make(200, "OK", c.body);
        EXPECT_EQ(out.str(), c.printed) << c.body;
    }
}

TEST(ResponseTest, MovingLeavesTheSourceWithoutItsJson)
{
    Response source = Make(200, "OK", R"({"id":"x"})");
    Response target(std::move(source));
    // Reading a moved-from object is the point here: its JSON has to be null, not a stale copy.
    EXPECT_TRUE(source.json_body.is_null());
    EXPECT_EQ(target.json_body.at("id"), "x");
    // Move assignment into a default-built Response has to keep the same promise as the move
    // constructor.
    Response assigned;
    assigned = std::move(target);
    EXPECT_TRUE(target.json_body.is_null());
    EXPECT_EQ(assigned.json_body.at("id"), "x");
}
