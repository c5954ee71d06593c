#pragma once

#include <string>

// The environment variable that overrides the `ApiRoot` setting of the `OpenAI` section, so that
// tests, example runs and users behind a gateway point every request at another root.
inline constexpr const char* kOpenAIApiRootVariable = "VESK_OPENAI_API_ROOT";
// The public OpenAI API.
inline constexpr const char* kPublicOpenAIApiRoot = "https://api.openai.com/v1";

// The root every OpenAI request goes to: the environment variable when set, else `setting`, else
// the public API; one trailing "/" is dropped. An https root may name any host; a plain http one
// only a loopback host (localhost, 127.x.x.x, [::1]), since keys travel in its headers. False
// with the reason in `error` for anything else.
bool ResolveOpenAIApiRoot(const std::string& setting, std::string& root, std::string& error);

// Whether a URL names a loopback host (as above), so its requests never leave the machine.
bool IsLoopbackUrl(const std::string& url);
