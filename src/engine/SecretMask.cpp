/*
 * Collects secret texts from session state, environments and single values, and blanks them in
 * strings and JSON. The public Add methods gather candidates through the private Add, which drops
 * short ones, and finish with Sort; Redact relies on the resulting order. Holds and Redact go by
 * text alone, while RedactJson also goes by key, so a value too short to be collected is still
 * hidden under its secret key.
 */
#include "engine/SecretMask.h"

#include <algorithm>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "core/EnvironmentManager.h"
#include "core/JsonNesting.h"
#include "core/UrlPasswords.h"
#include "engine/SessionState.h"

using json = nlohmann::json;

namespace
{
// The text under which a JSON leaf travels when a node publishes it.
bool LeafText(const json& value, std::string& text)
{
    // Booleans and null give false and leave text as it was; the number 12345 gives "12345".
    if (value.is_string())
        text = value.get<std::string>();
    else if (value.is_number())
        text = value.dump();
    else
        return false;
    return true;
}
} // namespace

// "ApiKey", "apiKey" and "APIKey" become "api_key"; "-" and " " separate words as "_" does.
std::string SecretMask::WordsOf(std::string_view key)
{
    std::string words;
    words.reserve(key.size() + 4);
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    for (size_t i = 0; i < key.size(); ++i)
    {
        const char c = key[i];
        if (upper(c) && i > 0 &&
            (lowerOrDigit(key[i - 1]) || (upper(key[i - 1]) && i + 1 < key.size() && lowerOrDigit(key[i + 1]))))
            words += '_';
        if (c == '-' || c == ' ')
            words += '_';
        else
            words += upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return words;
}

bool SecretMask::IsSecretKey(std::string_view key)
{
    const std::string lower = WordsOf(key);
    for (const char* part : {"api_key", "token", "secret", "password"})
    {
        // A match anywhere in the words counts: "authTokenId" becomes "auth_token_id", which holds
        // "token".
        if (lower.find(part) != std::string::npos)
            return true;
    }
    return false;
}

SecretMask SecretMask::FromState(const SessionState& state)
{
    SecretMask mask;
    mask.AddState(state);
    return mask;
}

void SecretMask::AddState(const SessionState& state)
{
    state.ForEach([&](const std::string& key, const SessionValue& value) {
        const bool secretKey = IsSecretKey(key);
        if (secretKey && value.index() != 2) // booleans are no secrets
            Add(SessionValueText(value));    // what a Get node publishes
        if (const std::string* text = std::get_if<std::string>(&value))
            AddUrlPasswords(*text, false);
        if (const json* structured = std::get_if<json>(&value))
        {
            // Under a secret key both the whole dumped text (added above) and each leaf are
            // secrets, since a node may publish either. Otherwise the walk looks for secret keys
            // and URL passwords inside the value.
            if (secretKey || structured->is_structured())
                AddJsonSecrets(*structured, secretKey, false);
            else if (structured->is_string())
                AddUrlPasswords(structured->get_ref<const std::string&>(), false);
        }
    });
    Sort();
}

std::vector<std::string> SecretMask::PasswordsIn(const std::string& text)
{
    SecretMask mask;
    mask.AddUrlPasswords(text, false);
    // A JSON value (proxy settings, say): its strings may be proxy addresses without a scheme.
    if (!text.empty() && (text.front() == '{' || text.front() == '['))
    {
        json parsed;
        if (TryParseJsonWithinNesting(text, parsed))
            mask.AddJsonSecrets(parsed, false, true);
    }
    // The move is explicit because a member of a local object is not moved implicitly. The list is
    // unsorted and may hold duplicates; AddValue sorts after adding it.
    return std::move(mask.m_Secrets);
}

void SecretMask::AddUrlPasswords(std::string_view text, bool bareWhole)
{
    for (std::string& password : FindUrlPasswords(text, bareWhole))
        Add(std::move(password));
}

void SecretMask::AddEnvironment(const EnvironmentManager& environment)
{
    for (const auto& [name, value] : environment.GetAll())
    {
        if (IsSecretKey(name))
            Add(value);
    }
    // The process environment reaches a flow through GetEnvironmentVariable, .env references and
    // the output of commands, whatever the EnvAccess setting says about the first two.
    for (char** entry = environ; entry && *entry; ++entry)
    {
        const std::string_view variable(*entry);
        // Splits at the first "=", so a value may hold more of them: "API_TOKEN=ab=cd" adds
        // "ab=cd".
        const size_t equals = variable.find('=');
        if (equals != std::string_view::npos && IsSecretKey(variable.substr(0, equals)))
            Add(std::string(variable.substr(equals + 1)));
    }
    Sort();
}

void SecretMask::AddValue(const std::string& text)
{
    Add(text);
    for (std::string& password : PasswordsIn(text))
        Add(std::move(password));
    Sort();
}

void SecretMask::Merge(const SecretMask& other)
{
    m_Secrets.insert(m_Secrets.end(), other.m_Secrets.begin(), other.m_Secrets.end());
    Sort();
}

void SecretMask::Sort()
{
    std::sort(m_Secrets.begin(), m_Secrets.end(), [](const std::string& a, const std::string& b) {
        // Ties are ordered by text so that equal secrets end up adjacent, as std::unique needs.
        // With "abcd1234" ahead of "abcd12345678", Redact would leave "5678" of the longer one
        // readable.
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    m_Secrets.erase(std::unique(m_Secrets.begin(), m_Secrets.end()), m_Secrets.end());
}

void SecretMask::Add(std::string text)
{
    // Appends without sorting, so a method that adds must call Sort before the mask is used to
    // redact.
    if (text.size() >= kMinSecretLength)
        m_Secrets.push_back(std::move(text));
}

// Walks with an explicit stack: values are depth-limited when parsed, but this must not depend on it.
void SecretMask::AddJsonSecrets(const json& root, bool rootUnderSecretKey, bool bareUrls)
{
    std::vector<std::pair<const json*, bool>> pending{{&root, rootUnderSecretKey}};
    std::string text;
    while (!pending.empty())
    {
        // Copied, not referenced, because pop_back destroys the element.
        const auto [value, underSecretKey] = pending.back();
        pending.pop_back();
        if (value->is_object())
        {
            // The flag passes down to all descendants: in {"secret": {"id": 12345}} the leaf
            // "12345" is added although "id" is no secret key.
            for (const auto& [key, member] : value->items())
                pending.emplace_back(&member, underSecretKey || IsSecretKey(key));
        }
        else if (value->is_array())
        {
            for (const json& element : *value)
                pending.emplace_back(&element, underSecretKey);
        }
        else if (underSecretKey && LeafText(*value, text))
        {
            Add(text);
        }
        else if (value->is_string())
        {
            AddUrlPasswords(value->get_ref<const std::string&>(), bareUrls);
        }
    }
}

bool SecretMask::Carries(std::string_view text) const { return Holds(text) || HasUrlPassword(text); }

bool SecretMask::Holds(std::string_view text) const
{
    for (const std::string& secret : m_Secrets)
    {
        if (text == secret)
            return true;
        // With "abcd" as a secret only the text "abcd" matches; "abcd1234" has 8 characters and is
        // also found in "Bearer abcd1234".
        if (secret.size() >= kMinContainedLength && text.find(secret) != std::string_view::npos)
            return true;
    }
    return false;
}

std::string SecretMask::Redact(const std::string& text) const
{
    if (!Carries(text))
        return text;
    // A URL's password goes whatever its length; the known secrets follow.
    std::string result = RedactUrlPasswords(text, kRedacted);
    for (const std::string& secret : m_Secrets)
    {
        if (result == secret)
            return kRedacted;
        if (secret.size() < kMinContainedLength)
            continue;
        for (size_t at = result.find(secret); at != std::string::npos; at = result.find(secret, at))
        {
            result.replace(at, secret.size(), kRedacted);
            // Continues after the marker. Without this step a secret such as "REDACTED", which the
            // marker itself contains, would be found and replaced forever.
            at += std::char_traits<char>::length(kRedacted);
        }
    }
    return result;
}

void SecretMask::RedactJson(json& root) const
{
    std::vector<json*> pending{&root};
    while (!pending.empty())
    {
        json* value = pending.back();
        pending.pop_back();
        if (value->is_object())
        {
            for (auto& [key, member] : value->items())
            {
                // The whole member is replaced, whatever its kind, and its children are not
                // queued. No container on the stack gains or loses elements, so the queued
                // pointers stay valid.
                if (IsSecretKey(key))
                    member = kRedacted;
                else
                    pending.push_back(&member);
            }
        }
        else if (value->is_array())
        {
            for (json& element : *value)
                pending.push_back(&element);
        }
        else if (value->is_string())
        {
            // A whole string may be an address given without its scheme ("user:password@proxy").
            const std::string& text = value->get_ref<const std::string&>();
            if (Carries(text))
                *value = Redact(text);
            else if (text.find('@') != std::string::npos)
                *value = RedactUrlPasswords(text, kRedacted, true);
        }
    }
}
