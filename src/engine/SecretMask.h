#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

class EnvironmentManager;
class SessionState;

// The secrets a run holds, and how they are kept out of what is stored or logged. A secret is the
// value of a pin declared secret, or a value held under a secret-looking key (IsSecretKey): at the
// top level of the session state or as a member of a JSON value there, or as a variable of the
// flow environment or of the process environment. Copies of it under other keys (a SessionStateGet or
// GetEnvironmentVariable output, a file read back, a text built around a key) are recognised by
// their text.
class SecretMask
{
public:
    static constexpr const char* kRedacted = "[REDACTED]";
    // Shorter values ("1", "true") would match ordinary outputs; they stay hidden only under
    // their own keys.
    static constexpr size_t kMinSecretLength = 4;
    // From this length a secret is also found inside longer texts; shorter ones only as a whole.
    static constexpr size_t kMinContainedLength = 8;

    // Whether a key names a secret: its name holds "api_key", "token", "secret" or "password" in
    // any case, with camel-case words read as separated ("ApiKey" as "api_key").
    static bool IsSecretKey(std::string_view key);
    // The key in lower case with its words separated by "_".
    static std::string WordsOf(std::string_view key);

    static SecretMask FromState(const SessionState& state);

    void AddState(const SessionState& state);
    // The variables of the flow environment and of the process under secret-looking names.
    void AddEnvironment(const EnvironmentManager& environment);
    void Merge(const SecretMask& other);
    // One value known to be secret (the value of a secret pin), and the URL passwords it holds.
    void AddValue(const std::string& text);
    // The passwords written into URLs inside a secret value: its "scheme://" URLs, and when it is
    // JSON, its strings given as "user:password@host" too (proxy addresses without a scheme).
    static std::vector<std::string> PasswordsIn(const std::string& text);

    bool Empty() const { return m_Secrets.empty(); }
    // Whether the text is a secret or, for a long enough secret, contains one; a URL with a
    // password in it counts, whatever the password's length.
    bool Carries(std::string_view text) const;
    // Whether the text is, or contains, one of the secrets known so far.
    bool Holds(std::string_view text) const;
    // The text with every secret it carries (and every URL's password) replaced by kRedacted.
    std::string Redact(const std::string& text) const;
    // Members under secret-looking keys become kRedacted, at any depth; other strings are redacted
    // as Redact does, and a string given as "user:password@host" loses its password.
    void RedactJson(nlohmann::json& value) const;

private:
    void Add(std::string text);
    // The leaves under secret-looking keys, and the URL passwords in every string (with bareUrls,
    // a string given as "user:password@host" too).
    void AddJsonSecrets(const nlohmann::json& value, bool underSecretKey, bool bareUrls);
    void AddUrlPasswords(std::string_view text, bool bareWhole);
    // Longer secrets first, so a secret that contains a shorter one is replaced whole.
    void Sort();

    std::vector<std::string> m_Secrets;
};
