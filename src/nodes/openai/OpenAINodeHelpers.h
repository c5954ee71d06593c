#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/NodeValues.h" // CompactJson, for the replies
#include "openai_client/Conversation.h"
#include "openai_client/OpenAIClient.h"

class ConfigManager;
class EnvironmentManager;
class SessionState;

// Session keys through which the settings nodes hand their values to the request nodes.
inline constexpr const char* kOpenAIApiKeyKey = "openai_api_key";
inline constexpr const char* kOpenAIAzureApiKeyKey = "openai_azure_api_key";
inline constexpr const char* kOpenAIOrganizationKey = "openai_organization_id";
inline constexpr const char* kOpenAIProxyConfigKey = "openai_proxy_config";
inline constexpr const char* kOpenAITimeoutKey = "openai_timeout_ms";
inline constexpr const char* kOpenAIConversationPrefix = "openai_conversation_";

// Byte caps of files and data by kind ("apikey", "audio", "image", "download", ...).
uint64_t GetMaxSizeForKind(const std::string& kind);
// The cap every request node puts on the compact text of a reply.
inline constexpr uint64_t kMaxResponseText = 10485760;

// "conv_" + the UTC time as %Y%m%d_%H%M%S + "_" + four random digits.
std::string GenerateConversationId();
// A new id under which nothing is stored yet, so that a new conversation never replaces one;
// empty when none was found after many draws (the error says so).
std::string GenerateFreeConversationId(const SessionState& state, std::string& error);

// A conversation lives in the session state as its export text under kOpenAIConversationPrefix +
// id, which saved states and other nodes read. Its parsed form is kept beside the text
// (SessionState::KeepDerived, dropped whenever the text is replaced), so that a node working on
// the same conversation next does not parse the whole transcript again, and a node that only
// added messages has only those written into the text.

// The conversation to change, the caller's own: store it back once changed. Null with the reason
// when there is none under the id or its text is no conversation.
std::shared_ptr<aiclient::Conversation> LoadConversation(SessionState* state, const std::string& id,
                                                         std::string& error);
// The conversation to read only.
std::shared_ptr<const aiclient::Conversation> ReadConversation(SessionState* state, const std::string& id,
                                                               std::string& error);
// Stores the conversation's export text and keeps the conversation beside it: the state owns it
// from then on, and the caller must not change it any more.
bool StoreConversation(SessionState* state, const std::string& id, std::shared_ptr<aiclient::Conversation> conversation,
                       std::string& error);

// What a request needs from the run, read once on the run's thread: a worker may build the
// client from it without touching the session.
struct OpenAIClientOptions
{
    std::string apiRoot;
    std::string key;
    std::string organization;
    nlohmann::json proxy;  // as "OpenAI_SetProxy" stored it; null when none
    int64_t timeoutMs = 0; // 0: the client's default
    // Set when the run is asked to stop: a request in flight then ends within about a second.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

// The key, organisation, proxy and time-out from the session, the API root from the settings (and
// its environment override). False with the reason when there is no key or the root is refused.
bool ReadOpenAIClientOptions(const SessionState* state, const ConfigManager* config, OpenAIClientOptions& options,
                             std::string& error);
// A client on the options' root whose own credentials carry the options: nothing set here
// reaches another client's requests. Its replies are capped at kMaxResponseText and its downloads
// at the "download" size.
std::unique_ptr<aiclient::OpenAIClient> CreateOpenAIClient(const OpenAIClientOptions& options, std::string& error);
// Both steps at once.
std::unique_ptr<aiclient::OpenAIClient> CreateOpenAIClient(const SessionState* state, std::string& error,
                                                           const ConfigManager* config = nullptr);

// Whether a file a node is about to write is one the engine keeps in the flow's directory
// (flow.json, the records): checked as named and where the links at its end lead, since the
// file is written through them. What cannot be resolved counts as the engine's.
bool IsEngineOwnedTarget(const std::string& flowDirectory, const std::string& flowFile, const std::string& path);

// Where a key or organisation id comes from: "direct" (the value given), "env" (a variable of the
// flow environment or the process, only while the EnvAccess setting is on) or "file" (the first
// line of a file inside the executable's directory). Empty with the reason on failure; empty
// without a reason for a variable that is defined but empty.
struct SecretSources
{
    const EnvironmentManager* environment = nullptr;
    bool envAccess = false;
    std::string fileBaseDirectory; // empty: the executable's directory
};
std::string ResolveSecretValue(const std::string& source, const std::string& directValue,
                               const std::string& variableName, const std::string& filePath, std::string& error,
                               const SecretSources& sources);
