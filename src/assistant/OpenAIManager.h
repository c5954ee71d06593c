#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/ConversationData.h"
#include "assistant/ConversationStore.h"
#include "assistant/OpenAIRequest.h"
#include "assistant/OpenAIStatus.h"
#include "assistant/WorkflowFunctionConfig.h"

namespace aiclient
{
class Conversation;
class OpenAIClient;
} // namespace aiclient

class NodeRegistry;
class RunHost;

// The chat assistant's service: its settings, every conversation, the request queue with the one
// worker thread that talks to the OpenAI API, the model list, and the flows offered to the model as
// functions. The UI thread queues work and reads copies; the worker answers. Flows run for the
// model go through the application's run host.
class OpenAIManager
{
public:
    // A turn runs at most this many function calls; a model still asking for one after that fails
    // the turn.
    static constexpr int kMaxFunctionCallRounds = 5;

    OpenAIManager();
    ~OpenAIManager();
    OpenAIManager(const OpenAIManager&) = delete;
    OpenAIManager& operator=(const OpenAIManager&) = delete;

    // Lifecycle (UI thread).
    void Initialize();
    void Shutdown();
    void SetEnabled(bool enabled);
    bool IsEnabled();
    bool SetApiKey(const std::string& key);
    bool SetApiKeyFromEnv(const std::string& variable);
    bool SetOrganization(const std::string& organization);
    void SetModel(const std::string& model);
    std::string GetModel();
    // The `ApiRoot` setting; the VESK_OPENAI_API_ROOT variable still wins (ResolveOpenAIApiRoot).
    // Read when the worker starts.
    void SetApiRoot(const std::string& root);
    // The run host stands for the executor, the directories and the open flow; the registry gives
    // the trigger node's definition. Either may return null. Loads the workflow-function settings,
    // so they are known before the assistant ever starts.
    void SetWorkflowCallbacks(std::function<RunHost*()> runHostProvider,
                              std::function<NodeRegistry*()> nodeRegistryProvider);
    void RefreshWorkflowTools();

    // Read every frame without a lock.
    OpenAIStatus GetStatus() const { return m_Status.load(); }
    bool IsProcessing() const { return m_IsProcessing.load(); }
    // Copied under the manager lock. Emptied when a message is queued and when a turn starts, so
    // after a turn it tells that turn's outcome only.
    std::string GetLastError();

    // Requests (UI thread) and the model list.
    void SendMessage(const std::string& conversationId, const std::string& message);
    void RefreshAvailableModels();
    std::vector<std::string> GetAvailableModels();

    // Conversations: copies taken under the manager lock, callable from any thread.
    ConversationData GetConversation(const std::string& conversationId);
    std::vector<ConversationMessage> GetConversationMessages(const std::string& conversationId);
    // Brings `messages`, a copy of the conversation's messages, up to date, copying only those
    // added since the last call: messages are only ever appended, until the conversations are
    // read again, a conversation is created or deleted, which moves `generation` on and makes the
    // copy start again from the first message. Returns whether the copy changed.
    bool UpdateConversationMessages(const std::string& conversationId, std::vector<ConversationMessage>& messages,
                                    uint64_t& generation);
    std::vector<std::string> GetConversationIds();
    std::string GetSessionsDirectory();
    static std::string GenerateConversationId();
    std::string CreateConversation(const std::string& title);
    bool DeleteConversation(const std::string& conversationId);
    // Writes the conversation's file (taking the manager lock). Every change to a conversation is
    // saved as it is made: the message sent, the reply or the error of its turn.
    void SaveConversation(const std::string& conversationId);
    void LoadConversations();

    // The chat log.
    std::string GetChatLogDirectory();
    void AppendChatLog(const std::string& conversationId, const std::string& role, const std::string& text);

    // Workflow functions (UI thread, but for ExecuteWorkflowFunction on the worker).
    std::vector<std::string> GetAvailableWorkflows();
    bool AnalyzeWorkflow(const std::string& workflowId, WorkflowFunctionConfig& config);
    bool ValidateWorkflowConfig(const WorkflowFunctionConfig& config);
    bool RegisterWorkflowFunction(const WorkflowFunctionConfig& config);
    bool UnregisterWorkflowFunction(const std::string& workflowId);
    std::map<std::string, WorkflowFunctionConfig> GetWorkflowConfigs();
    void LoadWorkflowConfig();
    void SaveWorkflowConfig();
    // Runs the enabled workflow of that function name with the model's arguments; always an object:
    // {"success", "workflowId", "outputs" or "message"} or {"error"}.
    nlohmann::json ExecuteWorkflowFunction(const std::string& functionName, const nlohmann::json& arguments);

private:
    void WorkerThread();
    void ProcessQueue();
    void ProcessSendMessage(const std::string& conversationId, const std::string& message);
    void ProcessRefreshModels();
    void RegisterWorkflowTools();

    void SaveConversationLocked(const std::string& conversationId);
    // Holds the new key and keeps the log's redaction in step with it.
    void ReplaceApiKeyLocked(const std::string& key);
    std::string FlowsDirectory();
    void SetLastError(const std::string& text);

    std::unique_ptr<aiclient::OpenAIClient> m_Client;
    std::map<std::string, std::unique_ptr<aiclient::Conversation>> m_Conversations;
    std::mutex m_Mutex;
    std::thread m_WorkerThread;
    std::atomic<bool> m_ShouldStop{false};
    // The worker's pause between passes over the queue, which a stop ends at once.
    std::mutex m_PauseMutex;
    std::condition_variable m_PauseEnd;
    // Set by Shutdown so a request waiting for the API ends within a second; one per worker.
    std::shared_ptr<std::atomic<bool>> m_CancelFlag;
    std::atomic<bool> m_IsProcessing{false};
    std::atomic<OpenAIStatus> m_Status{OpenAIStatus::Disabled};
    std::atomic<bool> m_Enabled{false};
    std::string m_ApiKey;
    std::string m_Organization;
    std::string m_Model = "gpt-3.5-turbo";
    std::string m_ApiRoot;
    std::string m_LastError;
    std::map<std::string, ConversationData> m_ConversationData;
    // Moved on whenever a conversation may be replaced rather than appended to (see
    // UpdateConversationMessages).
    uint64_t m_ConversationsGeneration = 1;
    // Conversations changed in memory whose last save failed: the shutdown writes these only.
    std::set<std::string> m_UnsavedConversations;
    // What each conversation's file holds, so that a save adds only what was added.
    std::map<std::string, ConversationFileState> m_ConversationFiles;

    std::function<RunHost*()> m_RunHostProvider;
    std::function<NodeRegistry*()> m_NodeRegistryProvider;

    std::deque<OpenAIRequest> m_RequestQueue;
    std::mutex m_QueueMutex;
    std::vector<std::string> m_AvailableModels;
    std::mutex m_ModelsMutex;
    std::map<std::string, WorkflowFunctionConfig> m_WorkflowFunctions;
    std::mutex m_WorkflowMutex;
};
