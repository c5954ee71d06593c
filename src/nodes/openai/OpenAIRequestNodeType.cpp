/*
 * Carries one OpenAI request from a node's inputs to its outputs, error text and chosen execution
 * output. Execute collects the request and client options on the run's thread, and Perform then
 * works from those alone and returns a Result. When the node waits, the Result goes straight to
 * Succeed or Fail. In the background variant FinishInState puts it into session values, and
 * ChooseAfterBackgroundWork later copies these to the node and picks the output. Perform may run
 * on a worker, so it must stay free of the context and the session.
 */
#include "nodes/openai/OpenAIRequestNodeType.h"

#include <exception>
#include <memory>

#include "core/JsonNesting.h"
#include "engine/ExecutionChoice.h"
#include "engine/FlowExecutor.h"
#include "engine/NodeExecutionContext.h"
#include "engine/PathSandbox.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"
#include "openai_client/OpenAIException.h"

using json = nlohmann::json;

namespace
{
// Compared with the pin names in the definitions, so it must match their spelling exactly.
constexpr char kFailedPin[] = "Failed";

// The failure text the background work left for the node.
std::string StoredError(const NodeExecutionContext& context)
{
    // FinishInState writes the text under this same key; the worker's Result is no longer at hand
    // when the node reports.
    return context.sessionState->GetText(NodeOutputKey(context.node->id, "ErrorMessage"));
}
} // namespace

bool OpenAINodeType::HasContext(const NodeExecutionContext& context, bool needsDirectories)
{
    // The executor and the error slot are not required here; the code that uses them tests them
    // first.
    if (!context.node || !context.flow || !context.sessionState)
        return false;
    return !needsDirectories || (context.flowsDir && context.cacheDir);
}

bool OpenAINodeType::Fail(const NodeExecutionContext& context, const std::string& message) const
{
    context.SetOutput("ErrorMessage", message);
    // Only flags the type declares are written: OpenAI_SetProxy gets "Success" = "false" and no
    // "Deleted", OpenAI_SetTimeout gets neither.
    for (const char* flag : {"Success", "Deleted"})
    {
        if (HasOutput(flag))
            context.SetOutput(flag, "false");
    }
    ChooseResult(context, false);
    ReportFailure(context, message);
    return false;
}

void OpenAINodeType::ReportFailure(const NodeExecutionContext& context, const std::string& message) const
{
    if (context.error)
        *context.error = GetDefinition().type + ": " + message;
}

bool OpenAINodeType::Succeed(const NodeExecutionContext& context, const Outputs& outputs) const
{
    bool wroteError = false;
    for (const auto& [pin, value] : outputs)
    {
        context.SetOutput(pin, value);
        wroteError = wroteError || pin == "ErrorMessage";
    }
    // Clears the text of an earlier failed execution, which would otherwise stay beside the new
    // outputs. A type that lists "ErrorMessage" among its outputs keeps its own text.
    if (!wroteError)
        context.SetOutput("ErrorMessage", "");
    ChooseResult(context, true);
    return true;
}

void OpenAINodeType::ChooseResult(const NodeExecutionContext& context, bool succeeded) const
{
    // The definition decides: OpenAI_SetTimeout declares only "Success", so its failure chooses ""
    // and no link is followed.
    bool hasFailed = false;
    for (const PinDefinition& pin : GetDefinition().executionOutputs)
        hasFailed = hasFailed || pin.name == kFailedPin;
    if (succeeded)
        context.ChooseOutput("Success");
    else
        context.ChooseOutput(hasFailed ? kFailedPin : ""); // a type without "Failed" stops here
}

std::string OpenAINodeType::FileBase(const NodeExecutionContext& context)
{
    return SandboxBaseDirectory(OwnProperty(context, "UseCache"), context.cacheDir ? *context.cacheDir : "",
                                context.flow ? context.flow->directory : "");
}

bool OpenAINodeType::IsEngineOwnedTarget(const NodeExecutionContext& context, const std::string& path)
{
    // The leading :: is needed: without it the lookup stops at this member of the same name, which
    // takes two arguments, and the call does not compile.
    return context.flow && ::IsEngineOwnedTarget(context.flow->directory, context.flow->file, path);
}

bool OpenAIRequestNodeType::Execute(const NodeExecutionContext& context)
{
    if (!HasContext(context, UsesFiles()))
        return Fail(context, "Invalid context");

    // Inputs are checked before the key is looked up, so a bad input is reported even when the key
    // is missing too. Checks that must come after the key belong in checkAfterClient.
    OpenAIRequest request;
    std::string error;
    if (!Prepare(context, request, error))
        return Fail(context, error);

    OpenAIClientOptions options;
    if (!ReadOpenAIClientOptions(context.sessionState, context.config, options, error))
        return Fail(context, error);
    // The flag travels inside options, which the background work copies, so a stop request reaches
    // a call already running on a worker. Without an executor it stays null.
    if (context.executor)
        options.cancel = context.executor->StopFlag();
    // This check runs outside Perform and its handlers, so an exception from it needs its own
    // catch to become a node failure.
    try
    {
        if (request.checkAfterClient && !request.checkAfterClient(error))
            return Fail(context, error);
    }
    catch (const std::exception& e)
    {
        return Fail(context, std::string("Error: ") + e.what());
    }

    if (m_Mode == Mode::Wait)
    {
        const Result result = Perform(options, request);
        // Runs before the outputs are written, and also when the reply came but could not be read.
        if (result.requestReturned && request.afterRequest)
            request.afterRequest(*context.sessionState);
        return result.succeeded ? Succeed(context, result.outputs) : Fail(context, result.error);
    }

    // The background variant: the request and the reading of its reply run on a worker; the
    // outputs reach the session state when the run collects the work.
    const int32_t nodeId = context.node->id;
    // Shared because the closures can outlive this call; it also brings the outcome back to the
    // branch below that handles work already finished.
    auto succeeded = std::make_shared<bool>(false);
    // Options and request are copied and only the node's id is taken from the context, since
    // Execute may return before the worker runs. The node type is held as a plain this, so it must
    // outlive the work.
    BackgroundTasks::Work work = [this, options, request, nodeId, succeeded]() -> BackgroundTasks::Finish {
        auto result = std::make_shared<Result>(Perform(options, request));
        return [this, request, nodeId, result, succeeded](SessionState& state) {
            *succeeded = FinishInState(state, nodeId, request, *result);
            return *succeeded;
        };
    };
    // Must come before StartWork: a failed start, or work that finishes within the call, replaces
    // this choice afterwards.
    context.ChooseOutput(""); // nothing follows until the reply is in
    if (!StartWork(context, std::move(work)))
        return Fail(context, "Could not start a worker for the request");
    if (!context.backgroundWork)
    {
        // Outside a run the work has already finished.
        CopyOutputsToNode(context);
        ChooseResult(context, *succeeded);
        if (!*succeeded)
            ReportFailure(context, StoredError(context));
        return *succeeded;
    }
    // True means only that the work was started; a failed request is reported later through
    // ChooseAfterBackgroundWork.
    return true;
}

OpenAIRequestNodeType::Result OpenAIRequestNodeType::Perform(const OpenAIClientOptions& options,
                                                             const OpenAIRequest& request)
{
    // Starts as failed, so each early return below reports a failure with the error set so far.
    Result result;
    try
    {
        std::unique_ptr<aiclient::OpenAIClient> client = CreateOpenAIClient(options, result.error);
        if (!client)
            return result;
        // Replaces the client's general cap with the one this request asks for.
        client->authorization.SetMaxResponseSize(request.replyCap);
        const aiclient::Response response = request.send(*client);
        // Set before the reply is read: a later parse failure still lets afterRequest run, while
        // an exception from send leaves it false and skips it.
        result.requestReturned = true;

        json copy;
        std::string text = "null";
        if (request.readJson)
        {
            try
            {
                text = CompactJson(response.json_body);
                // Measures the rewritten text, apart from the cap on the arriving body: 10485760
                // bytes pass, 10485761 are refused.
                if (text.size() > kMaxResponseText)
                {
                    result.error = kResponseOverCap;
                    return result;
                }
                // Parsed from the compact text, so the copy and the text handed to read agree.
                copy = ParseJsonWithinNesting(text);
            }
            catch (const json::parse_error& e)
            {
                result.error = std::string("Failed to parse response JSON: ") + e.what();
                return result;
            }
            catch (const std::exception& e)
            {
                result.error = std::string("Error processing response: ") + e.what();
                return result;
            }
        }
        // Reply holds references to locals of this function, so read must copy what it wants to
        // keep into the outputs.
        result.succeeded = request.read(Reply{response, copy, text}, result.outputs, result.error);
    }
    catch (const aiclient::exception::OpenAIRateLimited& e)
    {
        // The first matching handler wins, so they run from the narrowest type to the broadest; a
        // broader one placed earlier would take over the rate limit's prefix.
        result.error = std::string("Rate limited: ") + e.what();
    }
    catch (const aiclient::exception::OpenAIException& e)
    {
        // A body over the cap gets the request's own text without the "OpenAI error: " prefix.
        result.error = e.BodyOverLimit() ? request.overCapError : std::string("OpenAI error: ") + e.what();
    }
    catch (const std::exception& e)
    {
        result.error = std::string("Error: ") + e.what();
    }
    // read may have filled some outputs before it failed or threw; none of them may reach the
    // node.
    if (!result.succeeded)
        result.outputs.clear();
    return result;
}

bool OpenAIRequestNodeType::FinishInState(SessionState& state, int32_t nodeId, const OpenAIRequest& request,
                                          const Result& result) const
{
    // Same order as in the waiting variant: the follow-up comes first, then the outputs.
    if (result.requestReturned && request.afterRequest)
        request.afterRequest(state);
    if (result.succeeded)
    {
        bool wroteError = false;
        for (const auto& [pin, value] : result.outputs)
        {
            // Only session values are written, as no node context is available here.
            state.SetString(NodeOutputKey(nodeId, pin), value);
            wroteError = wroteError || pin == "ErrorMessage";
        }
        if (!wroteError)
            state.SetString(NodeOutputKey(nodeId, "ErrorMessage"), "");
        return true;
    }
    state.SetString(NodeOutputKey(nodeId, "ErrorMessage"), result.error);
    for (const char* flag : {"Success", "Deleted"})
    {
        if (HasOutput(flag))
            state.SetString(NodeOutputKey(nodeId, flag), "false");
    }
    return false;
}

void OpenAIRequestNodeType::CopyOutputsToNode(const NodeExecutionContext& context) const
{
    // SetOutput writes the session value again and the node's property beside it.
    for (const PinDefinition& pin : GetDefinition().outputs)
    {
        const std::string key = NodeOutputKey(context.node->id, pin.name);
        // A pin without a session value is skipped, so its node property is not overwritten with
        // empty text.
        if (context.sessionState->Contains(key))
            context.SetOutput(pin.name, context.sessionState->GetText(key));
    }
}

void OpenAIRequestNodeType::ChooseAfterBackgroundWork(const NodeExecutionContext& context, bool succeeded,
                                                      ExecutionChoice& choice)
{
    // Without a context there is nowhere to copy to, but the choice below is still made.
    if (HasContext(context))
    {
        CopyOutputsToNode(context);
        if (!succeeded)
            ReportFailure(context, StoredError(context));
    }
    choice.Choose(succeeded ? "Success" : kFailedPin);
}
