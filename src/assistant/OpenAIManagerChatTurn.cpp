// One chat turn of OpenAIManager: the request, the flows the model calls, the stored reply.

#include <stdexcept>
#include <typeinfo>

#include "assistant/OpenAIManager.h"
#include "assistant/WorkflowFunctionSet.h"
#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "core/UtcTime.h"
#include "openai_client/OpenAIClient.h"
#include "openai_client/OpenAIException.h"

namespace
{
// Runs one chat turn on a private copy of the conversation. The copy comes from the cache, or is
// rebuilt from the saved messages, under m_Mutex; the API calls and flow runs then happen without
// that lock. While the model answers with a function call, the flow's result is added to the copy
// and the model is asked again. Only a finished turn puts the copy into the cache and the reply
// into the record. A failed one leaves the cached conversation as it was and records the error
// instead.
const std::string kTurnPrefix = "OpenAIManager::ProcessSendMessage() - ";

std::string TurnTimestamp() { return FormatUtcTime(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ"); }

// What the user is shown of a failed turn: the API's own message; the client's location and
// error kind stay in the log.
std::string ShownError(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const aiclient::exception::OpenAIException*>(&error))
        return failure->message;
    if (const auto* limited = dynamic_cast<const aiclient::exception::OpenAIRateLimited*>(&error))
        return limited->message;
    // Other errors, such as the round limit thrown further down, reach the user with their full
    // what() text.
    return error.what();
}

// Clears the processing flag on every way out of a turn.
class ProcessingScope
{
public:
    // Keeps a reference, so the flag must outlive this object.
    explicit ProcessingScope(std::atomic<bool>& flag) : m_Flag(flag) { m_Flag.exchange(true); }
    ~ProcessingScope()
    {
        m_Flag.exchange(false);
        Logger::Instance().Info(kTurnPrefix + "Exit");
    }
    // A copy would clear the flag when it died, while the turn was still running.
    ProcessingScope(const ProcessingScope&) = delete;
    ProcessingScope& operator=(const ProcessingScope&) = delete;

private:
    std::atomic<bool>& m_Flag;
};
} // namespace

void OpenAIManager::ProcessSendMessage(const std::string& conversationId, const std::string& message)
{
    Logger& log = Logger::Instance();
    // Texts of the chat stay out of the application log: lengths only.
    log.Info(kTurnPrefix + "Entry, conversationId: " + conversationId +
             ", messageLength: " + std::to_string(message.size()));
    if (!m_Client)
    {
        log.Error(kTurnPrefix + "OpenAI client not initialized");
        return;
    }
    // Declared outside the try block, so the handlers finish first: when the flag drops, the reply
    // or the error is already in place. It also comes after the client check, so a turn refused
    // there leaves the flag alone.
    ProcessingScope processing(m_IsProcessing);

    try
    {
        std::string model;
        aiclient::Conversation transcript;
        // Stays true for a cached transcript, which ends with an earlier turn and lacks the new
        // message. A transcript rebuilt from the record already holds it, and adding it again
        // would send the same text twice.
        bool addMessage = true;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // This turn's outcome alone decides what the chat input reads afterwards.
            m_LastError.clear();
            // Copied under the lock, so that each round of this turn asks the same model even if
            // the setting changes meanwhile.
            model = m_Model;
            auto cached = m_Conversations.find(conversationId);
            if (cached != m_Conversations.end())
            {
                // Copies the conversation, not the pointer: the copy stays usable after the lock
                // is released, and a turn that throws leaves the cached one untouched.
                transcript = *cached->second;
            }
            else
            {
                log.Info(kTurnPrefix + "Conversation not found in m_Conversations, creating new one");
                auto record = m_ConversationData.find(conversationId);
                if (record == m_ConversationData.end())
                {
                    // The turn still goes on: the transcript starts empty and addMessage stays
                    // true, so the message is sent on its own.
                    log.Warn(kTurnPrefix + "Conversation data not found: " + conversationId);
                }
                else
                {
                    if (!record->second.systemMessage.empty())
                        transcript.SetSystemData(record->second.systemMessage);
                    // The model sees the conversation as it was saved: its own answers too.
                    for (const ConversationMessage& stored : record->second.messages)
                        transcript.AddMessage(stored.role, stored.content);
                    log.Debug(kTurnPrefix + "Added " + std::to_string(record->second.messages.size()) +
                              " existing messages");
                    // SendMessage stored this message: it is the last of those just added.
                    addMessage = false;
                }
                log.Info(kTurnPrefix + "New conversation created (not stored yet, will store after operations)");
            }
        }
        if (addMessage)
            transcript.AddUserData(message);

        size_t enabled = 0;
        // Built anew for each turn from a copy of the configurations, so a flow registered or
        // removed since the last turn is taken into account and m_WorkflowMutex is not held during
        // the API calls.
        aiclient::Functions functions =
            WorkflowFunctionSet::Build(GetWorkflowConfigs(), WorkflowFunctionSet::Caller::ChatTurn, enabled);
        // May refer into functions, so it must not be read once functions has been moved from.
        const nlohmann::json& offered = functions.GetJSON();
        if (offered.contains("functions") && !offered["functions"].empty())
            transcript.SetFunctions(std::move(functions));

        log.Info(kTurnPrefix + "Making API call to OpenAI, model: " + model);
        // m_Mutex is free during the request, so SendMessage can store further messages while the
        // model is thinking. Update takes the answer into the transcript, which the loop condition
        // then reads.
        transcript.Update(m_Client->chat_completion.create(model, transcript));
        log.Info(kTurnPrefix + "API call completed successfully");

        for (int round = 0; transcript.LastResponseIsFunctionCall(); ++round)
        {
            // Checked before the call is carried out. Were the limit 3, rounds 0, 1 and 2 would
            // run their flows and a fourth request would throw. The transcript of the turn is then
            // dropped, but what the flows did remains done.
            if (round == kMaxFunctionCallRounds)
                throw std::runtime_error("The model asked for more than " + std::to_string(kMaxFunctionCallRounds) +
                                         " function calls in one turn");
            const std::string name = transcript.GetLastFunctionCallName();
            const std::string argumentsText = transcript.GetLastFunctionCallArguments();
            log.Info(kTurnPrefix + "OpenAI called function: " + name +
                     " with arguments of length: " + std::to_string(argumentsText.size()));
            log.Info(kTurnPrefix + "Executing workflow function: " + name);
            // An exception here ends the whole turn, whereas ExecuteWorkflowFunction hands its own
            // refusals back as a result the model can read and react to.
            const nlohmann::json arguments = ParseJsonWithinNesting(argumentsText);
            const nlohmann::json result = ExecuteWorkflowFunction(name, arguments);
            // A flow's output may hold bytes that are not valid UTF-8. The default handler of dump
            // would throw on them; replace writes a substitute character instead.
            const std::string resultText = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            log.Info(kTurnPrefix + "Function result length: " + std::to_string(resultText.size()));
            // The result goes back as user text and stays in the cached transcript for later
            // turns. The saved record receives only the final reply, so a transcript rebuilt from
            // it lacks these steps.
            transcript.AddUserData("Function result: " + resultText);

            log.Info(kTurnPrefix + "Making follow-up API call with function result");
            transcript.Update(m_Client->chat_completion.create(model, transcript));
            log.Info(kTurnPrefix + "Follow-up API call completed");
        }

        // Read before the transcript is moved into the cache below.
        const std::string reply = transcript.GetLastResponse();
        log.Info(kTurnPrefix + "Assistant response length: " + std::to_string(reply.size()));

        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Conversations[conversationId] = std::make_unique<aiclient::Conversation>(std::move(transcript));
            // Looked up again because the lock was released during the API calls, and the
            // conversation may have gone in the meantime.
            auto record = m_ConversationData.find(conversationId);
            if (record == m_ConversationData.end())
            {
                log.Warn(kTurnPrefix + "Conversation data not found when storing: " + conversationId);
            }
            else
            {
                record->second.messages.push_back({"assistant", reply, TurnTimestamp()});
                AppendChatLog(conversationId, "assistant", reply);
                SaveConversationLocked(conversationId);
            }
            m_LastError.clear();
        }
        log.Info(kTurnPrefix + "Successfully completed message processing");
    }
    catch (const std::exception& e)
    {
        const std::string text = ShownError(e);
        log.Error(kTurnPrefix + "Exception caught: " + e.what() + ", type: " + typeid(e).name());
        // Unwinding has already released the locks of the try block, so taking this non-recursive
        // mutex again does not deadlock.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_LastError = text;
        auto record = m_ConversationData.find(conversationId);
        if (record != m_ConversationData.end())
        {
            // Stored as an answer of the assistant, so the chat shows why no reply came.
            record->second.messages.push_back({"assistant", "Error: " + text, TurnTimestamp()});
            log.Error(kTurnPrefix + "Added error message to conversation");
            // A failing save is only logged, so that it does not take the place of the turn's own
            // error in m_LastError.
            try
            {
                SaveConversationLocked(conversationId);
            }
            catch (const std::exception& saveError)
            {
                log.Error(kTurnPrefix + "Failed to save conversation " + conversationId + ": " + saveError.what());
            }
        }
        else
        {
            log.Error(kTurnPrefix + "Conversation data not found when adding error: " + conversationId);
        }
    }
    catch (...)
    {
        log.Error(kTurnPrefix + "Unknown exception caught");
        // There is no text to show for such an exception, and the conversation gets no message;
        // only the last error tells of it.
        SetLastError("Unknown exception");
    }
}
