#pragma once

#include <cstddef>

// A failure of a malformed pattern; the message is a literal ("unfinished capture", ...).
struct LuaPatternError
{
    const char* message;
};

// Lua 5.1 patterns (with LuaJIT's %g) over a byte string: the matcher behind string.find, match,
// gmatch and gsub. A backtracking match can take exponential time, so the matcher calls `check`
// every kStepsPerCheck steps; the check may end the match by raising or throwing. A pattern ends
// at its first zero byte, as in Lua 5.1 (a zero is written %z).
//
// Errors of the pattern throw LuaPatternError, found as the match reaches them.
class LuaPattern
{
public:
    static constexpr int kMaxCaptures = 32;
    // Nested pattern items a match may hold at once before "pattern too complex": far more than
    // any written pattern, far less than what would overflow a thread's stack.
    static constexpr int kMaxDepth = 2000;
    static constexpr unsigned kStepsPerCheck = 4096;
    static constexpr ptrdiff_t kUnfinished = -1;
    static constexpr ptrdiff_t kPosition = -2;

    struct Capture
    {
        const char* start;
        ptrdiff_t length; // or kUnfinished, kPosition
    };
    using Check = void (*)(void* data);

    LuaPattern(const char* subject, size_t subjectLength, const char* pattern, size_t patternLength,
               Check check = nullptr, void* checkData = nullptr);

    const char* PatternStart() const { return m_Pattern; }
    const char* PatternEnd() const { return m_PatternEnd; }
    const char* SubjectBegin() const { return m_SubjectBegin; }
    const char* SubjectEnd() const { return m_SubjectEnd; }

    // Matches the items from `p` on at exactly `s`: the end of the match, or null. Captures are
    // those of the last attempt.
    const char* MatchAt(const char* s, const char* p);

    int CaptureCount() const { return m_Level; }
    const Capture& CaptureAt(int index) const { return m_Captures[index]; }

    // True when the pattern holds one of the characters that make it more than plain text.
    static bool HasSpecials(const char* pattern, size_t length);

private:
    void Step()
    {
        if (++m_Steps == kStepsPerCheck)
        {
            m_Steps = 0;
            if (m_Check)
                m_Check(m_CheckData);
        }
    }
    const char* Match(const char* s, const char* p);
    const char* ClassEnd(const char* p) const;
    bool SingleMatch(const char* s, const char* p, const char* ep) const;
    static bool MatchClass(unsigned char c, unsigned char cl);
    static bool MatchSet(unsigned char c, const char* p, const char* ec);
    const char* MatchBalance(const char* s, const char* p);
    const char* MaxExpand(const char* s, const char* p, const char* ep);
    const char* MinExpand(const char* s, const char* p, const char* ep);
    const char* StartCapture(const char* s, const char* p, ptrdiff_t what);
    const char* EndCapture(const char* s, const char* p);
    const char* MatchBackReference(const char* s, char digit);

    const char* m_SubjectBegin;
    const char* m_SubjectEnd;
    const char* m_Pattern;
    const char* m_PatternEnd;
    Check m_Check;
    void* m_CheckData;
    unsigned m_Steps = 0;
    int m_Depth = 0;
    int m_Level = 0;
    Capture m_Captures[kMaxCaptures];
};
