// The request queue, the worker thread and the model list of OpenAIManager.

#include <chrono>

#include "assistant/OpenAIManager.h"
#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "core/OpenAIApiRoot.h"
#include "core/ThreadSignalStack.h"
#include "core/UtcTime.h"
#include "openai_client/OpenAIClient.h"

namespace
{
// Connects callers to a single worker thread through a queue. SendMessage and
// RefreshAvailableModels only store and queue, then return; the worker sets up the API client,
// then empties the queue pass by pass until m_ShouldStop is set. Requests are therefore handled
// one at a time, and the network calls made for them run on the worker. m_Mutex covers
// conversations and client setup, m_QueueMutex the queue and m_ModelsMutex the model list. Callers
// see the outcome later, through the conversation, the last error or GetAvailableModels.
const char* WorkerFlagText(bool value) { return value ? "1" : "0"; }

std::string StatusNumber(OpenAIStatus status) { return std::to_string(static_cast<int32_t>(status)); }

// With a start position of 0, rfind can match only at the beginning, which makes it a prefix test.
// "gpt-4o" passes and "whisper-1" does not; the hyphen belongs to the prefix, so a bare "o3" is
// refused as well.
bool IsChatModelId(const std::string& id)
{
    return id.rfind("gpt-", 0) == 0 || id.rfind("o1-", 0) == 0 || id.rfind("o3-", 0) == 0;
}
} // namespace

// Stores the message first and queues the request second. The order matters: for a conversation
// that is not cached, ProcessSendMessage builds its transcript from the record and counts on
// finding the message there. A message refused by the checks is neither stored nor queued, and the
// caller learns of it only from the log.
void OpenAIManager::SendMessage(const std::string& conversationId, const std::string& message)
{
    Logger& log = Logger::Instance();
    // The message's text stays out of the log; its length tells enough.
    log.Info("OpenAIManager::SendMessage() - Entry, conversationId: " + conversationId +
             ", messageLength: " + std::to_string(message.size()));
    // Each flag is read once, so the log shows the very values the check below decides on.
    const bool enabled = m_Enabled.load();
    const OpenAIStatus status = m_Status.load();
    log.Debug(std::string("OpenAIManager::SendMessage() - Status check: enabled=") + WorkerFlagText(enabled) +
              ", status=" + StatusNumber(status));
    if (!enabled || status != OpenAIStatus::Ready)
    {
        log.Warn(std::string("OpenAIManager::SendMessage() - Manager not ready, cannot send message. enabled=") +
                 WorkerFlagText(enabled) + ", status=" + StatusNumber(status));
        return;
    }

    {
        log.Debug("OpenAIManager::SendMessage() - Acquiring mutex to update conversation data");
        // The scope ends before m_QueueMutex is taken, so this method does not hold both locks at
        // once.
        std::lock_guard<std::mutex> lock(m_Mutex);
        log.Debug("OpenAIManager::SendMessage() - Mutex acquired, looking up conversation: " + conversationId);
        auto it = m_ConversationData.find(conversationId);
        if (it == m_ConversationData.end())
        {
            log.Warn("OpenAIManager::SendMessage() - Conversation not found: " + conversationId +
                     ", total conversations: " + std::to_string(m_ConversationData.size()));
            return;
        }
        // Refers into the shared map, so it may be used only while m_Mutex is held.
        std::vector<ConversationMessage>& messages = it->second.messages;
        log.Debug("OpenAIManager::SendMessage() - Conversation found, current message count: " +
                  std::to_string(messages.size()));
        messages.push_back({"user", message, FormatUtcTime(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ")});
        log.Debug("OpenAIManager::SendMessage() - User message added to conversation, new message count: " +
                  std::to_string(messages.size()));
        // An error of an earlier start or turn must not read as this request's failure.
        m_LastError.clear();
        AppendChatLog(conversationId, "user", message);
        // Saved now, not when the answer comes: the API may hold it past the end of the program.
        // A save that fails leaves it to the shutdown; the message is still sent.
        try
        {
            SaveConversationLocked(conversationId);
        }
        catch (const std::exception& e)
        {
            log.Error("OpenAIManager::SendMessage() - Failed to save conversation " + conversationId + ": " + e.what());
        }
    }
    log.Debug("OpenAIManager::SendMessage() - Mutex released");

    {
        log.Debug("OpenAIManager::SendMessage() - Acquiring queue mutex to queue request");
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        log.Debug("OpenAIManager::SendMessage() - Queue mutex acquired, current queue size: " +
                  std::to_string(m_RequestQueue.size()));
        // The text travels with the request although the record has it too: for a cached
        // conversation, ProcessSendMessage adds it from here.
        m_RequestQueue.push_back({OpenAIRequestType::SendMessage, conversationId, message});
        log.Info("OpenAIManager::SendMessage() - Request queued, new queue size: " +
                 std::to_string(m_RequestQueue.size()));
    }
    log.Debug("OpenAIManager::SendMessage() - Queue mutex released");
    log.Info("OpenAIManager::SendMessage() - Exit, message queued successfully");
}

// Returns at once; the new list appears in GetAvailableModels after the worker has handled the
// request. Repeated calls are not merged, so two calls lead to two API requests.
void OpenAIManager::RefreshAvailableModels()
{
    if (!m_Enabled.load() || m_Status.load() != OpenAIStatus::Ready)
    {
        Logger::Instance().Debug("OpenAIManager::RefreshAvailableModels() - Manager not enabled or ready, skipping");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        // A refresh concerns no conversation, so the id and the text stay empty.
        m_RequestQueue.push_back({OpenAIRequestType::RefreshModels, {}, {}});
    }
    Logger::Instance().Info("OpenAIManager::RefreshAvailableModels() - Queued refresh request");
}

// Gives out a copy, so the caller can go through it while the worker replaces the list.
std::vector<std::string> OpenAIManager::GetAvailableModels()
{
    std::lock_guard<std::mutex> lock(m_ModelsMutex);
    return m_AvailableModels;
}

// Works in two phases: the client is set up under m_Mutex, then the queue is processed until a
// stop. If the setup fails, the status becomes Error, the reason goes to m_LastError and the
// thread ends without entering the loop.
void OpenAIManager::WorkerThread()
{
    // The thread works on the model's replies: should anything still overflow its stack, the
    // crash handler needs a stack of its own to name the crash in the log.
    const ThreadSignalStack signalStack;
    Logger& log = Logger::Instance();
    log.Info("OpenAIManager::WorkerThread() - Entry, thread started");
    {
        log.Debug("OpenAIManager::WorkerThread() - Acquiring mutex to initialize client");
        // Held for the whole setup, so whoever takes m_Mutex finds the status and its error text
        // together. The early returns release it through the guard.
        std::lock_guard<std::mutex> lock(m_Mutex);
        log.Debug("OpenAIManager::WorkerThread() - Mutex acquired, checking API key");
        if (m_ApiKey.empty())
        {
            log.Error("OpenAIManager::WorkerThread() - API key not set");
            m_Status = OpenAIStatus::Error;
            m_LastError = "API key not set";
            return;
        }
        std::string root;
        std::string rootError;
        // Fills root on success and rootError on failure; the latter goes both to the log and to
        // m_LastError.
        if (!ResolveOpenAIApiRoot(m_ApiRoot, root, rootError))
        {
            log.Error("OpenAIManager::WorkerThread() - " + rootError);
            m_Status = OpenAIStatus::Error;
            m_LastError = rootError;
            return;
        }
        log.Info("OpenAIManager::WorkerThread() - Creating OpenAI client instance");
        m_Client = std::make_unique<aiclient::OpenAIClient>(root);
        log.Debug("OpenAIManager::WorkerThread() - Setting API key");
        // The client's own credentials: a key a flow's OpenAI node sets never reaches these requests.
        if (!m_Client->authorization.SetKey(m_ApiKey))
        {
            log.Error("OpenAIManager::WorkerThread() - Failed to set API key");
            m_Status = OpenAIStatus::Error;
            m_LastError = "API key verification failed";
            return;
        }
        log.Debug("OpenAIManager::WorkerThread() - API key set successfully");
        if (!m_Organization.empty())
        {
            log.Debug("OpenAIManager::WorkerThread() - Setting organization: " + m_Organization);
            m_Client->authorization.SetOrganization(m_Organization);
        }
        else
        {
            log.Debug("OpenAIManager::WorkerThread() - No organization set");
        }
        // Lets a stop break off a request that is under way, so that the worker need not wait for
        // the model's answer before it ends.
        m_Client->authorization.SetCancelFlag(m_CancelFlag);
        // A start that succeeds leaves no failure of an earlier start behind.
        m_LastError.clear();
        // Set last: from here on SendMessage and RefreshAvailableModels accept requests. Set any
        // earlier, it would let them queue work for a client whose setup could still fail.
        m_Status = OpenAIStatus::Ready;
        log.Info("OpenAIManager::WorkerThread() - OpenAI client initialized successfully, status: Ready");
    }
    log.Debug("OpenAIManager::WorkerThread() - Mutex released");

    log.Info("OpenAIManager::WorkerThread() - Registering workflow tools");
    // Called after the block, so m_WorkflowMutex is not taken while m_Mutex is held.
    RegisterWorkflowTools();
    log.Info("OpenAIManager::WorkerThread() - Entering main processing loop");

    uint64_t passes = 0;
    while (!m_ShouldStop.load())
    {
        ++passes;
        // One line per 100 passes: with a pause of 100 ms each, an idle worker logs about every 10
        // seconds.
        if (passes % 100 == 0)
            log.Debug("OpenAIManager::WorkerThread() - Processing loop iteration: " + std::to_string(passes));
        // Runs before m_PauseMutex is taken, so that lock is not held during long API calls.
        ProcessQueue();
        // One pause, ended early only by a stop: a single wake-up per pause, where sleeping in short
        // steps would wake the thread many times for nothing.
        std::unique_lock<std::mutex> lock(m_PauseMutex);
        // The predicate is tested before the first wait, so a stop that came during ProcessQueue
        // ends the pause at once, and a spurious wake-up goes back to waiting. A new request does
        // not end the pause; it waits up to about 100 ms.
        m_PauseEnd.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_ShouldStop.load(); });
    }
    log.Info("OpenAIManager::WorkerThread() - Exit, m_ShouldStop=true, total iterations: " + std::to_string(passes));
}

// Takes the whole queue in one step and works through it without the lock, in the order of
// arrival. An error in one request is logged and the next one follows.
void OpenAIManager::ProcessQueue()
{
    Logger& log = Logger::Instance();
    log.Debug("OpenAIManager::ProcessQueue() - Entry");
    std::deque<OpenAIRequest> local;
    {
        log.Debug("OpenAIManager::ProcessQueue() - Acquiring queue mutex");
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        log.Debug("OpenAIManager::ProcessQueue() - Queue mutex acquired, queue size: " +
                  std::to_string(m_RequestQueue.size()));
        // Leaves the shared queue empty and holds the lock only briefly. Requests that arrive
        // while these are processed wait for the next pass.
        local.swap(m_RequestQueue);
        if (!local.empty())
            log.Info("OpenAIManager::ProcessQueue() - Moved " + std::to_string(local.size()) +
                     " requests to local queue");
    }
    log.Debug("OpenAIManager::ProcessQueue() - Queue mutex released");

    size_t processed = 0;
    while (!local.empty())
    {
        // A stop cancels the API requests; what is left of the pass waits for the next worker
        // instead of failing one after another.
        if (m_ShouldStop.load())
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            // Put in front of what arrived meanwhile, which keeps the order: with B and C left
            // over and D newly queued, the queue becomes B, C, D.
            m_RequestQueue.insert(m_RequestQueue.begin(), local.begin(), local.end());
            break;
        }
        // Taken off the queue before it is run, so a request that fails or is cancelled midway is
        // not tried again.
        const OpenAIRequest request = std::move(local.front());
        local.pop_front();
        ++processed;
        const std::string type = std::to_string(static_cast<int32_t>(request.type));
        log.Debug("OpenAIManager::ProcessQueue() - Processing request " + std::to_string(processed) +
                  ", type: " + type + ", conversationId: " + request.conversationId);
        switch (request.type)
        {
        case OpenAIRequestType::SendMessage:
            log.Info("OpenAIManager::ProcessQueue() - Calling ProcessSendMessage for conversation: " +
                     request.conversationId);
            // ProcessSendMessage handles the errors of the turn itself; this catches what is
            // thrown outside its try block or from its handlers. An exception that left the thread
            // function would terminate the program.
            try
            {
                ProcessSendMessage(request.conversationId, request.message);
                log.Debug("OpenAIManager::ProcessQueue() - ProcessSendMessage completed successfully");
            }
            catch (const std::exception& e)
            {
                log.Error(std::string("OpenAIManager::ProcessQueue() - Exception in ProcessSendMessage: ") + e.what());
            }
            catch (...)
            {
                log.Error("OpenAIManager::ProcessQueue() - Unknown exception in ProcessSendMessage");
            }
            break;
        case OpenAIRequestType::RefreshModels:
            log.Info("OpenAIManager::ProcessQueue() - Processing RefreshModels request");
            try
            {
                ProcessRefreshModels();
                log.Debug("OpenAIManager::ProcessQueue() - ProcessRefreshModels completed successfully");
            }
            catch (const std::exception& e)
            {
                log.Error(std::string("OpenAIManager::ProcessQueue() - Exception in ProcessRefreshModels: ") +
                          e.what());
            }
            catch (...)
            {
                log.Error("OpenAIManager::ProcessQueue() - Unknown exception in ProcessRefreshModels");
            }
            break;
        default:
            // The request has already been removed, so an unknown type is dropped and cannot block
            // those behind it.
            log.Warn("OpenAIManager::ProcessQueue() - Unknown request type: " + type);
            break;
        }
    }
    // Counts failed and unknown requests too. Passes that handled nothing stay silent here, or an
    // idle worker would write this line at each pass.
    if (processed > 0)
        log.Info("OpenAIManager::ProcessQueue() - Exit, processed " + std::to_string(processed) + " requests");
}

// Fetches the models and replaces the list only after the answer has been read to the end. A
// missing client, another status code or an exception leaves the previous list in place.
void OpenAIManager::ProcessRefreshModels()
{
    Logger& log = Logger::Instance();
    log.Info("OpenAIManager::ProcessRefreshModels() - Entry");
    if (!m_Client)
    {
        log.Error("OpenAIManager::ProcessRefreshModels() - OpenAI client not initialized");
        return;
    }
    try
    {
        log.Info("OpenAIManager::ProcessRefreshModels() - Calling Model::list()");
        const aiclient::Response response = m_Client->models.list();
        if (response.status_code != 200)
        {
            log.Error("OpenAIManager::ProcessRefreshModels() - API returned status code: " +
                      std::to_string(response.status_code) + ", response: " + response.content);
            return;
        }
        log.Info("OpenAIManager::ProcessRefreshModels() - Parsing JSON response");
        const nlohmann::json document = ParseJsonWithinNesting(response.content);
        std::vector<std::string> ids;
        // Elements without a string id are skipped:
        // {"data":[{"id":"gpt-4o"},{"id":"whisper-1"},7]} yields just "gpt-4o". An answer with
        // status 200 but no data array yields no ids, and the list becomes empty.
        if (document.is_object())
        {
            auto data = document.find("data");
            if (data != document.end() && data->is_array())
            {
                for (const nlohmann::json& model : *data)
                {
                    if (!model.is_object())
                        continue;
                    auto id = model.find("id");
                    if (id != model.end() && id->is_string() && IsChatModelId(id->get<std::string>()))
                        ids.push_back(id->get<std::string>());
                }
            }
        }
        // Taken before the move below, after which the size of ids can no longer be relied on.
        const size_t count = ids.size();
        {
            // The lock covers only the exchange, so GetAvailableModels does not wait for the
            // network and sees either the old list or the new one, not a mixture.
            std::lock_guard<std::mutex> lock(m_ModelsMutex);
            m_AvailableModels = std::move(ids);
        }
        log.Info("OpenAIManager::ProcessRefreshModels() - Successfully loaded " + std::to_string(count) + " models");
    }
    catch (const std::exception& e)
    {
        log.Error(std::string("OpenAIManager::ProcessRefreshModels() - Exception: ") + e.what());
    }
    catch (...)
    {
        log.Error("OpenAIManager::ProcessRefreshModels() - Unknown exception");
    }
}
