#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "openai_client/OpenAIException.h"
#include "support/FakeOpenAIServer.h"

// What a failed call raised, whichever of the client's two exception types it was.
struct RaisedError
{
    bool rateLimited = false;
    aiclient::exception::ErrorKind kind = aiclient::exception::E_CURLERROR;
    std::string message;
    aiclient::exception::ErrorDetails details;
};

template <class Call>
RaisedError CatchRaised(Call&& call)
{
    RaisedError raised;
    try
    {
        call();
        ADD_FAILURE() << "the call succeeded";
    }
    catch (const aiclient::exception::OpenAIException& error)
    {
        raised = {false, error.kind, error.message, error.Details()};
    }
    catch (const aiclient::exception::OpenAIRateLimited& error)
    {
        raised = {true, error.kind, error.message, error.Details()};
    }
    return raised;
}

// A failure the API answers with and what the client must raise for it.
struct ExpectedError
{
    const char* name;
    FakeOpenAIServer::Reply reply;
    bool rateLimited;
    aiclient::exception::ErrorKind kind;
    const char* message;
    int status;
    const char* type;
    const char* code;
    int64_t retryMs; // -1: no time to wait
};

// The answers every transport must report alike: the API's own error words, a rate limit with its
// Retry-After, and a page in place of JSON (its message the status's usual phrase).
inline std::vector<ExpectedError> ApiErrorCases()
{
    using namespace aiclient::exception;
    FakeOpenAIServer::Reply quota = FakeOpenAIServer::Json(
        R"({"error": {"message": "You exceeded your current quota", "type": "insufficient_quota", "code": "insufficient_quota"}})",
        429);
    FakeOpenAIServer::Reply limited = FakeOpenAIServer::Json(
        R"({"error": {"message": "Rate limit reached", "type": "requests", "code": "rate_limit_exceeded"}})", 429);
    limited.headers.emplace_back("Retry-After", "7");
    FakeOpenAIServer::Reply page = FakeOpenAIServer::Json("<html>not here</html>", 404);
    page.headers = {{"Content-Type", "text/html"}};
    return {
        {"exhausted quota", quota, false, E_APIERROR, "You exceeded your current quota", 429, "insufficient_quota",
         "insufficient_quota", -1},
        {"rate limit", limited, true, E_RATELIMIT, "Rate limit reached", 429, "requests", "rate_limit_exceeded", 7000},
        {"page that is not JSON", page, false, E_BADREQUEST, "Not Found", 404, "", "", -1},
    };
}

inline void ExpectRaised(const RaisedError& raised, const ExpectedError& expected)
{
    EXPECT_EQ(raised.rateLimited, expected.rateLimited);
    EXPECT_EQ(raised.kind, expected.kind);
    EXPECT_EQ(raised.message, expected.message);
    EXPECT_EQ(raised.details.status_code, expected.status);
    EXPECT_EQ(raised.details.type, expected.type);
    EXPECT_EQ(raised.details.code, expected.code);
    EXPECT_EQ(raised.details.retry_after ? raised.details.retry_after->count() : -1, expected.retryMs);
}
