/*
 * Matches one pattern against one subject by walking a pointer through each. MatchAt clears the
 * captures and depth of the last attempt, then Match works through the pattern items. Captures and
 * the repetitions *, + and - call Match again for everything after them, so a non-null result from
 * any of these means the whole rest of the pattern matched. A null result sends control back to
 * the caller, which undoes its capture change or tries another length. ClassEnd finds where an
 * item ends and rejects a cut-off one before SingleMatch or MatchSet reads its characters.
 */
#include "scripting/LuaPattern.h"

#include <array>
#include <cstring>

namespace
{
// The character classes in the C locale, whatever locale the program runs in.
enum ClassBit : unsigned char
{
    kAlpha = 1,
    kDigit = 2,
    kLower = 4,
    kUpper = 8,
    kSpace = 16,
    kControl = 32,
    kPunctuation = 64,
    kHexDigit = 128,
};

constexpr std::array<unsigned char, 256> MakeClassTable()
{
    // One character may carry several bits: 'a' gets kAlpha, kLower and kHexDigit, 1 + 4 + 128 =
    // 133.
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
    {
        unsigned char bits = 0;
        if (c >= 'a' && c <= 'z')
            bits |= kAlpha | kLower;
        if (c >= 'A' && c <= 'Z')
            bits |= kAlpha | kUpper;
        if (c >= '0' && c <= '9')
            bits |= kDigit | kHexDigit;
        if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            bits |= kHexDigit;
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            bits |= kSpace;
        if (c < 32 || c == 127)
            bits |= kControl;
        // Has to follow the letter and digit tests, since punctuation is whatever printable
        // character they left unmarked.
        if (c > 32 && c < 127 && !(bits & (kAlpha | kDigit)))
            bits |= kPunctuation;
        table[static_cast<size_t>(c)] = bits;
    }
    return table;
}

constexpr std::array<unsigned char, 256> kClasses = MakeClassTable();

const char kSpecials[] = "^$*+?.([%-";
} // namespace

LuaPattern::LuaPattern(const char* subject, size_t subjectLength, const char* pattern, size_t patternLength,
                       Check check, void* checkData)
    : m_SubjectBegin(subject),
      m_SubjectEnd(subject + subjectLength),
      m_Pattern(pattern),
      m_Check(check),
      m_CheckData(checkData)
{
    const void* zero = std::memchr(pattern, 0, patternLength);
    m_PatternEnd = zero ? static_cast<const char*>(zero) : pattern + patternLength;
}

bool LuaPattern::HasSpecials(const char* pattern, size_t length)
{
    for (size_t i = 0; i < length; ++i)
    {
        // strchr also finds the terminator of kSpecials, so without the first test a zero byte
        // would count as special.
        if (pattern[i] != 0 && std::strchr(kSpecials, pattern[i]))
            return true;
    }
    return false;
}

const char* LuaPattern::MatchAt(const char* s, const char* p)
{
    // The depth needs resetting too: the "pattern too complex" throw in Match comes before the
    // scope that would undo its increment. m_Steps is left running, so many short attempts in a
    // row still reach the check.
    m_Level = 0;
    m_Depth = 0;
    return Match(s, p);
}

bool LuaPattern::MatchClass(unsigned char c, unsigned char cl)
{
    const unsigned char bits = kClasses[c];
    bool result;
    // Only a letter can land on one of these cases: 'A' is 0x41 and becomes 0x61, while digits and
    // punctuation fall to the default.
    switch (cl | 0x20) // the lower case of a letter
    {
    case 'a':
        result = bits & kAlpha;
        break;
    case 'c':
        result = bits & kControl;
        break;
    case 'd':
        result = bits & kDigit;
        break;
    case 'g':
        result = c > 32 && c < 127;
        break;
    case 'l':
        result = bits & kLower;
        break;
    case 'p':
        result = bits & kPunctuation;
        break;
    case 's':
        result = bits & kSpace;
        break;
    case 'u':
        result = bits & kUpper;
        break;
    case 'w':
        result = bits & (kAlpha | kDigit);
        break;
    case 'x':
        result = bits & kHexDigit;
        break;
    case 'z':
        result = c == 0;
        break;
    default: // any other escaped character stands for itself
        // Returns ahead of the complement below, so %Q matches just 'Q', not everything except it.
        return cl == c;
    }
    // An upper-case class letter is the complement.
    return (kClasses[cl] & kUpper) ? !result : result;
}

bool LuaPattern::MatchSet(unsigned char c, const char* p, const char* ec)
{
    // p is at '[', ec at the closing ']'.
    bool complement = false;
    ++p;
    if (*p == '^')
    {
        complement = true;
        ++p;
    }
    // Bounded by ec instead of by the next ']', so in "[]a]" the first ']' is compared as a
    // member.
    while (p < ec)
    {
        if (*p == '%')
        {
            ++p;
            if (MatchClass(c, static_cast<unsigned char>(*p)))
                return !complement;
            ++p;
        }
        else if (p[1] == '-' && p + 2 < ec)
        {
            // Compared unsigned, so bytes above 127 sort after ASCII. In "[a-]" p + 2 is already
            // ec, so no range is formed and '-' is an ordinary member.
            if (static_cast<unsigned char>(p[0]) <= c && c <= static_cast<unsigned char>(p[2]))
                return !complement;
            p += 3;
        }
        else
        {
            if (static_cast<unsigned char>(*p) == c)
                return !complement;
            ++p;
        }
    }
    return complement;
}

const char* LuaPattern::ClassEnd(const char* p) const
{
    // Reads *p unchecked: callers make sure p is before m_PatternEnd. The result is one past the
    // item; for "[^]x]+" it points at the '+'.
    const char c = *p++;
    if (c == '%')
    {
        if (p >= m_PatternEnd)
            throw LuaPatternError{"malformed pattern (ends with '%')"};
        return p + 1;
    }
    if (c != '[')
        return p;
    if (p < m_PatternEnd && *p == '^')
        ++p;
    // The first character of a set is a member even when it is ']'.
    for (bool first = true;; first = false)
    {
        if (p >= m_PatternEnd)
            throw LuaPatternError{"malformed pattern (missing ']')"};
        if (!first && *p == ']')
            return p + 1;
        // Steps over the '%' so that an escaped ']' does not close the set.
        if (*p == '%' && ++p >= m_PatternEnd)
            throw LuaPatternError{"malformed pattern (missing ']')"};
        ++p;
    }
}

bool LuaPattern::SingleMatch(const char* s, const char* p, const char* ep) const
{
    // The end of the subject matches no item, not even "[^a]"; this is what stops the repetition
    // loops.
    if (s >= m_SubjectEnd)
        return false;
    const auto c = static_cast<unsigned char>(*s);
    switch (*p)
    {
    case '.':
        return true;
    case '%':
        return MatchClass(c, static_cast<unsigned char>(p[1]));
    case '[':
        return MatchSet(c, p, ep - 1);
    default:
        return static_cast<unsigned char>(*p) == c;
    }
}

const char* LuaPattern::MatchBalance(const char* s, const char* p)
{
    if (p + 1 >= m_PatternEnd)
        throw LuaPatternError{"malformed pattern (missing arguments to '%b')"};
    if (s >= m_SubjectEnd || *s != p[0])
        return nullptr;
    const char open = p[0];
    const char close = p[1];
    int depth = 1;
    while (++s < m_SubjectEnd)
    {
        // This loop can cross a long subject without returning to Match, so it counts its own
        // steps.
        Step();
        // Testing the closer first lets both delimiters be the same character. For "()" on
        // "(a(b)c)d" the depth goes 1, 2, 1, 0 and the result points at 'd'.
        if (*s == close)
        {
            if (--depth == 0)
                return s + 1;
        }
        else if (*s == open)
        {
            ++depth;
        }
    }
    return nullptr;
}

const char* LuaPattern::MaxExpand(const char* s, const char* p, const char* ep)
{
    // Signed, because the loop below ends when count drops to -1, after zero repetitions were
    // tried. With "a*ab" on "aaab" count reaches 3, the rest fails there, and 2 succeeds.
    ptrdiff_t count = 0;
    while (SingleMatch(s + count, p, ep))
    {
        ++count;
        Step();
    }
    // The longest run first, then one shorter at a time.
    for (; count >= 0; --count)
    {
        if (const char* end = Match(s + count, ep + 1))
            return end;
    }
    return nullptr;
}

const char* LuaPattern::MinExpand(const char* s, const char* p, const char* ep)
{
    for (;;)
    {
        // The rest is tried before each extra character, so "<.->" on "<a>b>" stops after "<a>".
        // Match counts the steps here.
        if (const char* end = Match(s, ep + 1))
            return end;
        if (!SingleMatch(s, p, ep))
            return nullptr;
        ++s;
    }
}

const char* LuaPattern::StartCapture(const char* s, const char* p, ptrdiff_t what)
{
    if (m_Level >= kMaxCaptures)
        throw LuaPatternError{"too many captures"};
    m_Captures[m_Level] = {s, what};
    ++m_Level;
    const char* end = Match(s, p);
    // Gives the slot back, so another attempt by a caller numbers its captures the same way.
    if (!end)
        --m_Level;
    return end;
}

const char* LuaPattern::EndCapture(const char* s, const char* p)
{
    // Searches back for the innermost open capture. In "((a)b)" the first ')' closes index 1 and
    // the second passes over it to close index 0; position captures are passed over too.
    int open = m_Level - 1;
    while (open >= 0 && m_Captures[open].length != kUnfinished)
        --open;
    if (open < 0)
        throw LuaPatternError{"invalid pattern capture"};
    m_Captures[open].length = s - m_Captures[open].start;
    const char* end = Match(s, p);
    // Reopened so that a caller retrying with another length finds it open when it reaches this
    // ')' again.
    if (!end)
        m_Captures[open].length = kUnfinished;
    return end;
}

const char* LuaPattern::MatchBackReference(const char* s, char digit)
{
    // %0 gives -1 and is refused like a capture not yet closed.
    const int index = digit - '1';
    if (index < 0 || index >= m_Level || m_Captures[index].length == kUnfinished)
        throw LuaPatternError{"invalid capture index"};
    const Capture& capture = m_Captures[index];
    // A position capture holds no text to compare: it never matches.
    if (capture.length == kPosition)
        return nullptr;
    const auto length = static_cast<size_t>(capture.length);
    // The length test comes first to keep memcmp inside the subject. An empty capture matches
    // without moving s.
    if (static_cast<size_t>(m_SubjectEnd - s) >= length && std::memcmp(capture.start, s, length) == 0)
        return s + length;
    return nullptr;
}

const char* LuaPattern::Match(const char* s, const char* p)
{
    if (++m_Depth > kMaxDepth)
        throw LuaPatternError{"pattern too complex"};
    // Lowers the count on every return and exception. Looping adds no depth, so a long run of
    // plain characters stays at one level.
    struct DepthScope
    {
        int& depth;
        ~DepthScope() { --depth; }
    } scope{m_Depth};

    // Items that need no backtracking continue in this loop; the others recurse for the rest.
    for (;;)
    {
        Step();
        // Success even if a '(' was never closed; that capture keeps the length kUnfinished.
        if (p == m_PatternEnd)
            return s;
        switch (*p)
        {
        case '(':
            if (p + 1 < m_PatternEnd && p[1] == ')')
                return StartCapture(s, p + 2, kPosition);
            return StartCapture(s, p + 1, kUnfinished);
        case ')':
            return EndCapture(s, p + 1);
        case '$':
            if (p + 1 == m_PatternEnd)
                return s == m_SubjectEnd ? s : nullptr;
            break; // a '$' elsewhere is an ordinary character
        case '%':
            if (p + 1 >= m_PatternEnd)
                break; // ClassEnd reports it
            if (p[1] == 'b')
            {
                s = MatchBalance(s, p + 2);
                if (!s)
                    return nullptr;
                // Past '%', 'b' and the two delimiters. A balanced run has a single possible end,
                // so there is nothing to retry.
                p += 4;
                continue;
            }
            if (p[1] == 'f')
            {
                p += 2;
                if (p >= m_PatternEnd || *p != '[')
                    throw LuaPatternError{"missing '[' after '%f' in pattern"};
                const char* ep = ClassEnd(p);
                // Both edges of the subject count as a zero byte. "%f[%w]" on " the" matches at
                // 't', since the space is outside the set and 't' inside; s does not move.
                const auto previous = static_cast<unsigned char>(s == m_SubjectBegin ? 0 : s[-1]);
                const auto current = static_cast<unsigned char>(s < m_SubjectEnd ? *s : 0);
                if (MatchSet(previous, p, ep - 1) || !MatchSet(current, p, ep - 1))
                    return nullptr;
                p = ep;
                continue;
            }
            if (p[1] >= '0' && p[1] <= '9')
            {
                s = MatchBackReference(s, p[1]);
                if (!s)
                    return nullptr;
                p += 2;
                continue;
            }
            break;
        default:
            break;
        }

        // A single-character class, perhaps with a repetition after it.
        const char* ep = ClassEnd(p);
        // Zero can stand for "no repetition" because the pattern was cut at its first zero byte.
        const char repetition = ep < m_PatternEnd ? *ep : '\0';
        if (repetition == '?')
        {
            if (SingleMatch(s, p, ep))
            {
                if (const char* end = Match(s + 1, ep + 1))
                    return end;
            }
            // Taking the character failed or was impossible, so the item is skipped in this same
            // call, with no added depth.
            p = ep + 1;
            continue;
        }
        if (repetition == '*')
            return MaxExpand(s, p, ep);
        // One match is required, then the remainder is handled as '*' from the next character.
        if (repetition == '+')
            return SingleMatch(s, p, ep) ? MaxExpand(s + 1, p, ep) : nullptr;
        if (repetition == '-')
            return MinExpand(s, p, ep);
        if (!SingleMatch(s, p, ep))
            return nullptr;
        ++s;
        p = ep;
    }
}
