#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/AsyncNodeType.h"
#include "nodes/openai/OpenAINodeHelpers.h"

class SessionState;

// The shape every OpenAI node shares: the context check, a failure written to "ErrorMessage"
// (and "false" to "Success" or "Deleted" where the type has one) and to the error slot, the
// execution output "Success" or "Failed" chosen by the result. The run records the failure; one
// the flow leaves unhandled (no link from "Failed") also fails the run.
class OpenAINodeType : public AsyncNodeType
{
public:
    using AsyncNodeType::AsyncNodeType;
    // Ordered output values, written in this order.
    using Outputs = std::vector<std::pair<std::string, std::string>>;

protected:
    // Node, flow and session state (and the directories, for types that use files) are there.
    static bool HasContext(const NodeExecutionContext& context, bool needsDirectories = false);
    // Writes the failure outputs, chooses "Failed"; returns false.
    bool Fail(const NodeExecutionContext& context, const std::string& message) const;
    // Writes the outputs, then "ErrorMessage" = "" unless they hold it, chooses "Success";
    // returns true.
    bool Succeed(const NodeExecutionContext& context, const Outputs& outputs) const;
    void ChooseResult(const NodeExecutionContext& context, bool succeeded) const;
    // "<TypeId>: <message>" into the error slot, where the run finds the node's failure.
    void ReportFailure(const NodeExecutionContext& context, const std::string& message) const;
    // The base directory of the node's files: its flow's directory, or the cache directory when its
    // UseCache property is on.
    static std::string FileBase(const NodeExecutionContext& context);
    // Whether the node's flow keeps the file at path for the engine (IsEngineOwnedTarget).
    static bool IsEngineOwnedTarget(const NodeExecutionContext& context, const std::string& path);
};

// Base of the node types that send one request to the OpenAI API. A type supplies Prepare: it
// reads and checks its inputs on the run's thread and fills an OpenAIRequest with the call to
// make and how to read the reply. The base reads the client options once, builds the client,
// makes the call (on a thread of its own for the background variants) and reports every failure
// through one chain:
//   - "Rate limited: " (status 429), "OpenAI error: " (any other failure of the client) and
//     "Error: " (any other exception, a reply field of the wrong type among them);
//   - a reply body over the request's cap (10 MiB unless the type sets another) is refused while
//     it arrives ("Response size exceeds maximum allowed (10MB)");
//   - for replies read as JSON: the reply written back as compact text, refused above 10 MiB
//     (the same text), parsed again ("Failed to parse response JSON: ", "Error processing
//     response: ").
class OpenAIRequestNodeType : public OpenAINodeType
{
    static constexpr const char* kResponseOverCap = "Response size exceeds maximum allowed (10MB)";


public:
    enum class Mode
    {
        Wait,       // the request runs on the run's thread
        Background, // the request runs on a thread of its own; the run goes on meanwhile
    };

    OpenAIRequestNodeType(NodeDefinition definition, Mode mode = Mode::Wait)
        : OpenAINodeType(std::move(definition)), m_Mode(mode)
    {
    }

    bool Execute(const NodeExecutionContext& context) override;
    void ChooseAfterBackgroundWork(const NodeExecutionContext& context, bool succeeded,
                                   ExecutionChoice& choice) override;

protected:
    struct Reply
    {
        const aiclient::Response& response;
        const nlohmann::json& json; // the reparsed copy (null for replies not read as JSON)
        const std::string& text;    // its compact text ("null" for replies not read as JSON)
    };

    // One execution's request. Everything in it may run on another thread: it must not touch the
    // context or the session state.
    struct OpenAIRequest
    {
        // Checks made once the client options are known (the Parts check some inputs only after
        // the key).
        std::function<bool(std::string& error)> checkAfterClient;
        std::function<aiclient::Response(aiclient::OpenAIClient& client)> send;
        // Reads the reply into outputs; throws (the JSON library's type errors) on a wrong field.
        std::function<bool(const Reply& reply, Outputs& outputs, std::string& error)> read;
        // Runs on the run's thread once the call returned, whether reading its reply then
        // succeeded or not (a chat stores its conversation).
        std::function<void(SessionState& state)> afterRequest;
        bool readJson = true;
        // The most bytes of the reply the client takes in, counted while they arrive, so a larger
        // reply costs no more memory than the cap; and the failure text for a reply that passes it.
        uint64_t replyCap = kMaxResponseText;
        std::string overCapError = kResponseOverCap;
    };

    // Reads and checks the inputs; false with the failure text.
    virtual bool Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error) = 0;
    // Whether the type reads or writes files (its context must hold the directories).
    virtual bool UsesFiles() const { return false; }

private:
    struct Result
    {
        bool succeeded = false;
        bool requestReturned = false;
        std::string error;
        Outputs outputs;
    };
    static Result Perform(const OpenAIClientOptions& options, const OpenAIRequest& request);
    // The background variants: writes the result's outputs as session values; the node's
    // properties follow in ChooseAfterBackgroundWork.
    bool FinishInState(SessionState& state, int32_t nodeId, const OpenAIRequest& request, const Result& result) const;
    void CopyOutputsToNode(const NodeExecutionContext& context) const;

    Mode m_Mode;
};
