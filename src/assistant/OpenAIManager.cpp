/*
 * Starts and stops the assistant's worker thread and holds the settings, API key and conversations
 * it shares with the UI. Initialize starts the worker and then loads the saved conversations;
 * Shutdown ends the worker, retries failed saves and drops the client. m_Mutex guards the key and
 * the conversation data, m_WorkflowMutex the workflow table. Methods ending in Locked expect the
 * caller to hold m_Mutex, which one thread cannot take twice. Directories come from the run host,
 * with relative fallbacks for sessions and chat logs when there is none.
 */
#include "assistant/OpenAIManager.h"

#include <cstdlib>
#include <filesystem>
#include <set>

#include "assistant/ChatLog.h"
#include "assistant/ConversationStore.h"
#include "assistant/WorkflowConfigFile.h"
#include "core/Logger.h"
#include "engine/RunHost.h"
#include "openai_client/OpenAIClient.h"

namespace fs = std::filesystem;

namespace
{
const char* FlagText(bool value) { return value ? "1" : "0"; }
} // namespace

OpenAIManager::OpenAIManager() = default;

// The worker is joined first, since destroying a joinable std::thread ends the program. Replacing
// the key afterwards takes its redaction out of the logger once no worker is left to log it.
OpenAIManager::~OpenAIManager()
{
    Shutdown();
    std::lock_guard<std::mutex> lock(m_Mutex);
    ReplaceApiKeyLocked("");
}

void OpenAIManager::Initialize()
{
    // One worker at a time: one that ended in Error is joined by the next Shutdown.
    if (m_WorkerThread.joinable())
        return;
    {
        // The lock ends with this block because LoadConversations below takes the same mutex.
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Enabled.load() || m_ApiKey.empty())
        {
            m_Status = OpenAIStatus::Disabled;
            m_LastError = "API key missing";
            return;
        }
        // A start is under way: the refusal of an earlier one is no longer the state.
        m_LastError.clear();
    }
    // Set before the thread starts, so it cannot overwrite the Ready or Error that the worker
    // reports.
    m_Status = OpenAIStatus::Initializing;
    // An earlier Shutdown leaves this flag and the old cancel flag set, so both are renewed before
    // a new worker can read them.
    m_ShouldStop = false;
    m_CancelFlag = std::make_shared<std::atomic<bool>>(false);
    m_WorkerThread = std::thread(&OpenAIManager::WorkerThread, this);

    // The worker may already be running here; each load takes the mutex of the table it fills.
    LoadConversations();
    LoadWorkflowConfig();

    // Ready is the worker's word once its client exists; until then the windows show Initializing,
    // and a client that cannot be made shows Error rather than a Ready that fails every message.
    Logger::Instance().Info("OpenAI Manager initialized");
}

// Without a worker this still retries the unsaved conversations and sets the status.
// m_ConversationData is kept, so the chats can be read after a stop.
void OpenAIManager::Shutdown()
{
    if (m_WorkerThread.joinable())
    {
        {
            // Under the pause's lock, so the worker cannot miss the wake-up between its check and
            // its wait.
            std::lock_guard<std::mutex> lock(m_PauseMutex);
            m_ShouldStop = true;
        }
        m_PauseEnd.notify_all();
        // A request waiting for the API ends within a second instead of holding the UI thread.
        if (m_CancelFlag)
            m_CancelFlag->store(true);
        // Joined before m_Mutex is taken: a worker waiting for that mutex could otherwise never
        // finish.
        m_WorkerThread.join();
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Every change was saved when it was made; what is left is what those saves could not
        // write. Unchanged conversations are not written again.
        const std::set<std::string> unsaved = m_UnsavedConversations;
        // Walks a copy, because SaveConversationLocked inserts into and erases from
        // m_UnsavedConversations.
        for (const std::string& id : unsaved)
        {
            // Caught for each conversation, so one that cannot be written does not keep the rest
            // from being tried.
            try
            {
                SaveConversationLocked(id);
            }
            catch (const std::exception& e)
            {
                Logger::Instance().Error("OpenAIManager::Shutdown() - Failed to save conversation " + id + ": " +
                                         e.what());
            }
        }
        m_Client.reset();
        m_Conversations.clear();
    }
    // Also replaces an Error left by the worker, since SetEnabled starts a new one only from
    // Disabled.
    m_Status = OpenAIStatus::Disabled;
    Logger::Instance().Info("OpenAI Manager shut down");
}

void OpenAIManager::SetEnabled(bool enabled)
{
    Logger::Instance().Info(std::string("OpenAIManager::SetEnabled() - Setting enabled=") + FlagText(enabled));
    OpenAIStatus status;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Enabled = enabled;
        status = m_Status.load();
    }
    // Runs after the lock is released, as both calls take m_Mutex. After a worker ended in Error,
    // enabling again does nothing until a disable has joined it and set Disabled.
    if (!enabled)
        Shutdown();
    else if (status == OpenAIStatus::Disabled && !m_WorkerThread.joinable())
        Initialize();
}

bool OpenAIManager::IsEnabled()
{
    bool enabled;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        enabled = m_Enabled.load();
    }
    Logger::Instance().Debug(std::string("OpenAIManager::IsEnabled() - Returning ") + FlagText(enabled));
    return enabled;
}

// Only stores the key. If Initialize refused to start for want of one, it has to be called again,
// directly or through SetEnabled.
bool OpenAIManager::SetApiKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ReplaceApiKeyLocked(key);
    return true;
}

// An unset variable returns false and keeps the present key; one that is set but empty replaces
// it, and Initialize then refuses to start.
bool OpenAIManager::SetApiKeyFromEnv(const std::string& variable)
{
    const char* value = std::getenv(variable.c_str());
    if (!value)
        return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    ReplaceApiKeyLocked(value);
    return true;
}

void OpenAIManager::ReplaceApiKeyLocked(const std::string& key)
{
    // Whatever the key's source, no log line shows it while the assistant holds it: an API error
    // or a flow's debug line may quote it.
    Logger& logger = Logger::Instance();
    // The old redaction is found by the old text, so it is removed before m_ApiKey is overwritten.
    if (!m_ApiKey.empty())
        logger.RemoveRedaction(m_ApiKey);
    m_ApiKey = key;
    if (!m_ApiKey.empty())
        logger.AddRedaction(m_ApiKey);
}

bool OpenAIManager::SetOrganization(const std::string& organization)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Organization = organization;
    return true;
}

void OpenAIManager::SetModel(const std::string& model)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Model = model;
}

std::string OpenAIManager::GetModel()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Model;
}

void OpenAIManager::SetApiRoot(const std::string& root)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ApiRoot = root;
}

// The providers are stored without a lock, so this belongs before Initialize starts the worker. It
// also has to precede LoadConversations, which otherwise reads the fallback directory.
void OpenAIManager::SetWorkflowCallbacks(std::function<RunHost*()> runHostProvider,
                                         std::function<NodeRegistry*()> nodeRegistryProvider)
{
    m_RunHostProvider = std::move(runHostProvider);
    m_NodeRegistryProvider = std::move(nodeRegistryProvider);
    // Known from now on, started or not, so the first save of the settings keeps what the file held.
    LoadWorkflowConfig();
}

void OpenAIManager::RefreshWorkflowTools()
{
    Logger::Instance().Debug("Workflow configurations refreshed - tools will be re-registered");
}

std::string OpenAIManager::GetLastError()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_LastError;
}

// Takes m_Mutex, so code already holding it, such as Initialize, writes m_LastError directly.
void OpenAIManager::SetLastError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_LastError = text;
}

// Empty without a provider or a host; loading and saving the workflow settings then do nothing.
std::string OpenAIManager::FlowsDirectory()
{
    RunHost* host = m_RunHostProvider ? m_RunHostProvider() : nullptr;
    return host ? host->Paths().flowsDirectory : std::string();
}

// Conversations.

ConversationData OpenAIManager::GetConversation(const std::string& conversationId)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_ConversationData.find(conversationId);
    if (it == m_ConversationData.end())
    {
        // An unknown id gives an object without an id, which is how the tab code tells that a
        // conversation is gone.
        ConversationData none;
        none.isActive = false;
        return none;
    }
    return it->second;
}

std::vector<ConversationMessage> OpenAIManager::GetConversationMessages(const std::string& conversationId)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_ConversationData.find(conversationId);
    return it == m_ConversationData.end() ? std::vector<ConversationMessage>() : it->second.messages;
}

// The copy must belong to the same conversation, as only the generation and the sizes are
// compared. To switch to another one, pass an empty list. With 3 messages copied and 5 stored, the
// last 2 are appended and true is returned.
bool OpenAIManager::UpdateConversationMessages(const std::string& conversationId,
                                               std::vector<ConversationMessage>& messages, uint64_t& generation)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_ConversationData.find(conversationId);
    const std::vector<ConversationMessage>* stored = it == m_ConversationData.end() ? nullptr : &it->second.messages;
    bool changed = false;
    if (generation != m_ConversationsGeneration || !stored || stored->size() < messages.size())
    {
        // Emptying a copy that held messages is a change in itself, even if nothing is stored to
        // refill it.
        changed = !messages.empty();
        messages.clear();
        generation = m_ConversationsGeneration;
    }
    if (stored && stored->size() > messages.size())
    {
        messages.insert(messages.end(), stored->begin() + static_cast<std::ptrdiff_t>(messages.size()), stored->end());
        changed = true;
    }
    return changed;
}

std::vector<std::string> OpenAIManager::GetConversationIds()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<std::string> ids;
    ids.reserve(m_ConversationData.size());
    for (const auto& [id, conversation] : m_ConversationData)
        ids.push_back(id);
    return ids;
}

// Takes no lock, because SaveConversationLocked calls it with m_Mutex held. For the same reason
// the provider must not call back into methods that lock it.
std::string OpenAIManager::GetSessionsDirectory()
{
    RunHost* host = m_RunHostProvider ? m_RunHostProvider() : nullptr;
    if (!host)
        return "openai_sessions";
    return (fs::path(host->Paths().flowsDirectory) / "openai_sessions").string();
}

std::string OpenAIManager::GenerateConversationId() { return ConversationStore::GenerateConversationId(); }

std::string OpenAIManager::CreateConversation(const std::string& title)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ConversationData conversation;
    conversation.id = GenerateConversationId();
    conversation.title = title.empty() ? "New Conversation" : title;
    conversation.isActive = true;
    // Copied before the move on the next line, which may leave conversation.id empty.
    const std::string id = conversation.id;
    m_ConversationData[id] = std::move(conversation);
    ++m_ConversationsGeneration;
    // A failed save is only logged and the id is still returned; the conversation then waits in
    // m_UnsavedConversations.
    SaveConversationLocked(id);
    Logger::Instance().Debug("Created conversation: " + id);
    return id;
}

bool OpenAIManager::DeleteConversation(const std::string& conversationId)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_ConversationData.erase(conversationId) == 0)
        return false;
    ++m_ConversationsGeneration;
    m_UnsavedConversations.erase(conversationId);
    // A leftover entry would describe a file that is removed below, and a save under the same id
    // would rely on it.
    m_ConversationFiles.erase(conversationId);
    m_Conversations.erase(conversationId);
    ConversationStore::Remove(GetSessionsDirectory(), conversationId);
    Logger::Instance().Debug("Deleted conversation: " + conversationId);
    return true;
}

void OpenAIManager::SaveConversation(const std::string& conversationId)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    SaveConversationLocked(conversationId);
}

// Needs m_Mutex held. An unknown id returns before it is marked as unsaved.
void OpenAIManager::SaveConversationLocked(const std::string& conversationId)
{
    auto it = m_ConversationData.find(conversationId);
    if (it == m_ConversationData.end())
        return;
    // Kept as unsaved until a save succeeds, so that the shutdown tries again; a file-system
    // error raised here leaves it so too.
    m_UnsavedConversations.insert(conversationId);
    std::string error;
    // The lookup makes an empty file state on the first save; later saves pass the same entry, so
    // only added messages need writing.
    if (!ConversationStore::Save(GetSessionsDirectory(), it->second, &error, &m_ConversationFiles[conversationId]))
    {
        Logger::Instance().Error("Failed to save conversation " + conversationId + ": " + error);
        return;
    }
    m_UnsavedConversations.erase(conversationId);
}

void OpenAIManager::LoadConversations()
{
    const fs::path directory = GetSessionsDirectory();
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Moved on before reading, so even a load that throws partway makes the callers' copies start
    // again.
    ++m_ConversationsGeneration;
    try
    {
        ConversationStore::LoadAll(directory, m_ConversationData, &m_ConversationFiles);
    }
    catch (const std::exception& e)
    {
        // The assistant starts without the conversations it could not read.
        Logger::Instance().Error("Failed to load conversations from " + directory.string() + ": " + e.what());
    }
    Logger::Instance().Debug("Loaded " + std::to_string(m_ConversationData.size()) + " conversations");
}

// The chat log.

std::string OpenAIManager::GetChatLogDirectory()
{
    RunHost* host = m_RunHostProvider ? m_RunHostProvider() : nullptr;
    if (!host)
        return "logs";
    return (fs::path(host->Paths().cacheDirectory) / "logs").string();
}

// The directory is worked out on each call, so entries follow the run host as soon as there is
// one. m_Mutex is not taken here.
void OpenAIManager::AppendChatLog(const std::string& conversationId, const std::string& role, const std::string& text)
{
    ChatLog::Append(GetChatLogDirectory(), conversationId, role, text);
}

// The workflow-function settings file.

void OpenAIManager::LoadWorkflowConfig()
{
    const std::string flows = FlowsDirectory();
    if (flows.empty())
        return;
    // Read into a local table without the lock, so a failed load leaves the present functions in
    // place.
    std::map<std::string, WorkflowFunctionConfig> loaded;
    if (!WorkflowConfigFile::Load(fs::path(flows) / WorkflowConfigFile::kFileName, loaded))
        return;
    std::lock_guard<std::mutex> lock(m_WorkflowMutex);
    m_WorkflowFunctions = std::move(loaded);
}

void OpenAIManager::SaveWorkflowConfig()
{
    const std::string flows = FlowsDirectory();
    if (flows.empty())
        return;
    // Only the copy is made under the lock; the slower file write does not hold up other users of
    // the table.
    std::map<std::string, WorkflowFunctionConfig> table;
    {
        std::lock_guard<std::mutex> lock(m_WorkflowMutex);
        table = m_WorkflowFunctions;
    }
    WorkflowConfigFile::Save(fs::path(flows) / WorkflowConfigFile::kFileName, table);
}
