#pragma once

#include <string>

#include <gtest/gtest.h>

#include "openai_client/OpenAIException.h"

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
