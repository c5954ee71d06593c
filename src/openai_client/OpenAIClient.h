#pragma once

#include <string>

#include "openai_client/Audio.h"
#include "openai_client/Authorization.h"
#include "openai_client/ChatCompletion.h"
#include "openai_client/Completions.h"
#include "openai_client/Conversation.h"
#include "openai_client/Export.h"
#include "openai_client/Files.h"
#include "openai_client/Functions.h"
#include "openai_client/Images.h"
#include "openai_client/Models.h"
#include "openai_client/OpenAIException.h"
#include "openai_client/Response.h"

namespace aiclient
{
// The OpenAI API's root, the one the program's callers use.
inline constexpr const char* kDefaultApiRoot = "https://api.openai.com/v1";

// The client: one endpoint group per API area, all under one API root, and the credentials its
// requests send. Set the key and organization through `authorization`, the client's own copy of
// the process-wide default taken when the client is made: what is set there goes only with this
// client's requests.
class AICLIENT_API OpenAIClient
{
private:
    // First, so it exists before the endpoints that refer to it.
    Authorization m_Credentials;

public:
    explicit OpenAIClient(const std::string& root = kDefaultApiRoot);
    OpenAIClient(const OpenAIClient&) = delete;
    OpenAIClient& operator=(const OpenAIClient&) = delete;
    ~OpenAIClient();

    Audio audio;
    ChatCompletion chat_completion;
    Completions completions;
    Files files;
    Images images;
    Models models;
    Authorization& authorization;
};
} // namespace aiclient
