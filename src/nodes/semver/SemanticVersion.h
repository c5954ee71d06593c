#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Semantic versions as the Semantic Versioning 2.0.0 grammar writes them, with each of the three
// numbers bounded by 2147483647. Parsing never throws and never logs: every step returns where it
// stopped and why.

constexpr int32_t kSemverNumberMax = 2147483647;

enum class SemverError : int32_t
{
    None = 0,
    InvalidArgument = EINVAL,
    OutOfRange = ERANGE,
};

struct SemverParseResult
{
    size_t position = 0; // offset in the text at which the step stopped or failed
    SemverError error = SemverError::None;

    bool Ok() const { return error == SemverError::None; }
};

struct PrereleaseIdentifier
{
    bool numeric = false; // digits only; otherwise it holds a letter or "-"
    std::string text;     // exactly as written
};

struct SemanticVersion
{
    int32_t major = 0;
    int32_t minor = 1;
    int32_t patch = 0;
    std::string prerelease; // identifiers joined by ".", without the leading "-"
    std::string build;      // identifiers joined by ".", without the leading "+"
    std::vector<PrereleaseIdentifier> prereleaseIdentifiers;

    // The three numbers joined by ".", then "-" and the prerelease and "+" and the build when
    // they are not empty. For a parsed version this is the parsed text, character for character.
    std::string ToString() const;
};

enum class SemverTokenType : uint8_t
{
    End,
    Space,
    Dot,
    Plus,
    Hyphen,
    Letter,
    Digit,
    RangeOperator,
    LogicalOr,
};

enum class SemverOperator : uint8_t
{
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    Equal,
};

// Left uninitialised by default: the token buffer is written by the lexer before it is read.
struct SemverToken
{
    SemverTokenType type;
    char value;      // a letter's character, a digit's value 0..9, or a SemverOperator
    size_t position; // offset of the token's last character; the text's length for End
};

// Cuts a text into tokens. The text may hold any byte, NUL included; a byte outside the token
// table stops the lexer.
class SemverLexer
{
public:
    explicit SemverLexer(std::string_view text) : m_Text(text), m_Length(text.size()) {}

    bool AtEnd() const { return m_Offset >= m_Length; }
    // Reads one token at the offset and appends it; a byte that starts no token fails with
    // invalid argument at its offset.
    SemverParseResult NextToken(SemverToken* tokens, size_t& count);
    static void PushToken(SemverToken* tokens, size_t& count, SemverTokenType type, size_t position, char value = 0);

private:
    // "<", ">" (each maybe followed by "=") and "||"; any other character here starts no token.
    SemverParseResult NextPairToken(SemverToken* tokens, size_t& count, size_t start);

    std::string_view m_Text;
    size_t m_Length = 0;
    size_t m_Offset = 0;
};

// The token list with its cursor: the index of the next token to take. The list always ends with
// the End token, and nothing takes past it. Short texts, which is nearly every version and range,
// tokenise into an inline buffer without touching the heap.
class SemverTokens
{
public:
    SemverTokens() = default;
    SemverTokens(const SemverTokens&) = delete;
    SemverTokens& operator=(const SemverTokens&) = delete;

    // Tokenises the whole text, then appends the End token.
    SemverParseResult Tokenize(std::string_view text);

    // The text the tokens were cut from; a run of identifier tokens is a run of its characters.
    std::string_view Text() const { return m_Text; }
    const SemverToken& Next() const { return m_Tokens[m_Cursor]; }
    const SemverToken& Take()
    {
        const SemverToken& token = m_Tokens[m_Cursor];
        if (token.type != SemverTokenType::End)
            ++m_Cursor;
        return token;
    }
    bool NextIs(SemverTokenType type) const { return Next().type == type; }
    void SkipSpaces()
    {
        while (NextIs(SemverTokenType::Space))
            ++m_Cursor;
    }

private:
    static constexpr size_t kInlineTokens = 64;

    SemverToken m_Inline[kInlineTokens];
    std::vector<SemverToken> m_Heap;
    const SemverToken* m_Tokens = m_Inline;
    std::string_view m_Text;
    size_t m_Cursor = 0;
};

// One complete version and nothing else: no prefix, no space, no missing or extra number.
// On failure the content of `version` is unspecified.
SemverParseResult ParseSemanticVersion(std::string_view text, SemanticVersion& version);
bool IsValidSemver(std::string_view text);

// One version at the cursor, with no demand on what follows it (the range parser's step).
SemverParseResult ParseVersionCore(SemverTokens& tokens, SemanticVersion& version);

SemverParseResult ParseVersionNumber(SemverTokens& tokens, int32_t& number);
SemverParseResult ParsePrerelease(SemverTokens& tokens, SemanticVersion& version);
SemverParseResult ParsePrereleaseIdentifier(SemverTokens& tokens, std::string& identifier);
SemverParseResult ParseBuild(SemverTokens& tokens, SemanticVersion& version);
SemverParseResult ParseBuildIdentifier(SemverTokens& tokens, std::string& identifier);
