/*
 * Wires the endpoint groups to one root and one shared credentials object.
 */
#include "openai_client/OpenAIClient.h"

namespace aiclient
{
// Each group is handed m_Credentials itself, the same object that authorization exposes to the
// caller.
OpenAIClient::OpenAIClient(const std::string& root)
    : m_Credentials(Authorization::GetInstance()),
      audio(root, m_Credentials),
      chat_completion(root, m_Credentials),
      completions(root, m_Credentials),
      files(root, m_Credentials),
      images(root, m_Credentials),
      models(root, m_Credentials),
      authorization(m_Credentials)
{
}

OpenAIClient::~OpenAIClient() = default;
} // namespace aiclient
