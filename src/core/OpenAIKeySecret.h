#pragma once

#include <string>

class SecretStore;

// The secret-store entry that holds the API key the user typed for the assistant.
inline constexpr const char* kOpenAIApiKeySecretName = "openai_api_key";

// Moves a clear-text key found under [OpenAI] ApiKey in the settings file into the store, then
// removes that entry from the file (every other section, key and comment stays). The file's key
// replaces a key the store held: it is the one the user put there last. When the store refuses the
// key, the file keeps it, so nothing is lost. True when the file holds no clear-text key afterwards.
bool MoveOpenAIKeyToSecretStore(const std::string& iniPath, SecretStore& store);
