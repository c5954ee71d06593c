#pragma once

#include "core/CommandSplitResult.h"

#include <string>

// Checks a command string and prepares it for `/bin/sh -c`. The shell form keeps the user's own
// quoting so the shell reads it as written; the token form decides whether the command is
// acceptable (no open quote, at least one token). Stateless; runs on the caller's thread.
class CommandLineSplitter
{
public:
    static CommandSplitResult Split(const std::string& command);

    // Joins lines into one: a trailing backslash (and the whitespace before it) is dropped,
    // and every line break becomes one blank.
    static std::string JoinContinuationLines(const std::string& text);
    // Fills shellCommand; always succeeds.
    static void QuoteForShell(const std::string& text, CommandSplitResult& result);
    // Fills program, args, success and error.
    static void Tokenize(const std::string& text, CommandSplitResult& result);
};
