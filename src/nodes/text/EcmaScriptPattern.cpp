#include "nodes/text/EcmaScriptPattern.h"

#include <cctype>
#include <cstdio>

namespace
{
// What the last piece written was, for the quantifier rules.
enum class Piece
{
    None,       // start of the pattern or of an alternative: nothing to repeat
    Atom,       // something a quantifier may follow
    Assertion,  // ^, $, \b, \B: never repeated
    Quantifier, // may be followed by one "?" (lazy)
    Lazy,
};

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsAsciiWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string HexEscape(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof(text), "\\x%02X", byte);
    return text;
}

class Translator
{
public:
    explicit Translator(std::string_view pattern) : m_Pattern(pattern) {}

    std::optional<std::string> Run()
    {
        while (m_Position < m_Pattern.size())
        {
            if (!Step())
                return std::nullopt;
        }
        return m_Out;
    }

private:
    bool AtEnd() const { return m_Position >= m_Pattern.size(); }
    char Peek(size_t ahead = 0) const
    {
        return m_Position + ahead < m_Pattern.size() ? m_Pattern[m_Position + ahead] : '\0';
    }

    // One piece outside a bracket class.
    bool Step()
    {
        const char c = m_Pattern[m_Position++];
        switch (c)
        {
        case '^':
            m_Out += "(?:\\A|(?<=\\n))";
            m_Last = Piece::Assertion;
            return true;
        case '$':
            m_Out += "(?=\\n|\\z)";
            m_Last = Piece::Assertion;
            return true;
        case '.':
            m_Out += "[^\\n\\r]";
            m_Last = Piece::Atom;
            return true;
        case '|':
            m_Out += '|';
            m_Last = Piece::None;
            return true;
        case '(':
            return OpenGroup();
        case ')':
            m_Out += ')';
            m_Last = Piece::Atom;
            return true;
        case '[':
            return BracketClass();
        case '\\':
            return AtomEscape();
        case '*':
        case '+':
            return Quantifier(std::string(1, c));
        case '?':
            if (m_Last == Piece::Quantifier)
            {
                m_Out += '?';
                m_Last = Piece::Lazy;
                return true;
            }
            return Quantifier("?");
        case '{':
            return Braces();
        case ']':
        case '}':
            m_Out += '\\';
            m_Out += c;
            m_Last = Piece::Atom;
            return true;
        default:
            m_Out += c;
            m_Last = Piece::Atom;
            return true;
        }
    }

    // A quantifier repeats an atom; a second one (Perl's possessive "a++" among them) is no
    // ECMAScript.
    bool Quantifier(const std::string& text)
    {
        if (m_Last != Piece::Atom)
            return false;
        m_Out += text;
        m_Last = Piece::Quantifier;
        return true;
    }

    // "{n}", "{n,}" or "{n,m}"; any other brace is an error in the grammar.
    bool Braces()
    {
        const size_t start = m_Position - 1;
        size_t digits = 0;
        while (IsDigit(Peek()))
        {
            ++m_Position;
            ++digits;
        }
        if (digits == 0)
            return false;
        if (Peek() == ',')
        {
            ++m_Position;
            while (IsDigit(Peek()))
                ++m_Position;
        }
        if (Peek() != '}')
            return false;
        ++m_Position;
        return Quantifier(std::string(m_Pattern.substr(start, m_Position - start)));
    }

    // Groups: capturing, "(?:", and the lookaheads "(?=" and "(?!". Every other "(?" and Perl's
    // "(*VERB)" are not ECMAScript.
    bool OpenGroup()
    {
        if (Peek() == '*')
            return false;
        if (Peek() == '?')
        {
            const char kind = Peek(1);
            if (kind != ':' && kind != '=' && kind != '!')
                return false;
            m_Out += "(?";
            m_Out += kind;
            m_Position += 2;
        }
        else
        {
            m_Out += '(';
        }
        m_Last = Piece::None;
        return true;
    }

    // The escapes both grammars share the meaning of, else what it means in ECMAScript; Perl-only
    // letters are refused.
    bool AtomEscape()
    {
        if (AtEnd())
            return false;
        const char c = m_Pattern[m_Position];
        if (c == 'b' || c == 'B')
        {
            ++m_Position;
            m_Out += '\\';
            m_Out += c;
            m_Last = Piece::Assertion;
            return true;
        }
        if (c >= '1' && c <= '9')
        {
            const size_t start = m_Position;
            while (IsDigit(Peek()))
                ++m_Position;
            m_Out += "\\g{" + std::string(m_Pattern.substr(start, m_Position - start)) + "}";
            m_Last = Piece::Atom;
            return true;
        }
        if (!CharacterEscape())
            return false;
        m_Last = Piece::Atom;
        return true;
    }

    // An escape that stands for characters, the same outside and inside a bracket class.
    bool CharacterEscape()
    {
        const char c = m_Pattern[m_Position++];
        switch (c)
        {
        case 'd':
        case 'D':
        case 's':
        case 'S':
        case 'w':
        case 'W':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            m_Out += '\\';
            m_Out += c;
            return true;
        case 'v':
            m_Out += "\\x0B";
            return true;
        case 'c':
        {
            const char letter = Peek();
            if (!std::isalpha(static_cast<unsigned char>(letter)))
                return false;
            ++m_Position;
            m_Out += HexEscape(static_cast<unsigned char>(letter % 32));
            return true;
        }
        case 'x':
            if (!IsHex(Peek()) || !IsHex(Peek(1)))
                return false;
            m_Out += "\\x";
            m_Out += m_Pattern.substr(m_Position, 2);
            m_Position += 2;
            return true;
        case 'u':
            for (size_t i = 0; i < 4; ++i)
                if (!IsHex(Peek(i)))
                    return false;
            m_Out += "\\x{" + std::string(m_Pattern.substr(m_Position, 4)) + "}";
            m_Position += 4;
            return true;
        case '0':
            if (IsDigit(Peek()))
                return false;
            m_Out += "\\x00";
            return true;
        default:
            break;
        }
        if (IsAsciiWordCharacter(c))
            return false; // \A, \z, \Q, \K, \h, \p, \g, \k, ... are Perl's
        if (static_cast<unsigned char>(c) >= 0x80)
            m_Out += c; // an escaped byte of a multi-byte character stands for itself
        else
            m_Out += HexEscape(static_cast<unsigned char>(c)); // "\<" is a word start to Boost
        return true;
    }

    // "[...]" up to the first "]" that is not escaped; "[]" matches nothing and "[^]" any byte.
    bool BracketClass()
    {
        if (Peek() == ']')
        {
            ++m_Position;
            m_Out += "(?!)";
            m_Last = Piece::Atom;
            return true;
        }
        if (Peek() == '^' && Peek(1) == ']')
        {
            m_Position += 2;
            m_Out += "[\\s\\S]";
            m_Last = Piece::Atom;
            return true;
        }
        m_Out += '[';
        if (Peek() == '^')
        {
            ++m_Position;
            m_Out += '^';
        }
        while (!AtEnd())
        {
            const char c = m_Pattern[m_Position++];
            if (c == ']')
            {
                m_Out += ']';
                m_Last = Piece::Atom;
                return true;
            }
            if (c == '\\')
            {
                if (!ClassEscape())
                    return false;
            }
            else if (c == '[')
            {
                ClassName();
            }
            else
            {
                m_Out += c;
            }
        }
        return false; // no closing "]"
    }

    bool ClassEscape()
    {
        if (AtEnd())
            return false;
        const char c = Peek();
        if (c == 'b')
        {
            ++m_Position;
            m_Out += "\\x08";
            return true;
        }
        if (c >= '1' && c <= '9')
            return false; // no back reference inside a class
        return CharacterEscape();
    }

    // "[:alpha:]", "[.a.]" or "[=a=]" as a whole; any other "[" is a plain character.
    void ClassName()
    {
        const char kind = Peek();
        if (kind == ':' || kind == '.' || kind == '=')
        {
            const char close[] = {kind, ']', '\0'};
            const size_t end = m_Pattern.find(close, m_Position + 1);
            if (end != std::string_view::npos)
            {
                m_Out += '[';
                m_Out += m_Pattern.substr(m_Position, end + 2 - m_Position);
                m_Position = end + 2;
                return;
            }
        }
        m_Out += "\\[";
    }

    std::string_view m_Pattern;
    size_t m_Position = 0;
    std::string m_Out;
    Piece m_Last = Piece::None;
};
} // namespace

std::optional<std::string> EcmaScriptToBoostPattern(std::string_view pattern) { return Translator(pattern).Run(); }
