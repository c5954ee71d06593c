#include "nodes/semver/SemanticVersion.h"

namespace
{
SemverParseResult Succeed(size_t position)
{
    return {position, SemverError::None};
}

SemverParseResult Invalid(size_t position)
{
    return {position, SemverError::InvalidArgument};
}

bool IsIdentifierToken(const SemverToken& token)
{
    return token.type == SemverTokenType::Hyphen || token.type == SemverTokenType::Letter ||
           token.type == SemverTokenType::Digit;
}

char CharacterOf(const SemverToken& token)
{
    switch (token.type)
    {
    case SemverTokenType::Digit:
        return static_cast<char>('0' + token.value);
    case SemverTokenType::Hyphen:
        return '-';
    default:
        return token.value;
    }
}

// A run of hyphens, letters and digits; an empty identifier fails at the token found instead.
SemverParseResult ParseIdentifier(SemverTokens& tokens, std::string& identifier)
{
    identifier.clear();
    const SemverToken& first = tokens.Take();
    if (!IsIdentifierToken(first))
        return Invalid(first.position);
    identifier.push_back(CharacterOf(first));
    while (IsIdentifierToken(tokens.Next()))
        identifier.push_back(CharacterOf(tokens.Take()));
    return Succeed(tokens.Next().position);
}

bool AllDigits(const std::string& text)
{
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

void AppendDecimal(std::string& out, int32_t number)
{
    char digits[10];
    size_t count = 0;
    uint32_t rest = static_cast<uint32_t>(number);
    do
    {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (count > 0)
        out.push_back(digits[--count]);
}
}

std::string SemanticVersion::ToString() const
{
    std::string text;
    text.reserve(16 + prerelease.size() + build.size());
    AppendDecimal(text, major);
    text.push_back('.');
    AppendDecimal(text, minor);
    text.push_back('.');
    AppendDecimal(text, patch);
    if (!prerelease.empty())
    {
        text.push_back('-');
        text += prerelease;
    }
    if (!build.empty())
    {
        text.push_back('+');
        text += build;
    }
    return text;
}

void SemverLexer::PushToken(std::vector<SemverToken>& tokens, SemverTokenType type, size_t position, char value)
{
    tokens.push_back(SemverToken{type, value, position});
}

SemverParseResult SemverLexer::NextToken(std::vector<SemverToken>& tokens)
{
    const size_t start = m_Offset;
    const char c = m_Text[m_Offset++];
    const bool followedByEquals = m_Offset < m_Length && m_Text[m_Offset] == '=';
    switch (c)
    {
    case '<':
    case '>':
    {
        SemverOperator kind = c == '<' ? SemverOperator::Less : SemverOperator::Greater;
        if (followedByEquals)
        {
            ++m_Offset;
            kind = c == '<' ? SemverOperator::LessOrEqual : SemverOperator::GreaterOrEqual;
        }
        PushToken(tokens, SemverTokenType::RangeOperator, m_Offset - 1, static_cast<char>(kind));
        return Succeed(m_Offset);
    }
    case '=':
        PushToken(tokens, SemverTokenType::RangeOperator, start, static_cast<char>(SemverOperator::Equal));
        return Succeed(m_Offset);
    case '|':
        if (m_Offset < m_Length && m_Text[m_Offset] == '|')
        {
            ++m_Offset;
            PushToken(tokens, SemverTokenType::LogicalOr, start + 1);
            return Succeed(m_Offset);
        }
        return Invalid(start);
    case ' ':
        PushToken(tokens, SemverTokenType::Space, start);
        return Succeed(m_Offset);
    case '.':
        PushToken(tokens, SemverTokenType::Dot, start);
        return Succeed(m_Offset);
    case '+':
        PushToken(tokens, SemverTokenType::Plus, start);
        return Succeed(m_Offset);
    case '-':
        PushToken(tokens, SemverTokenType::Hyphen, start);
        return Succeed(m_Offset);
    default:
        break;
    }
    if (c >= '0' && c <= '9')
    {
        PushToken(tokens, SemverTokenType::Digit, start, static_cast<char>(c - '0'));
        return Succeed(m_Offset);
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
    {
        PushToken(tokens, SemverTokenType::Letter, start, c);
        return Succeed(m_Offset);
    }
    return Invalid(start);
}

SemverParseResult SemverTokens::Tokenize(std::string_view text)
{
    m_Tokens.clear();
    m_Tokens.reserve(text.size() + 1);
    m_Cursor = 0;
    SemverLexer lexer(text);
    while (!lexer.AtEnd())
    {
        const SemverParseResult result = lexer.NextToken(m_Tokens);
        if (!result.Ok())
        {
            // The list stays well formed for a caller that looks at it anyway.
            SemverLexer::PushToken(m_Tokens, SemverTokenType::End, text.size());
            return result;
        }
    }
    SemverLexer::PushToken(m_Tokens, SemverTokenType::End, text.size());
    return Succeed(text.size());
}

SemverParseResult ParseVersionNumber(SemverTokens& tokens, int32_t& number)
{
    const SemverToken& first = tokens.Take();
    if (first.type != SemverTokenType::Digit)
        return Invalid(first.position);
    if (first.value == 0)
    {
        // A digit after a leading zero is left for the next step, which then fails on it.
        number = 0;
        return Succeed(tokens.Next().position);
    }
    // Past the bound the value stops growing, so any number of digits is refused without overflow.
    int64_t value = first.value;
    size_t lastDigit = first.position;
    while (tokens.NextIs(SemverTokenType::Digit))
    {
        const SemverToken& digit = tokens.Take();
        lastDigit = digit.position;
        if (value <= kSemverNumberMax)
            value = value * 10 + digit.value;
    }
    if (value > kSemverNumberMax)
        return {lastDigit, SemverError::OutOfRange};
    number = static_cast<int32_t>(value);
    return Succeed(tokens.Next().position);
}

SemverParseResult ParsePrereleaseIdentifier(SemverTokens& tokens, std::string& identifier)
{
    const size_t start = tokens.Next().position;
    const SemverParseResult result = ParseIdentifier(tokens, identifier);
    if (!result.Ok())
        return result;
    if (identifier.size() > 1 && identifier[0] == '0' && AllDigits(identifier))
        return Invalid(start);
    return result;
}

SemverParseResult ParseBuildIdentifier(SemverTokens& tokens, std::string& identifier)
{
    return ParseIdentifier(tokens, identifier);
}

SemverParseResult ParsePrerelease(SemverTokens& tokens, SemanticVersion& version)
{
    std::string text;
    PrereleaseIdentifier identifier;
    for (;;)
    {
        const SemverParseResult result = ParsePrereleaseIdentifier(tokens, identifier.text);
        if (!result.Ok())
            return result;
        identifier.numeric = AllDigits(identifier.text);
        if (!text.empty())
            text.push_back('.');
        text += identifier.text;
        version.prereleaseIdentifiers.push_back(identifier);
        if (!tokens.NextIs(SemverTokenType::Dot))
            break;
        tokens.Take();
    }
    version.prerelease = std::move(text);
    return Succeed(tokens.Next().position);
}

SemverParseResult ParseBuild(SemverTokens& tokens, SemanticVersion& version)
{
    std::string text;
    std::string identifier;
    for (;;)
    {
        const SemverParseResult result = ParseBuildIdentifier(tokens, identifier);
        if (!result.Ok())
            return result;
        if (!text.empty())
            text.push_back('.');
        text += identifier;
        if (!tokens.NextIs(SemverTokenType::Dot))
            break;
        tokens.Take();
    }
    version.build = std::move(text);
    return Succeed(tokens.Next().position);
}

SemverParseResult ParseVersionCore(SemverTokens& tokens, SemanticVersion& version)
{
    version = SemanticVersion();
    int32_t* numbers[] = {&version.major, &version.minor, &version.patch};
    for (size_t i = 0; i < 3; ++i)
    {
        if (i > 0)
        {
            const SemverToken& dot = tokens.Take();
            if (dot.type != SemverTokenType::Dot)
                return Invalid(dot.position);
        }
        const SemverParseResult number = ParseVersionNumber(tokens, *numbers[i]);
        if (!number.Ok())
            return number;
    }
    if (tokens.NextIs(SemverTokenType::Hyphen))
    {
        tokens.Take();
        const SemverParseResult prerelease = ParsePrerelease(tokens, version);
        if (!prerelease.Ok())
            return prerelease;
    }
    if (tokens.NextIs(SemverTokenType::Plus))
    {
        tokens.Take();
        return ParseBuild(tokens, version);
    }
    return Succeed(tokens.Next().position);
}

SemverParseResult ParseSemanticVersion(std::string_view text, SemanticVersion& version)
{
    SemverTokens tokens;
    const SemverParseResult tokenized = tokens.Tokenize(text);
    if (!tokenized.Ok())
        return tokenized;
    const SemverParseResult core = ParseVersionCore(tokens, version);
    if (!core.Ok())
        return core;
    const SemverToken& after = tokens.Take();
    if (after.type != SemverTokenType::End)
        return Invalid(after.position);
    return Succeed(text.size());
}

bool IsValidSemver(std::string_view text)
{
    SemanticVersion scratch;
    return ParseSemanticVersion(text, scratch).Ok();
}
