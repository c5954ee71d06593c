#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "openai_client/OpenAIClient.h"
#include "support/FakeOpenAIServer.h"

// A client pointed at a fresh fake server, with a key and an organization of its own.
class ClientFixture : public ::testing::Test
{
protected:
    static constexpr const char* kKey = "sk-test-0123456789abcdef";
    static constexpr const char* kOrganization = "org-test";

    ClientFixture()
    {
        client.authorization.SetKey(kKey);
        client.authorization.SetOrganization(kOrganization);
    }

    void RouteOk(const std::string& method, const std::string& path)
    {
        server.Route(method, path, FakeOpenAIServer::Json(R"({"ok": true})"));
    }

    // The headers the client itself chose, in the order they went out.
    static std::vector<std::string> ClientHeaders(const FakeOpenAIServer::Request& request)
    {
        std::vector<std::string> lines;
        for (const auto& [name, value] : request.headers)
        {
            if (name == "Authorization" || name == "Content-Type" || name == "OpenAI-Organization")
                lines.push_back(name + ": " + value);
        }
        return lines;
    }

    FakeOpenAIServer server;
    aiclient::OpenAIClient client{server.Root()};
};
