/*
 * Split trims the command, joins its lines into one and hands that same text to two independent
 * passes. QuoteForShell produces the text for the shell, while Tokenize walks it character by
 * character to find the program, its arguments and an open quote. Split then merges the two
 * results, taking the error text from Tokenize alone. Tokenize knows only quotes, backslashes and
 * whitespace, so pipes, variables and redirections are plain characters to it.
 */
#include "core/CommandLineSplitter.h"

#include <vector>

namespace
{
// The six whitespace characters of the "C" locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
} // namespace

CommandSplitResult CommandLineSplitter::Split(const std::string& command)
{
    CommandSplitResult result;
    size_t begin = 0;
    size_t end = command.size();
    while (begin < end && IsSpace(command[begin]))
        ++begin;
    while (end > begin && IsSpace(command[end - 1]))
        --end;
    if (begin == end)
    {
        result.success = false;
        result.error = "Command is empty";
        return result;
    }

    std::string joined = JoinContinuationLines(command.substr(begin, end - begin));
    CommandSplitResult quoted;
    QuoteForShell(joined, quoted);
    CommandSplitResult tokens;
    Tokenize(joined, tokens);

    result.shellCommand = std::move(quoted.shellCommand);
    result.program = std::move(tokens.program);
    result.args = std::move(tokens.args);
    // A command Tokenize refuses still has shellCommand filled, so success must be looked at
    // first.
    result.success = quoted.success && tokens.success;
    result.error = std::move(tokens.error);
    return result;
}

std::string CommandLineSplitter::JoinContinuationLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        // After a final line break start equals the size, so no empty last line is added.
        start = end + 1;
    }

    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::string& line = lines[i];
        // "ls \" followed by "-l" becomes "ls -l": the backslash and the blank before it go, and
        // the join adds one blank back.
        if (!line.empty() && line.back() == '\\')
        {
            line.pop_back();
            while (!line.empty() && IsSpace(line.back()))
                line.pop_back();
        }
        if (i > 0)
            joined += ' ';
        joined += line;
    }
    return joined;
}

void CommandLineSplitter::QuoteForShell(const std::string& text, CommandSplitResult& result)
{
    // /bin/sh gets the command as the user wrote it, so its own quoting applies; wrapping it in
    // quotes would make the whole line one word. Carriage returns (from CRLF text) are dropped,
    // since the shell would read them as part of a word.
    std::string shell;
    shell.reserve(text.size());
    for (char c : text)
    {
        if (c == '\r')
            continue;
        shell += c == '\n' ? ' ' : c;
    }
    result.shellCommand = std::move(shell);
    result.success = true;
}

void CommandLineSplitter::Tokenize(const std::string& text, CommandSplitResult& result)
{
    std::vector<std::string> tokens;
    std::string token;
    bool escape = false;
    bool inDouble = false;
    bool inSingle = false;
    bool inBacktick = false;

    for (char c : text)
    {
        if (escape)
        {
            if (c == 'n')
                token += '\n';
            else if (c == 'r')
                token += '\r';
            else if (c == 't')
                token += '\t';
            else
                token += c;
            escape = false;
            continue;
        }
        if (c == '\\')
        {
            escape = true;
            continue;
        }
        // Each kind of quote counts only outside the other two, so the apostrophe in "it's" is
        // kept as text.
        if (c == '"' && !inSingle && !inBacktick)
        {
            inDouble = !inDouble;
            continue;
        }
        if (c == '\'' && !inDouble && !inBacktick)
        {
            inSingle = !inSingle;
            continue;
        }
        if (c == '`' && !inDouble && !inSingle)
        {
            inBacktick = !inBacktick;
            continue;
        }
        if (IsSpace(c) && !inDouble && !inSingle && !inBacktick)
        {
            // A run of blanks ends one token and adds no empty ones.
            if (!token.empty())
                tokens.push_back(std::move(token));
            // A moved-from string has unspecified contents, so it is emptied before reuse.
            token.clear();
            continue;
        }
        token += c;
    }

    if (!token.empty())
        tokens.push_back(std::move(token));
    else if (!tokens.empty() && !text.empty() && !IsSpace(text.back()))
        tokens.emplace_back(); // a trailing "" is an empty last argument

    result.program.clear();
    result.args.clear();
    // A flag still set here means its quote never closed. Tested before the token count, so a lone
    // quote mark is reported as unclosed, not as a missing command.
    if (inDouble || inSingle || inBacktick)
    {
        result.success = false;
        result.error = "Unclosed quote in command";
        return;
    }
    // Reached by a command that is only "", which leaves no token.
    if (tokens.empty())
    {
        result.success = false;
        result.error = "No command found";
        return;
    }
    result.program = tokens.front();
    result.args.assign(tokens.begin() + 1, tokens.end());
    result.success = true;
    result.error.clear();
}
