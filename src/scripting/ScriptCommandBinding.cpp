// executeCommand: a shell command run to its end, with its exit code and both output streams.

#include "core/CommandRunner.h"
#include "scripting/LuauScriptExecutor.h"
#include "scripting/ScriptBindings.h"

namespace
{
// Appends a chunk while the stream stays within the cap; past it, adds the note once and drops
// the rest, which is still read so the command never blocks on a full pipe.
void AppendCapped(std::string& text, bool& truncated, std::string_view chunk, const char* note)
{
    if (truncated)
        return;
    if (text.size() + chunk.size() > LuauScriptExecutor::kMaxCommandOutputBytes)
    {
        text += note;
        truncated = true;
        return;
    }
    text.append(chunk);
}

int ExecuteCommand(lua_State* L)
{
    const std::string command = CheckText(L, 1);
    if (command.empty())
        return luaL_error(L, "Command cannot be empty");
    LuauScriptExecutor& executor = RequireExecutor(L, "ScriptExecutor not available");
    const CommandResult result = LuauScriptExecutor::RunCommand(command, &executor.StopFlag());
    if (result.stopped)
        LuauScriptExecutor::RaiseInterrupted(L);

    lua_createtable(L, 0, 4);
    lua_pushnumber(L, result.exitCode);
    lua_setfield(L, -2, "exitCode");
    PushString(L, result.standardOutput);
    lua_setfield(L, -2, "stdout");
    PushString(L, result.standardError);
    lua_setfield(L, -2, "stderr");
    lua_pushboolean(L, result.exitCode == 0);
    lua_setfield(L, -2, "success");
    return 1;
}
} // namespace

CommandResult LuauScriptExecutor::RunCommand(const std::string& command, const std::atomic<bool>* stop)
{
    CommandResult result;
    bool outputTruncated = false;
    bool errorTruncated = false;
    const CommandRunner::Outcome outcome = CommandRunner::Run(
        command,
        [&](CommandStream stream, std::string_view chunk) {
            if (stream == CommandStream::Output)
                AppendCapped(result.standardOutput, outputTruncated, chunk,
                             "\n[Output truncated: maximum size limit reached]");
            else
                AppendCapped(result.standardError, errorTruncated, chunk,
                             "\n[Error output truncated: maximum size limit reached]");
        },
        CommandRunner::Completion::StreamsClosed, stop);
    result.exitCode = outcome.exitCode;
    result.stopped = outcome.stopped;
    if (!outcome.setupError.empty())
        result.standardError = outcome.setupError;
    return result;
}

void InstallCommandBinding(lua_State* L) { SetGlobalFunction(L, "executeCommand", ExecuteCommand); }
