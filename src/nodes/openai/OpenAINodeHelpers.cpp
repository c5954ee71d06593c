/*
 * Backs the nodes with conversations held in session state, a configured API client, and secrets
 * taken from a direct value, a variable or a file. A conversation is stored as text with its
 * parsed object kept beside it: LoadConversation lends the object out for changes,
 * StoreConversation writes it back, and ReadConversation only looks. Client creation first copies
 * the settings into plain options and then builds the client from those. Functions that take an
 * error string report failure through it, along with a null, false or empty result.
 */
#include "nodes/openai/OpenAINodeHelpers.h"

#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <random>

#include "core/AtomicFile.h"
#include "core/ConfigManager.h"
#include "core/EnvironmentManager.h"
#include "core/OpenAIApiRoot.h"
#include "core/PathManager.h"
#include "core/RegularFile.h"
#include "core/UtcTime.h"
#include "engine/FlowStore.h"
#include "engine/SessionState.h"
#include "nodes/openai/OpenAIValidation.h"

using json = nlohmann::json;

namespace
{
// Bounds the search in GenerateFreeConversationId, so a crowded second ends in an error and not in
// an endless loop.
constexpr int kFreeIdAttempts = 100;
} // namespace

// The caps are in bytes: 25 * 1024 * 1024 = 26214400 for audio, 4 * 1024 * 1024 = 4194304 for
// images, 100 * 1024 * 1024 = 104857600 for downloads. A kind that matches no name gets 10485760,
// so a misspelt kind is not reported but falls to that default.
uint64_t GetMaxSizeForKind(const std::string& kind)
{
    if (kind == "apikey" || kind == "key")
        return 1024;
    if (kind == "audio" || kind == "speech")
        return 26214400;
    if (kind == "image")
        return 4194304;
    if (kind == "download")
        return 104857600;
    return 10485760;
}

// Joins a UTC stamp that changes once a second with a random number from 1000 to 9999, both ends
// included. That leaves 9000 ids per second, so two calls in the same second can return the same
// one.
std::string GenerateConversationId()
{
    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_int_distribution<int> digits(1000, 9999);
    return "conv_" + FormatUtcTime(std::time(nullptr), "%Y%m%d_%H%M%S") + "_" + std::to_string(digits(generator));
}

// Draws ids until one has no entry in the session state. Nothing is reserved, so an id counts as
// taken only once a conversation is stored under it. An empty result means that all 100 draws were
// taken.
std::string GenerateFreeConversationId(const SessionState& state, std::string& error)
{
    for (int attempt = 0; attempt < kFreeIdAttempts; ++attempt)
    {
        std::string id = GenerateConversationId();
        if (!state.Contains(kOpenAIConversationPrefix + id))
            return id;
    }
    error = "No free conversation id: too many conversations were created this second";
    return "";
}

namespace
{
// What the session state keeps beside a conversation's text: the conversation parsed; or, while a
// node has it out to change, which one that is. The state drops this whenever the text changes,
// so a conversation found lent here was read from the text that is still stored.
struct KeptConversation
{
    std::shared_ptr<aiclient::Conversation> conversation; // null while lent out
    // Weak, so the mark does not keep the object alive: if the borrower drops it without storing,
    // lock() gives null and no later store can match it.
    std::weak_ptr<aiclient::Conversation> lent;
};

bool CheckConversationAccess(const SessionState* state, const std::string& id, std::string& error)
{
    if (!state)
    {
        error = "Session state is null";
        return false;
    }
    if (id.empty())
    {
        error = "Conversation ID is empty";
        return false;
    }
    return true;
}

// Builds a new object from the stored text on each call. Missing and empty text both count as not
// found, and an exception from the import becomes an error, so callers only need to test for null.
std::shared_ptr<aiclient::Conversation> ParseConversation(const SessionState& state, const std::string& id,
                                                          std::string& error)
{
    const std::string* text = state.FindString(kOpenAIConversationPrefix + id);
    if (!text || text->empty())
    {
        error = "Conversation not found: " + id;
        return nullptr;
    }
    try
    {
        auto conversation = std::make_shared<aiclient::Conversation>();
        if (!conversation->Import(*text))
        {
            error = "Failed to import conversation from JSON";
            return nullptr;
        }
        return conversation;
    }
    catch (const std::exception& e)
    {
        error = std::string("Error importing conversation: ") + e.what();
        return nullptr;
    }
}
} // namespace

// Hands out a conversation the caller may change; the changes reach the session state only through
// StoreConversation. The first call takes the kept object and marks it lent. A second call before
// it is stored finds the slot null and parses the text afresh, so the two borrowers do not work on
// the same object.
std::shared_ptr<aiclient::Conversation> LoadConversation(SessionState* state, const std::string& id, std::string& error)
{
    if (!CheckConversationAccess(state, id, error))
        return nullptr;
    const auto kept = state->FindDerived<KeptConversation>(kOpenAIConversationPrefix + id);
    if (!kept || !kept->conversation)
        return ParseConversation(*state, id, error);
    // Moving empties the slot, which is what shows the conversation as lent. It also leaves a use
    // count of 1 unless someone else holds the object; a copy here would make the count at least 2
    // and force a clone each time.
    std::shared_ptr<aiclient::Conversation> conversation = std::move(kept->conversation);
    // A reader may still hold it; the caller then changes a copy.
    if (conversation.use_count() > 1)
        conversation = std::make_shared<aiclient::Conversation>(*conversation);
    // Set after the possible copy, because StoreConversation compares pointers: the mark has to
    // name the object the caller really receives.
    kept->lent = conversation;
    return conversation;
}

// The first read parses the text and keeps the result, so later reads return the same object
// without parsing. While the conversation is lent out, each read parses the stored text and so
// does not see the borrower's unstored changes.
std::shared_ptr<const aiclient::Conversation> ReadConversation(SessionState* state, const std::string& id,
                                                               std::string& error)
{
    if (!CheckConversationAccess(state, id, error))
        return nullptr;
    const std::string key = kOpenAIConversationPrefix + id;
    const auto kept = state->FindDerived<KeptConversation>(key);
    if (kept && kept->conversation)
        return kept->conversation;
    std::shared_ptr<aiclient::Conversation> conversation = ParseConversation(*state, id, error);
    // Replacing the entry during a loan would erase the lent pointer, and the borrower's store
    // would then export the whole conversation where it could have appended.
    if (conversation && !kept) // a conversation lent out keeps its mark
        state->KeepDerived(key, std::make_shared<KeptConversation>(KeptConversation{conversation, {}}));
    return conversation;
}

// Makes the stored text match the conversation and keeps the object for the next node. The object
// LoadConversation lent can be appended: with ten messages stored and two added, only the two are
// written. Any other object, such as a new one or one parsed during a loan, is exported in full
// and replaces the text.
bool StoreConversation(SessionState* state, const std::string& id, std::shared_ptr<aiclient::Conversation> conversation,
                       std::string& error)
{
    if (!CheckConversationAccess(state, id, error))
        return false;
    if (!conversation)
    {
        error = "Conversation is null";
        return false;
    }
    try
    {
        const std::string key = kOpenAIConversationPrefix + id;
        // Back from a node that took it from the text still stored: only what it added is written.
        const auto kept = state->FindDerived<KeptConversation>(key);
        // The text grows in place by those messages: what it held already is neither copied nor
        // written again, so a reply costs the same however long the conversation is.
        const bool unchangedSince =
            kept && !kept->conversation && kept->lent.lock() == conversation && state->FindString(key);
        // A null pointer here, or false from AppendExportTo, leads to the full export below.
        std::string* earlier = unchangedSince ? state->FindStringToChange(key) : nullptr;
        if (!earlier || !conversation->AppendExportTo(*earlier))
            state->SetString(key, conversation->Export());
        // Kept as the next node would read it back from the text.
        conversation->DropUnexported();
        // Marks the present content as written, so that a later append starts after it.
        conversation->MarkExported();
        // Has to come after the text is written, because a change of the text drops whatever was
        // kept beside it. The new entry has an empty lent mark, which also ends the loan.
        state->KeepDerived(key, std::make_shared<KeptConversation>(KeptConversation{std::move(conversation), {}}));
        return true;
    }
    catch (const std::exception& e)
    {
        error = std::string("Error exporting conversation: ") + e.what();
        return false;
    }
}

// Gathers what a client needs, so that it can be built later without the session state. The key
// and the API root are required; organization, proxy and timeout fall back to an empty string,
// null and 0. A null config is accepted and passes an empty root to ResolveOpenAIApiRoot. On
// failure the options may be partly filled.
bool ReadOpenAIClientOptions(const SessionState* state, const ConfigManager* config, OpenAIClientOptions& options,
                             std::string& error)
{
    if (!state)
    {
        error = "Session state is null";
        return false;
    }
    options.key = state->GetString(kOpenAIApiKeyKey, "");
    if (options.key.empty())
    {
        error = "API key not set. Use Set OpenAI API Key node first.";
        return false;
    }
    if (!ResolveOpenAIApiRoot(config ? config->m_OpenAIApiRoot : std::string(), options.apiRoot, error))
        return false;
    options.organization = state->GetString(kOpenAIOrganizationKey, "");
    options.proxy = state->GetJson(kOpenAIProxyConfigKey, json());
    const double timeout = state->GetNumber(kOpenAITimeoutKey, 0.0);
    // Zero means that no timeout is set. The cast drops the fraction, so 2500.7 becomes 2500,
    // while 0.5 becomes 0 and counts as unset, as a negative number does.
    options.timeoutMs = timeout > 0 ? static_cast<int64_t>(timeout) : 0;
    return true;
}

// Needs no session state, only the options. A refused key is the one case that returns null here;
// organization, proxies, timeout and cancel flag are applied only when present and otherwise leave
// the client's defaults alone.
std::unique_ptr<aiclient::OpenAIClient> CreateOpenAIClient(const OpenAIClientOptions& options, std::string& error)
{
    auto client = std::make_unique<aiclient::OpenAIClient>(options.apiRoot);
    aiclient::Authorization& credentials = client->authorization;
    if (!credentials.SetKey(options.key))
    {
        error = "Failed to set API key";
        return nullptr;
    }
    if (!options.organization.empty())
        credentials.SetOrganization(options.organization);
    // The proxy value as the settings node stored it: a URL per scheme ("http", "https",
    // "socket5_hostname") and under "auth" a user name and password per scheme.
    if (options.proxy.is_object())
    {
        aiclient::netimpl::components::Proxies proxies;
        aiclient::netimpl::components::ProxyAuthentication authentication;
        for (const auto& [scheme, value] : options.proxy.items())
        {
            // The "auth" entry sits in the same object as the schemes, so it is left out here and
            // read on its own below. Values that are not strings are skipped without an error.
            if (scheme != "auth" && value.is_string())
                proxies[scheme] = value.get<std::string>();
        }
        const auto auth = options.proxy.find("auth");
        if (auth != options.proxy.end() && auth->is_object())
        {
            for (const auto& [scheme, value] : auth->items())
            {
                if (value.is_object())
                    authentication[scheme] = aiclient::netimpl::components::EncodedAuthentication(
                        value.value("username", ""), value.value("password", ""));
            }
        }
        if (!proxies.empty())
            credentials.SetProxies(std::move(proxies));
        if (!authentication.empty())
            credentials.SetProxyAuth(authentication);
    }
    if (options.timeoutMs > 0)
        credentials.SetMaxTimeout(static_cast<int32_t>(options.timeoutMs));
    // The nodes' caps, counted while the bytes arrive: a larger reply or file is refused before
    // it is held in memory or on disk.
    credentials.SetMaxResponseSize(kMaxResponseText);
    credentials.SetMaxDownloadSize(GetMaxSizeForKind("download"));
    if (options.cancel)
        credentials.SetCancelFlag(options.cancel);
    return client;
}

// Runs both steps at once for a caller that has the session state at hand.
std::unique_ptr<aiclient::OpenAIClient> CreateOpenAIClient(const SessionState* state, std::string& error,
                                                           const ConfigManager* config)
{
    OpenAIClientOptions options;
    if (!ReadOpenAIClientOptions(state, config, options, error))
        return nullptr;
    return CreateOpenAIClient(options, error);
}

// The path is tested as given and again after links are resolved, since a link with an unrelated
// name can lead to a file of the engine. A target that cannot be resolved counts as owned, so a
// doubtful path gets the cautious answer.
bool IsEngineOwnedTarget(const std::string& flowDirectory, const std::string& flowFile, const std::string& path)
{
    if (FlowStore::IsEngineOwnedFile(flowDirectory, flowFile, path))
        return true;
    std::filesystem::path target;
    if (!ResolveLinkTarget(path, target))
        return true;
    return FlowStore::IsEngineOwnedFile(flowDirectory, flowFile, target.string());
}

namespace
{
// The name is checked before the access switch, so a malformed name is reported even when access
// is disabled. Only ASCII letters, digits and underscores pass: API_KEY is accepted, API-KEY stops
// at the dash.
std::string ResolveFromEnvironment(const std::string& name, std::string& error, const SecretSources& sources)
{
    if (name.empty())
    {
        error = "Environment variable name is empty";
        return "";
    }
    if (!ValidateStringLength(name, 256, "Environment variable name", error, false))
        return "";
    for (const char c : name)
    {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!allowed)
        {
            error = std::string("Environment variable name contains invalid character: ") + c;
            return "";
        }
    }
    if (!sources.envAccess)
    {
        error = "Environment variable access is disabled. Enable EnvAccess in vesk.ini";
        return "";
    }
    std::string value;
    // The environment given in sources wins over the process: a name present in both yields the
    // value from sources, even if that value is empty. The process is asked only when the first
    // has no such name or was not supplied.
    if (sources.environment && sources.environment->Has(name))
        value = sources.environment->Get(name, "");
    else if (const char* process = std::getenv(name.c_str()))
        value = process;
    else
    {
        error = "Environment variable not found: " + name;
        return "";
    }
    if (!ValidateStringLength(value, 512, "API Key from environment", error, false))
        return "";
    return SanitizeString(value, false, false);
}

// Takes the secret from the first line of the file and ignores the rest. A relative path is
// resolved against the base directory in sources, or the executable's directory when that is
// empty.
std::string ResolveFromFile(const std::string& path, std::string& error, const SecretSources& sources)
{
    if (path.empty())
    {
        error = "File path is empty";
        return "";
    }
    if (!ValidateStringLength(path, 260, "File path", error, false))
        return "";
    const std::string base =
        sources.fileBaseDirectory.empty() ? PathManager::GetExecutableDirectory() : sources.fileBaseDirectory;
    std::string resolved;
    if (!ValidateFilePath(path, base, resolved, error))
        return "";
    if (!std::filesystem::exists(resolved))
    {
        error = "File not found: " + resolved;
        return "";
    }
    // The read below gets the same cap of 1024 bytes, so the check and the read agree on the
    // limit. It covers the whole file, not just the line that is used.
    if (!ValidateFileSize(resolved, GetMaxSizeForKind("apikey"), error))
        return "";
    std::string content;
    if (!ReadRegularFile(resolved, GetMaxSizeForKind("apikey"), content))
    {
        error = "Failed to open file: " + resolved;
        return "";
    }
    // Without a newline, find returns npos and substr takes the whole content. For "  abc\r\nxyz"
    // the line is "  abc\r", first is 2 and last is 4, so 4 - 2 + 1 = 3 characters give "abc". A
    // blank first line ends in the error below, even if text follows it.
    std::string line = content.substr(0, content.find('\n'));
    const size_t first = line.find_first_not_of(" \t\n\r");
    const size_t last = line.find_last_not_of(" \t\n\r");
    line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    if (line.empty())
    {
        error = "API key file is empty";
        return "";
    }
    if (!ValidateStringLength(line, 512, "API Key from file", error, false))
        return "";
    return SanitizeString(line, false, false);
}
} // namespace

// The source is compared exactly, so "Env" is invalid, and only the argument that belongs to the
// chosen source is looked at. Each branch limits the value to 512 before sanitizing it. On failure
// the result is empty and error tells why.
std::string ResolveSecretValue(const std::string& source, const std::string& directValue,
                               const std::string& variableName, const std::string& filePath, std::string& error,
                               const SecretSources& sources)
{
    if (source == "direct")
    {
        if (directValue.empty())
        {
            error = "API key is empty";
            return "";
        }
        if (!ValidateStringLength(directValue, 512, "API Key", error, false))
            return "";
        return SanitizeString(directValue, false, false);
    }
    if (source == "env")
        return ResolveFromEnvironment(variableName, error, sources);
    if (source == "file")
        return ResolveFromFile(filePath, error, sources);
    error = "Invalid source: " + source + " (must be 'direct', 'env', or 'file')";
    return "";
}
