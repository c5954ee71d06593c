/*
 * Runs a command text on a background worker while the flow goes on through "Continue". Execute
 * marks the node as running in the session state and starts the work; the worker logs the output
 * line by line, then hands back a finish step that records the exit code.
 * ChooseAfterBackgroundWork later reads that code to pick "Success" or "Failed". The session keys
 * tie these steps together, so each step must build them from the same prefix.
 */
#include "nodes/system/CommandlineNodeType.h"

#include <climits>
#include <cmath>
#include <filesystem>

#include "core/CommandRunner.h"
#include "core/Logger.h"
#include "engine/FlowExecutor.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "engine/SessionState.h"

NodeDefinition CommandlineNodeType::Definition()
{
    return {.type = "Commandline",
            .name = "Commandline",
            .category = "System",
            .inputs = {{"Command", "string"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecContinue, kExecSuccess, kExecFailed},
            .color = {150, 200, 150}};
}

namespace
{
constexpr size_t kLoggedCommandBytes = 200;
constexpr size_t kHexDumpBytes = 20;

// The session keys of one node, built from one prefix. It holds plain strings, so the worker can
// carry its own copy after Execute has returned.
struct CommandKeys
{
    std::string running;
    std::string completed;
    std::string continueFired;
    std::string exitCode;

    explicit CommandKeys(const std::string& prefix)
        : running(prefix + "_running"),
          completed(prefix + "_completed"),
          continueFired(prefix + "_continue_fired"),
          exitCode(prefix + "_exitcode")
    {
    }
};

// An exit code as the session holds it (a number), truncated toward zero; a value no int holds
// (a flow may overwrite the key with anything) reads as -1, a failed command.
int RecordedExitCode(const SessionState& state, const std::string& key)
{
    // A key that was never written reads as -1, which counts as a failure. Truncating first turns
    // 3.9 into 3 before the range test.
    const double code = std::trunc(state.GetNumber(key, -1.0));
    // Written as a negated range test so that NaN, for which both comparisons are false, also ends
    // as -1 instead of reaching the cast.
    if (!(code >= INT_MIN && code <= INT_MAX))
        return -1;
    return static_cast<int>(code);
}

std::string SucceededLine() { return "Commandline: Command succeeded (exit code 0), following Success output"; }

std::string FailedLine(int exitCode)
{
    return "Commandline: Command failed (exit code " + std::to_string(exitCode) + "), following Failed output";
}

void ChooseByExitCode(const NodeExecutionContext& context, int exitCode)
{
    if (exitCode == 0)
        context.ChooseOutput("Success", SucceededLine());
    else
        context.ChooseOutput("Failed", FailedLine(exitCode));
}

// Builds the debug line for a received command. The length and both limits count bytes, and the
// hex dump shows the first 20 of them, which makes unusual characters or encodings visible.
std::string ReceivedLine(const std::string& command)
{
    std::string line = "[Commandline] Received command (length=" + std::to_string(command.size()) + "): ";
    if (command.size() > kLoggedCommandBytes)
    {
        line.append(Utf8Prefix(command, kLoggedCommandBytes));
        line += "...[truncated]";
    }
    else
    {
        line += command;
    }
    if (!command.empty())
    {
        static const char kDigits[] = "0123456789ABCDEF";
        line += " [hex: ";
        for (size_t i = 0; i < command.size() && i < kHexDumpBytes; ++i)
        {
            // A plain char may be negative, which would make the shift below give a negative
            // index. As unsigned, "A" (0x41) splits into 4 and 1 and prints "41".
            const unsigned char byte = static_cast<unsigned char>(command[i]);
            line += kDigits[byte >> 4];
            line += kDigits[byte & 15];
            line += ' ';
        }
        line += ']';
    }
    return line;
}

bool HasContinueLink(const NodeExecutionContext& context, const NodeDefinition& definition)
{
    for (const FlowLink* link : BaseNodeType::GetExecutionOutputLinks(context.flow, context.node->id, &definition))
    {
        if (link->fromPin == "exec_out_Continue")
            return true;
    }
    return false;
}

// Cuts a stream's chunks into lines. Each stream keeps its own unfinished line, so a partial line
// on one stream is never glued to output of the other.
class LineAssembler
{
public:
    // Keeps a reference to the callback, not a copy, so the callback must outlive the assembler. A
    // temporary passed here would leave it dangling.
    explicit LineAssembler(const std::function<void(const std::string&)>& onLine) : m_OnLine(onLine) {}

    void Add(CommandStream stream, std::string_view chunk)
    {
        std::string& pending = m_Pending[stream == CommandStream::Output ? 0 : 1];
        size_t start = 0;
        // Each line feed completes one line, together with whatever earlier chunks left behind.
        // Chunks "ab\ncd" and "e\n" on one stream give "ab" and then "cde".
        for (size_t feed = chunk.find('\n'); feed != std::string_view::npos; feed = chunk.find('\n', start))
        {
            pending.append(chunk.substr(start, feed - start));
            Emit(pending);
            pending.clear();
            start = feed + 1;
        }
        pending.append(chunk.substr(start));
    }

    // Passes on the text after the last line feed of each stream, which Add holds back. Call it
    // after the last chunk, or an output that ends without a line feed loses its final line.
    void Finish()
    {
        for (std::string& pending : m_Pending)
        {
            Emit(pending);
            pending.clear();
        }
    }

private:
    // Drops one trailing carriage return, so lines ending in "\r\n" come out like those ending in
    // "\n". Lines that are empty after that are not passed on.
    void Emit(std::string& line)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && m_OnLine)
            m_OnLine(line);
    }

    const std::function<void(const std::string&)>& m_OnLine;
    std::string m_Pending[2];
};
} // namespace

// Names the node within the session. For node 7 of a flow in "/flows/build/" the result is
// "cmdline_build_7"; with neither directory nor name it is "cmdline_7". Execute and
// ChooseAfterBackgroundWork both call this, so a change of the flow's directory or name between
// them would lead to different keys.
std::string CommandlineNodeType::KeyPrefix(const NodeExecutionContext& context)
{
    // A flow is known by the directory it was opened from; an unsaved one by its name.
    std::filesystem::path directory = std::filesystem::path(context.flow->directory).lexically_normal();
    if (!directory.has_filename())
        directory = directory.parent_path(); // written with a final "/"
    std::string flowId = directory.filename().string();
    if (flowId.empty())
        flowId = context.flow->name;
    const std::string nodeId = std::to_string(context.node->id);
    return flowId.empty() ? "cmdline_" + nodeId : "cmdline_" + flowId + "_" + nodeId;
}

// Runs the command, feeds its output to onLine as lines and returns the exit code. A setup error
// goes to the same callback after the output, so the caller needs no second channel.
int CommandlineNodeType::RunProcess(const std::string& command, const std::function<void(const std::string&)>& onLine,
                                    const std::atomic<bool>* stop)
{
    LineAssembler lines(onLine);
    const CommandRunner::Outcome outcome = CommandRunner::Run(
        command, [&lines](CommandStream stream, std::string_view chunk) { lines.Add(stream, chunk); },
        CommandRunner::Completion::ProcessExit, stop);
    lines.Finish();
    if (!outcome.setupError.empty() && onLine)
        onLine(outcome.setupError);
    return outcome.exitCode;
}

// Starts the command without waiting for it. It requires a session state, which is dereferenced at
// once.
bool CommandlineNodeType::Execute(const NodeExecutionContext& context)
{
    SessionState& state = *context.sessionState;
    const CommandKeys keys(KeyPrefix(context));

    if (state.GetBool(keys.running, false))
    {
        // The node's earlier command is still running: start nothing and go nowhere.
        context.ChooseOutput("");
        return true;
    }

    const std::string command = context.GetInput("Command", "");
    Logger& logger = Logger::Instance();
    // The level is tested first so that the line with its hex dump is built only when it will be
    // wanted.
    if (logger.GetLevel() >= LogLevelDebug)
        logger.LogFlow(LogLevelDebug, ReceivedLine(command));

    if (command.empty())
    {
        logger.LogFlow(LogLevelWarn, "[Commandline] Command is empty");
        // Nothing started: the outcome of the node's last command, if any, still decides.
        if (state.GetBool(keys.completed, false))
            ChooseByExitCode(context, RecordedExitCode(state, keys.exitCode));
        else
            context.ChooseOutput("");
        // False is returned even when the earlier outcome has just chosen "Success": this visit
        // ran no command.
        return false;
    }

    // Set before the work starts. If these lines came after StartWork, they could overwrite what
    // the finish step had recorded and leave the node marked as running.
    state.SetBool(keys.running, true);
    state.SetBool(keys.completed, false);
    state.SetBool(keys.continueFired, false);
    state.SetNumber(keys.exitCode, -1);

    // The run's stop request ends the command and whatever it started (it runs in a group of its own).
    std::shared_ptr<const std::atomic<bool>> stop = context.executor ? context.executor->StopFlag() : nullptr;
    // Everything is captured by value because the worker may outlive this call. The shared pointer
    // keeps the stop flag alive while RunProcess uses the raw pointer.
    auto work = [command, keys, stop]() -> BackgroundTasks::Finish {
        const int exitCode = RunProcess(
            command, [](const std::string& line) { Logger::Instance().Log(LogLevelInfo, "[Commandline] " + line); },
            stop.get());
        // The worker does not touch the session itself. It returns this step, which receives the
        // state as an argument and clears the running mark last, after the code and the completed
        // mark are in place.
        return [keys, exitCode](SessionState& finished) {
            finished.SetNumber(keys.exitCode, exitCode);
            finished.SetBool(keys.completed, true);
            finished.SetBool(keys.running, false);
            return exitCode == 0;
        };
    };
    if (!StartWork(context, std::move(work)))
    {
        // No worker: the command never ran, so it ends here as a failed one.
        state.SetNumber(keys.exitCode, -1);
        state.SetBool(keys.completed, true);
        state.SetBool(keys.running, false);
        // The running mark is already cleared, so a later visit can try again, and the stored -1
        // agrees with the output chosen here.
        context.ChooseOutput("Failed", FailedLine(-1));
        return Fail(context, "Could not start a worker for the command");
    }

    // Recorded only if there is a choice to make and a link leaves the "Continue" pin; otherwise
    // the flag keeps the false set above.
    if (context.choice && HasContinueLink(context, GetDefinition()))
        state.SetBool(keys.continueFired, true);
    context.ChooseOutput("Continue", "Commandline: Command started, following Continue output immediately");
    return true;
}

// Picks the output once the command is over. It ignores the bool argument and relies on the exit
// code stored by the finish step, so that step has to be applied first. Only a non-zero code goes
// on to set the error text.
void CommandlineNodeType::ChooseAfterBackgroundWork(const NodeExecutionContext& context, bool, ExecutionChoice& choice)
{
    const int exitCode = RecordedExitCode(*context.sessionState, CommandKeys(KeyPrefix(context)).exitCode);
    if (exitCode == 0)
    {
        choice.Choose("Success", SucceededLine());
        return;
    }
    choice.Choose("Failed", FailedLine(exitCode));
    // The run records the failure; a flow that links "Failed" takes it over.
    if (context.error)
        *context.error = "Commandline: Command failed (exit code " + std::to_string(exitCode) + ")";
}
