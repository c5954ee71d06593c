/*
 * Parses semantic version text into a record and writes a record back as text. The whole text is
 * first cut into tokens closed by an End token; the parse steps then move one shared cursor over
 * that list, taking what they need and peeking at what follows. Tokenize therefore has to run
 * before the other steps. Each step returns a position and an error code, and callers pass the
 * first failure up unchanged. Tokens carry offsets, so the prerelease and build are copied out of
 * the original text, which must stay alive until parsing ends.
 */
#include "nodes/semver/SemanticVersion.h"

namespace
{
SemverParseResult Succeed(size_t position) { return {position, SemverError::None}; }

SemverParseResult Invalid(size_t position) { return {position, SemverError::InvalidArgument}; }

// The tokens of one character, by byte; "<", ">" and "|" may take a second character and are
// read apart.
struct CharacterClass
{
    bool isToken = false;
    SemverTokenType type = SemverTokenType::End;
    char value = 0;
};

struct CharacterTable
{
    CharacterClass entries[256];

    // Entries not set here keep isToken false. That sends "<", ">" and "|" as well as unknown
    // bytes on to NextPairToken, which tells them apart.
    constexpr CharacterTable()
    {
        entries[static_cast<unsigned char>(' ')] = {true, SemverTokenType::Space, 0};
        entries[static_cast<unsigned char>('.')] = {true, SemverTokenType::Dot, 0};
        entries[static_cast<unsigned char>('+')] = {true, SemverTokenType::Plus, 0};
        entries[static_cast<unsigned char>('-')] = {true, SemverTokenType::Hyphen, 0};
        entries[static_cast<unsigned char>('=')] = {true, SemverTokenType::RangeOperator,
                                                    static_cast<char>(SemverOperator::Equal)};
        // A digit stores its numeric value, '7' as 7, because ParseVersionNumber calculates with
        // it; a letter stores itself.
        for (char c = '0'; c <= '9'; ++c)
            entries[static_cast<unsigned char>(c)] = {true, SemverTokenType::Digit, static_cast<char>(c - '0')};
        for (char c = 'A'; c <= 'Z'; ++c)
            entries[static_cast<unsigned char>(c)] = {true, SemverTokenType::Letter, c};
        for (char c = 'a'; c <= 'z'; ++c)
            entries[static_cast<unsigned char>(c)] = {true, SemverTokenType::Letter, c};
    }
};

constexpr CharacterTable kCharacters;

bool IsIdentifierToken(const SemverToken& token)
{
    return token.type == SemverTokenType::Hyphen || token.type == SemverTokenType::Letter ||
           token.type == SemverTokenType::Digit;
}

// A run of hyphens, letters and digits; an empty identifier fails at the token found instead.
// Each of those tokens is one character, so the identifier is the text between the first and the
// last of them.
SemverParseResult ParseIdentifier(SemverTokens& tokens, std::string& identifier)
{
    // Take does not move past End, so a text that stops here fails at its own length. The
    // reference stays valid because parsing does not resize the token buffer.
    const SemverToken& first = tokens.Take();
    if (!IsIdentifierToken(first))
        return Invalid(first.position);
    size_t last = first.position;
    while (IsIdentifierToken(tokens.Next()))
        last = tokens.Take().position;
    // In "1.0.0-rc.1" the "r" is at 6 and the "c" at 7, so the copy starts at 6 and takes 7 - 6 +
    // 1 = 2 characters.
    identifier.assign(tokens.Text().substr(first.position, last - first.position + 1));
    return Succeed(tokens.Next().position);
}

// True for an empty text as well; its callers pass only identifiers that parsed and so hold at
// least one character.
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
    // Ten digits are enough for the largest uint32_t, 4294967295. They come out lowest first, 120
    // as '0', '2', '1', and are appended in reverse.
    char digits[10];
    size_t count = 0;
    uint32_t rest = static_cast<uint32_t>(number);
    // The body runs once before the test, so 0 gives "0" and not an empty text.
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

// Does no bounds check: the caller's buffer must have room at index count. Tokenize sizes it for
// that.
void SemverLexer::PushToken(SemverToken* tokens, size_t& count, SemverTokenType type, size_t position, char value)
{
    tokens[count++] = SemverToken{type, value, position};
}

// The caller must check AtEnd first, since the byte at the offset is read without a test. The
// offset moves on even when the byte turns out to start no token.
SemverParseResult SemverLexer::NextToken(SemverToken* tokens, size_t& count)
{
    const size_t start = m_Offset;
    const CharacterClass& single = kCharacters.entries[static_cast<unsigned char>(m_Text[m_Offset++])];
    if (single.isToken)
    {
        PushToken(tokens, count, single.type, start, single.value);
        return Succeed(m_Offset);
    }
    return NextPairToken(tokens, count, start);
}

// On entry m_Offset is already start + 1, the place of a possible second character.
SemverParseResult SemverLexer::NextPairToken(SemverToken* tokens, size_t& count, size_t start)
{
    const char c = m_Text[start];
    if (c == '<' || c == '>')
    {
        SemverOperator kind = c == '<' ? SemverOperator::Less : SemverOperator::Greater;
        if (m_Offset < m_Length && m_Text[m_Offset] == '=')
        {
            ++m_Offset;
            kind = c == '<' ? SemverOperator::LessOrEqual : SemverOperator::GreaterOrEqual;
        }
        // The position is that of the operator's last character: in "<=1" it is 1, in "<1" it is
        // 0.
        PushToken(tokens, count, SemverTokenType::RangeOperator, m_Offset - 1, static_cast<char>(kind));
        return Succeed(m_Offset);
    }
    if (c == '|' && m_Offset < m_Length && m_Text[m_Offset] == '|')
    {
        ++m_Offset;
        PushToken(tokens, count, SemverTokenType::LogicalOr, start + 1);
        return Succeed(m_Offset);
    }
    return Invalid(start);
}

SemverParseResult SemverTokens::Tokenize(std::string_view text)
{
    // Every character makes at most one token, and the End token follows.
    SemverToken* tokens = m_Inline;
    // A text of 63 characters still fits the inline buffer together with its End token; one of 64
    // goes to the heap.
    if (text.size() + 1 > kInlineTokens)
    {
        m_Heap.resize(text.size() + 1);
        tokens = m_Heap.data();
    }
    m_Tokens = tokens;
    // Only a view is kept, so the caller's characters must outlive the use of these tokens.
    m_Text = text;
    m_Cursor = 0;
    size_t count = 0;
    SemverLexer lexer(text);
    while (!lexer.AtEnd())
    {
        const SemverParseResult result = lexer.NextToken(tokens, count);
        if (!result.Ok())
        {
            // The list stays well formed for a caller that looks at it anyway.
            SemverLexer::PushToken(tokens, count, SemverTokenType::End, text.size());
            return result;
        }
    }
    SemverLexer::PushToken(tokens, count, SemverTokenType::End, text.size());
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
        // In "1.02.3" the second number ends as 0, and ParseVersionCore then finds the digit at
        // offset 3 where it wants a dot.
        return Succeed(tokens.Next().position);
    }
    // Past the bound the value stops growing, so any number of digits is refused without overflow.
    int64_t value = first.value;
    size_t lastDigit = first.position;
    while (tokens.NextIs(SemverTokenType::Digit))
    {
        const SemverToken& digit = tokens.Take();
        lastDigit = digit.position;
        // The largest value that still grows is 2147483647, and ten times that plus 9 is
        // 21474836479, which fits easily in an int64_t.
        if (value <= kSemverNumberMax)
            value = value * 10 + digit.value;
    }
    // The whole run of digits has been taken by now, so the error points at its last digit, not at
    // the one that crossed the bound.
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
    // A number may not start with 0: "01" is refused at its first character, while "0" alone and
    // "0a", which is not a number, pass.
    if (identifier.size() > 1 && identifier[0] == '0' && AllDigits(identifier))
        return Invalid(start);
    return result;
}

// Unlike a prerelease identifier, this one may be a number with leading zeros, such as "001".
SemverParseResult ParseBuildIdentifier(SemverTokens& tokens, std::string& identifier)
{
    return ParseIdentifier(tokens, identifier);
}

SemverParseResult ParsePrerelease(SemverTokens& tokens, SemanticVersion& version)
{
    // Identifier tokens are single characters, so the identifiers joined by "." are exactly the
    // text from the first one's start to the last one's end.
    const size_t start = tokens.Next().position;
    size_t end = start;
    for (;;)
    {
        const size_t identifierStart = tokens.Next().position;
        // The entry is appended before its text is parsed, so a failure leaves an unfinished entry
        // at the end of the list.
        PrereleaseIdentifier& identifier = version.prereleaseIdentifiers.emplace_back();
        const SemverParseResult result = ParsePrereleaseIdentifier(tokens, identifier.text);
        if (!result.Ok())
            return result;
        identifier.numeric = AllDigits(identifier.text);
        end = identifierStart + identifier.text.size();
        if (!tokens.NextIs(SemverTokenType::Dot))
            break;
        // Once the dot is taken, another identifier must follow: "alpha." fails at the end of the
        // text and "alpha..1" at the second dot.
        tokens.Take();
    }
    version.prerelease.assign(tokens.Text().substr(start, end - start));
    return Succeed(tokens.Next().position);
}

SemverParseResult ParseBuild(SemverTokens& tokens, SemanticVersion& version)
{
    const size_t start = tokens.Next().position;
    size_t end = start;
    // One string is reused for every identifier and serves only to measure it; the record keeps
    // the joined text alone.
    std::string identifier;
    for (;;)
    {
        const size_t identifierStart = tokens.Next().position;
        const SemverParseResult result = ParseBuildIdentifier(tokens, identifier);
        if (!result.Ok())
            return result;
        end = identifierStart + identifier.size();
        if (!tokens.NextIs(SemverTokenType::Dot))
            break;
        tokens.Take();
    }
    version.build.assign(tokens.Text().substr(start, end - start));
    return Succeed(tokens.Next().position);
}

SemverParseResult ParseVersionCore(SemverTokens& tokens, SemanticVersion& version)
{
    // Reset in place, so a record parsed into again keeps its buffers.
    version.major = 0;
    // The same value as the record's default; it is replaced once the second number has parsed.
    version.minor = 1;
    version.patch = 0;
    version.prerelease.clear();
    version.build.clear();
    version.prereleaseIdentifiers.clear();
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
    // The hyphen is tested before the plus because build identifiers may contain hyphens:
    // "1.0.0+a-b" has the build "a-b" and no prerelease. A plus cannot belong to an identifier, so
    // it ends the prerelease.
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
    // The whole text is tokenised before any grammar is checked, so an unknown byte is reported
    // first: "x.2.3#" fails at 5, not at 0. The record is untouched in that case.
    const SemverParseResult tokenized = tokens.Tokenize(text);
    if (!tokenized.Ok())
        return tokenized;
    const SemverParseResult core = ParseVersionCore(tokens, version);
    if (!core.Ok())
        return core;
    // Spaces and range operators are valid tokens, so they get past Tokenize and are refused here:
    // "1.2.3 " fails at offset 5.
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
