/*
 * Drives the assistant manager from outside, through its public calls, against a scripted HTTP
 * server, a temporary flows directory and a captured log. A test usually writes flows or session
 * files, scripts the server's replies, starts the manager, sends messages and waits for the
 * conversation to reach an expected length. It then compares what the server received, what the
 * manager holds in memory and what lies on disk. Replies and files have to be in place before the
 * start or the send that uses them, because turns run on a worker thread. Stops, restarts and
 * second managers on the same directory show what is kept between runs.
 */
#include <algorithm>
#include <fstream>

#include <sys/stat.h>

#include "AssistantFixture.h"
#include "assistant/ConversationStore.h"
#include "assistant/WorkflowConfigFile.h"

namespace
{
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception. Binary mode keeps the bytes as they are, which the
// byte-for-byte checks further down depend on.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file below the directory, with its content.
std::vector<std::pair<fs::path, std::string>> FilesBelow(const fs::path& directory)
{
    // The iterator's constructor throws when the directory does not exist, so a wrong path fails
    // the test and is not mistaken for an empty tree.
    std::vector<std::pair<fs::path, std::string>> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory))
        if (entry.is_regular_file())
            files.emplace_back(entry.path(), ReadAll(entry.path()));
    return files;
}

// Routed to the chat endpoint, this reply holds a turn open, so a test can act while a request is
// in flight. Such a turn ends only when the manager is stopped.
FakeOpenAIServer::Reply Stalled()
{
    FakeOpenAIServer::Reply reply;
    reply.stall = true;
    return reply;
}

// The last message of a chat request: what the turn sent last.
nlohmann::json LastMessageOf(const nlohmann::json& body) { return body.at("messages").back(); }
} // namespace

using OpenAIManagerTest = AssistantFixture;

// Follows one turn from end to end: the model asks for a function, the flow runs, its result goes
// back in a second request, and the second reply becomes the assistant's message.
TEST_F(OpenAIManagerTest, FunctionCallRunsTheFlowAndTheReplyIsStoredLoggedAndSaved)
{
    WriteFileWritingFlow("my-flow");
    Offer("my-flow");
    // Replies are handed out in order: the first request gets the function call and the follow-up
    // gets the text. The check mark in the argument also takes a non-ASCII character through to
    // the flow's output file.
    ScriptChat({FunctionCallReply("execute_my_flow", R"({"Input": "written by the model ✓"})"),
                TextReply("The file is written.")});
    Start();

    const std::string id = manager.CreateConversation("Files");
    manager.SendMessage(id, "Please write the file");
    // The two messages are the user's and the final answer. The function call and its result
    // travel in the requests but are not stored as messages, so waiting for more would time out.
    ASSERT_TRUE(WaitForMessages(id, 2));

    // The flow ran with the model's argument.
    EXPECT_EQ(ReadAll(Flows() / "my-flow" / "out.txt"), "written by the model ✓");
    // The argument was the run's input, not the flow's configuration: flow.json never receives it.
    EXPECT_EQ(ReadAll(Flows() / "my-flow" / "flow.json").find("written by the model"), std::string::npos);

    const std::vector<nlohmann::json> bodies = ChatRequestBodies();
    ASSERT_EQ(bodies.size(), 2u);
    // The function was offered with its three input pins, all required.
    const nlohmann::json& function = bodies[0].at("functions").at(0);
    EXPECT_EQ(function.at("name"), "execute_my_flow");
    EXPECT_EQ(function.at("parameters").at("required"), nlohmann::json({"Input", "Data", "Parameters"}));
    EXPECT_EQ(function.at("parameters").at("properties").at("Data").at("type"), "object");
    EXPECT_EQ(LastMessageOf(bodies[0]).at("content"), "Please write the file");
    // The follow-up carries the run's result as the Part's user message.
    const nlohmann::json followUp = LastMessageOf(bodies[1]);
    EXPECT_EQ(followUp.at("role"), "user");
    // The result is compared as text. Its keys are in alphabetical order because nlohmann::json
    // objects are sorted by key, so the string stays stable.
    EXPECT_EQ(followUp.at("content"),
              R"(Function result: {"message":"Workflow executed successfully","success":true,"workflowId":"my-flow"})");
    for (const FakeOpenAIServer::Request& request : server.Requests())
        EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);

    // Stored, saved and logged.
    const std::vector<ConversationMessage> messages = manager.GetConversationMessages(id);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].role, "user");
    EXPECT_EQ(messages[1].role, "assistant");
    EXPECT_EQ(messages[1].content, "The file is written.");
    EXPECT_TRUE(manager.GetLastError().empty());
    // Loaded from disk while the manager is still running, so the reply must have been saved by
    // the turn itself and not by the shutdown.
    std::map<std::string, ConversationData> saved;
    ConversationStore::LoadAll(Flows() / "openai_sessions", saved);
    // A conversation missing from the files would be created empty by the map's index operator,
    // and this assertion would then stop the test before the access by position below.
    ASSERT_EQ(saved[id].messages.size(), 2u);
    EXPECT_EQ(saved[id].messages.at(1).content, "The file is written.");
    std::string chatLog;
    // The chat log is found by the start of its file name, since rfind with position 0 matches
    // only at the beginning. If several files match, their texts are joined before the search.
    for (const auto& [path, content] : FilesBelow(harness.CacheDirectory()))
        if (path.filename().string().rfind("openai_chat_", 0) == 0)
            chatLog += content;
    EXPECT_NE(chatLog.find("[" + id + "] [user] Please write the file\n"), std::string::npos);
    EXPECT_NE(chatLog.find("[" + id + "] [assistant] The file is written.\n"), std::string::npos);

    // The key is in no log and no file, and message texts stay out of the application log.
    manager.Shutdown();
    EXPECT_EQ(log.Text().find(kKey), std::string::npos);
    EXPECT_EQ(log.Text().find("Please write the file"), std::string::npos);
    EXPECT_EQ(log.Text().find("written by the model"), std::string::npos);
    // The search starts one level above the flows directory, so files written beside the flows are
    // covered as well. Because it comes after the shutdown, whatever the stop writes is included.
    for (const auto& [path, content] : FilesBelow(harness.FlowsDirectory() + "/.."))
        EXPECT_EQ(content.find(kKey), std::string::npos) << path;
}

// Goes through the conditions for a start one at a time: enabled without a key, a key without
// being enabled, an emptied key, and a key that is present but unusable. The first three leave the
// status at Disabled; the last reaches Error.
TEST_F(OpenAIManagerTest, RefusedStartStartsNothingAndAStaleErrorDoesNotOutliveAStart)
{
    EXPECT_EQ(manager.GetStatus(), OpenAIStatus::Disabled);
    EXPECT_FALSE(manager.IsEnabled());
    EXPECT_EQ(manager.GetModel(), "gpt-3.5-turbo");

    // Enabled without a key, and a key without being enabled: refused, nothing read or started.
    manager.SetEnabled(true);
    EXPECT_EQ(manager.GetStatus(), OpenAIStatus::Disabled);
    EXPECT_EQ(manager.GetLastError(), "API key missing");
    // Disabling comes before the key is set, so that Initialize meets a key without the enabled
    // flag. In the other order, setting the key would leave both conditions met.
    manager.SetEnabled(false);
    manager.SetApiKey(kKey);
    manager.Initialize();
    EXPECT_EQ(manager.GetStatus(), OpenAIStatus::Disabled);
    EXPECT_FALSE(fs::exists(Flows() / "openai_sessions"));
    // The session directory and the worker's entry line are both signs of a start, so their
    // absence shows that the refusal came before either.
    EXPECT_EQ(log.Count("WorkerThread() - Entry"), 0u);

    // The key from the environment: unset keeps the key, set but empty empties it.
    ::unsetenv("VESK_TEST_ASSISTANT_KEY");
    EXPECT_FALSE(manager.SetApiKeyFromEnv("VESK_TEST_ASSISTANT_KEY"));
    ::setenv("VESK_TEST_ASSISTANT_KEY", "", 1);
    EXPECT_TRUE(manager.SetApiKeyFromEnv("VESK_TEST_ASSISTANT_KEY"));
    // The typed key was set earlier and would have allowed a start. That the status stays Disabled
    // shows the empty environment value really replaced it.
    manager.SetEnabled(true);
    EXPECT_EQ(manager.GetStatus(), OpenAIStatus::Disabled);

    // Once it starts, "API key missing" from the refused start is gone.
    manager.SetEnabled(false);
    Start();
    EXPECT_EQ(manager.GetLastError(), "");

    // A key the client refuses (a pasted line break) ends the worker with the Part's error.
    manager.SetEnabled(false);
    manager.SetApiKey("sk-with-a-line-break\n");
    manager.SetEnabled(true);
    // This key is not empty, so enabling goes ahead and the refusal comes later on the worker
    // thread. The status has to be polled, where the missing key above could be checked at once.
    ASSERT_TRUE(WaitFor([&] { return manager.GetStatus() == OpenAIStatus::Error; }));
    EXPECT_EQ(manager.GetLastError(), "API key verification failed");
    manager.SetEnabled(false);
    EXPECT_EQ(manager.GetStatus(), OpenAIStatus::Disabled);
}

// A key the assistant holds, typed or read from the environment, never shows in a log line.
TEST_F(OpenAIManagerTest, TheKeyIsHiddenFromTheLogWhateverItsSource)
{
    // Both keys are logged directly through the Logger and not by the manager. The test therefore
    // shows that the text is hidden by its value wherever a line contains it, not merely that the
    // manager avoids printing it.
    const std::string fromEnv = "sk-from-the-environment-0123";
    ::setenv("VESK_TEST_ASSISTANT_KEY", fromEnv.c_str(), 1);
    ASSERT_TRUE(manager.SetApiKeyFromEnv("VESK_TEST_ASSISTANT_KEY"));
    Logger::Instance().Info("copied value = " + fromEnv);
    EXPECT_EQ(log.Text().find(fromEnv), std::string::npos) << log.Text();

    manager.SetApiKey(kKey);
    Logger::Instance().Info(std::string("typed value = ") + kKey);
    EXPECT_EQ(log.Text().find(kKey), std::string::npos) << log.Text();
    ::unsetenv("VESK_TEST_ASSISTANT_KEY");
}

// Enabling is idempotent while a worker runs, and disabling is a full stop that saves. The log
// counts add up over the whole test, so the second stop is seen as a count of 2.
TEST_F(OpenAIManagerTest, EnablingTwiceStartsOneWorkerAndDisablingSavesEveryConversation)
{
    Start();
    manager.SetEnabled(true);
    manager.SetEnabled(true);
    EXPECT_EQ(log.Count("WorkerThread() - Entry, thread started"), 1u);

    const std::string id = manager.CreateConversation("");
    EXPECT_EQ(manager.GetConversation(id).title, "New Conversation");
    // A message that no turn answers yet reaches the file when the assistant is disabled.
    server.Route("POST", "/chat/completions", Stalled());
    manager.SendMessage(id, "kept across the stop");
    manager.SetEnabled(false);
    EXPECT_EQ(manager.GetStatus(), OpenAIStatus::Disabled);
    EXPECT_EQ(log.Count("OpenAI Manager shut down"), 1u);
    // The file is read after disabling has returned, with no wait, so the save has to be finished
    // by then.
    const std::string file = ReadAll(Flows() / "openai_sessions" / (id + ".json"));
    EXPECT_NE(file.find("kept across the stop"), std::string::npos);

    // Disabled with nothing running: still saves and says so.
    manager.SetEnabled(false);
    EXPECT_EQ(log.Count("OpenAI Manager shut down"), 2u);

    // Conversations come back on the next start.
    OpenAIManager other;
    // The second manager shares the harness's host and registry by pointer. It is a local of the
    // test, so it is destroyed before the fixture that owns them.
    other.SetWorkflowCallbacks([this] { return &harness.runHost; }, [this] { return &harness.registry; });
    other.SetApiRoot(server.Root());
    other.SetApiKey(kKey);
    other.SetEnabled(true);
    // There is no wait after enabling, so the conversations must be loaded by the time SetEnabled
    // returns and not later on the worker. The sizes are compared with the first manager, which
    // still holds its conversations after the stop.
    EXPECT_EQ(other.GetConversation(id).messages.size(), manager.GetConversation(id).messages.size());
}

TEST_F(OpenAIManagerTest, ShutdownEndsATurnWaitingForTheApi)
{
    server.Route("POST", "/chat/completions", Stalled());
    Start();
    const std::string id = manager.CreateConversation("Slow");
    manager.SendMessage(id, "never answered");
    // Both conditions are needed: the request has reached the server and the manager reports a
    // turn in progress. Stopping earlier could hit a turn that is still queued, which is kept for
    // the next start and gets no error message.
    ASSERT_TRUE(WaitFor([&] { return server.RequestCount() == 1 && manager.IsProcessing(); }));

    // The client would wait for the API for ten minutes; the stop cancels the request instead.
    const auto started = std::chrono::steady_clock::now();
    manager.Shutdown();
    // A guard against the ten-minute wait only, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
    EXPECT_FALSE(manager.IsProcessing());
    const std::vector<ConversationMessage> messages = manager.GetConversationMessages(id);
    // A cancelled turn still ends with a second message, an error note, so the question is not
    // left without an answer in the conversation.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].content.rfind("Error: ", 0), 0u) << messages[1].content;
}

// Tells apart the two fates of a request at a stop: the one in flight is cancelled, while the one
// still queued stays queued and runs on the next start without being sent again.
TEST_F(OpenAIManagerTest, ARequestNotBegunBeforeAStopIsAnsweredAfterTheNextStart)
{
    server.Route("POST", "/chat/completions", Stalled());
    Start();
    const std::string first = manager.CreateConversation("In flight");
    const std::string second = manager.CreateConversation("Waiting");
    manager.SendMessage(first, "held by the API");
    manager.SendMessage(second, "not begun");
    // One request at the server means the worker is held by the first conversation. Turns run one
    // after another, so the second cannot have begun.
    ASSERT_TRUE(WaitFor([&] { return server.RequestCount() == 1; }));
    manager.SetEnabled(false);
    EXPECT_EQ(manager.GetConversationMessages(second).size(), 1u) << "the waiting request was not run at the stop";

    // The new reply has to be in place before enabling, since the worker takes up the waiting
    // request by itself. With the stalled route still active, that turn would hang as the first
    // one did.
    ScriptChat({TextReply("answered after the restart")});
    manager.SetEnabled(true);
    ASSERT_TRUE(WaitForMessages(second, 2));
    EXPECT_EQ(manager.GetConversationMessages(second)[1].content, "answered after the restart");
    EXPECT_EQ(LastMessageOf(ChatRequestBodies().back()).at("content"), "not begun");
}

TEST_F(OpenAIManagerTest, TurnsRunInOrderAndAFailedOneDoesNotStopTheNext)
{
    // The first request is refused by the API, the second answered.
    ScriptChat({FakeOpenAIServer::ApiError(500, "The server had an error"), TextReply("second answer")});
    Start();
    const std::string first = manager.CreateConversation("A");
    const std::string second = manager.CreateConversation("B");
    manager.SendMessage(first, "first question");
    manager.SendMessage(second, "second question");
    // Waiting for the second conversation is enough. Turns run in order, so once its answer is
    // there the first turn has ended and its error note is stored.
    ASSERT_TRUE(WaitForMessages(second, 2));

    const std::vector<nlohmann::json> bodies = ChatRequestBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(LastMessageOf(bodies[0]).at("content"), "first question");
    EXPECT_EQ(LastMessageOf(bodies[1]).at("content"), "second question");
    const std::vector<ConversationMessage> failed = manager.GetConversationMessages(first);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[1].role, "assistant");
    EXPECT_NE(failed[1].content.find("Error: "), std::string::npos);
    EXPECT_NE(failed[1].content.find("The server had an error"), std::string::npos);
    EXPECT_EQ(manager.GetConversationMessages(second)[1].content, "second answer");
    // The later turn succeeded: the earlier failure is not its error.
    EXPECT_EQ(manager.GetLastError(), "");
}

// A 429 ends the turn with the API's message, even though the reply names a delay of 20 seconds.
// The manager stays Ready, because a failed turn, unlike a key that fails verification, does not
// end the worker.
TEST_F(OpenAIManagerTest, RateLimitFailsTheTurnWithTheApisWords)
{
    FakeOpenAIServer::Reply limited = FakeOpenAIServer::ApiError(429, "Rate limit reached for requests");
    limited.headers.push_back({"Retry-After", "20"});
    ScriptChat({limited});
    Start();
    const std::string id = manager.CreateConversation("Busy");
    manager.SendMessage(id, "hello");
    ASSERT_TRUE(WaitForMessages(id, 2));
    EXPECT_NE(manager.GetLastError().find("Rate limit reached for requests"), std::string::npos);
    EXPECT_NE(manager.GetConversationMessages(id)[1].content.find("Rate limit reached"), std::string::npos);
    EXPECT_EQ(manager.GetStatus(), OpenAIStatus::Ready);
}

// What the model gets back, or how the turn ends, when its function call cannot run as asked.
TEST_F(OpenAIManagerTest, FunctionCallsThatCannotRunAreAnsweredClearly)
{
    // There are two kinds of outcome. If the call can be read but not carried out, the model gets
    // an error as the function result and goes on to answer. If the arguments cannot be parsed,
    // the turn itself fails and no second request is made.
    WriteFileWritingFlow("my-flow");
    WriteFileWritingFlow("off-flow");
    WriteFileWritingFlow("broken-flow");
    Offer("my-flow");
    // Registered but switched off. The model gets the same answer for it as for a name that does
    // not exist.
    Offer("off-flow", false);
    Offer("broken-flow");
    // The flow is damaged only after it has been offered. Registration thus sees a valid flow, and
    // the failure comes when the call tries to load it.
    std::ofstream(Flows() / "broken-flow" / "flow.json") << "{ not json";

    // One row of the table. The result field also chooses the branch in the loop: empty means one
    // request and a stored error, anything else means two requests with this text in the second.
    struct Case
    {
        const char* name;
        std::string function;
        std::string arguments;
        // The "Function result: " the follow-up carries; empty when the turn fails instead.
        std::string result;
        // The stored reply or error note.
        std::string stored;
    };
    const Case cases[] = {
        {"unknown function", "execute_nothing", "{}", R"({"error":"Function not found: execute_nothing"})", "done"},
        {"disabled function", "execute_off_flow", "{}", R"({"error":"Function not found: execute_off_flow"})", "done"},
        {"unloadable flow", "execute_broken_flow", "{}", R"({"error":"Failed to load workflow: broken-flow"})", "done"},
        {"argument not a pin", "execute_my_flow", R"({"Filename": "/etc/passwd"})",
         R"({"error":"Unknown argument: Filename"})", "done"},
        {"argument of the wrong type", "execute_my_flow", R"({"Data": "text"})",
         R"({"error":"Argument Data must be of type object"})", "done"},
        {"arguments not JSON", "execute_my_flow", "{Input: 1", "", "Error: "},
        // Walked recursively, these would overflow the worker's stack and end the program.
        {"arguments nested too deep", "execute_my_flow",
         R"({"Input": )" + std::string(100000, '[') + std::string(100000, ']') + "}", "",
         "Error: The arguments of function execute_my_flow are refused: JSON nested deeper than 512 levels"},
    };
    Start();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The counts below are per case. Without clearing, the first case's two requests would
        // still be there and the second case would see four.
        server.ClearRequests();
        // The text reply is scripted for the failing cases too, where it must stay unused. A turn
        // that wrongly went on would fetch it, giving a second request and "done" in place of the
        // error.
        ScriptChat({FunctionCallReply(c.function, c.arguments), TextReply("done")});
        const std::string id = manager.CreateConversation(c.name);
        manager.SendMessage(id, "go");
        ASSERT_TRUE(WaitForMessages(id, 2));
        const std::vector<nlohmann::json> bodies = ChatRequestBodies();
        if (c.result.empty())
        {
            EXPECT_EQ(bodies.size(), 1u) << "no follow-up after a failed turn";
        }
        else
        {
            ASSERT_EQ(bodies.size(), 2u);
            EXPECT_EQ(LastMessageOf(bodies[1]).at("content"), "Function result: " + c.result);
        }
        // Only the beginning is compared. For arguments that are not JSON the table gives just
        // "Error: ", which leaves the parser's own wording open.
        EXPECT_EQ(manager.GetConversationMessages(id)[1].content.rfind(c.stored, 0), 0u)
            << manager.GetConversationMessages(id)[1].content;
        // No case may run the flow, so the output file must be missing after every one of them.
        // This includes calls that name a real flow with a wrong argument.
        EXPECT_FALSE(fs::exists(Flows() / "my-flow" / "out.txt"));
    }
}

TEST_F(OpenAIManagerTest, AModelThatKeepsCallingFunctionsFailsTheTurnPastTheBound)
{
    WriteFileWritingFlow("my-flow");
    Offer("my-flow");
    // A single reply is scripted, yet every request of the turn receives it: the server goes on
    // repeating the last one. That is what makes this model call functions without end.
    ScriptChat({FunctionCallReply("execute_my_flow", R"({"Input": "again"})")});
    Start();
    const std::string id = manager.CreateConversation("Loop");
    manager.SendMessage(id, "go");
    ASSERT_TRUE(WaitForMessages(id, 2));
    // The first request and one follow-up per function call run.
    EXPECT_EQ(ChatRequestBodies().size(), size_t(OpenAIManager::kMaxFunctionCallRounds) + 1);
    const std::string expected = "The model asked for more than " +
                                 std::to_string(OpenAIManager::kMaxFunctionCallRounds) + " function calls in one turn";
    EXPECT_EQ(manager.GetConversationMessages(id)[1].content, "Error: " + expected);
    EXPECT_EQ(manager.GetLastError(), expected);
}

// The refresh runs on the worker, so both halves of the test wait for its effect: first for the
// list to fill, then, since a failure leaves the list unchanged, for the logged exception.
TEST_F(OpenAIManagerTest, ModelListKeepsChatModelsAndSurvivesAFailedRefresh)
{
    server.Route("GET", "/models",
                 FakeOpenAIServer::Json(R"({"data": [{"id": "gpt-4o"}, {"id": "dall-e-3"}, {"id": "o1-mini"},
                     {"id": "o1"}, {"id": "o3-mini"}, {"id": "o4-mini"}, {"id": "chatgpt-4o-latest"}, {"id": 5},
                     "gpt-text", {"id": "gpt-4o"}]})"));
    Start();
    manager.RefreshAvailableModels();
    ASSERT_TRUE(WaitFor([&] { return !manager.GetAvailableModels().empty(); }));
    // Four of the ten entries remain, in the order received and with the repeated "gpt-4o" kept
    // twice. "o1", "o4-mini" and "chatgpt-4o-latest" are left out, and the numeric id and the bare
    // string are skipped without spoiling the rest.
    EXPECT_EQ(manager.GetAvailableModels(), (std::vector<std::string>{"gpt-4o", "o1-mini", "o3-mini", "gpt-4o"}));

    server.Route("GET", "/models", FakeOpenAIServer::ApiError(500, "down"));
    manager.RefreshAvailableModels();
    ASSERT_TRUE(WaitFor([&] { return log.Count("ProcessRefreshModels() - Exception: ") == 1; }));
    EXPECT_EQ(manager.GetAvailableModels().size(), 4u);
}

TEST_F(OpenAIManagerTest, WorkflowFunctionsAreAnalysedValidatedAndKeptAcrossStarts)
{
    WriteFileWritingFlow("my-flow");
    WriteFileWritingFlow("my flow");
    WriteFileWritingFlow("dotted.flow");
    fs::create_directories(Flows() / "no-trigger");
    std::ofstream(Flows() / "no-trigger" / "flow.json") << R"({"name": "x", "nodes": [{"id": 1, "type": "Success"}]})";
    // This file has the trigger node but lies directly in the flows directory and not in a folder
    // of its own, so it is not listed as a workflow. The one above has its folder but no trigger.
    std::ofstream(Flows() / "flow.json") << R"({"nodes": [{"id": 1, "type": "OpenAITriggered"}]})";

    std::vector<std::string> available = manager.GetAvailableWorkflows();
    // Sorted first, so that the comparison does not depend on the order in which the directory is
    // read.
    std::sort(available.begin(), available.end());
    EXPECT_EQ(available, (std::vector<std::string>{"dotted.flow", "my flow", "my-flow"}));

    // Analysis fills in the name and pins but leaves a description that is already there. The name
    // comes from the id: "my-flow" becomes "execute_my_flow", with the hyphen turned into an
    // underscore.
    WorkflowFunctionConfig config;
    config.description = "kept";
    ASSERT_TRUE(manager.AnalyzeWorkflow("my-flow", config));
    EXPECT_EQ(config.functionName, "execute_my_flow");
    EXPECT_EQ(config.description, "kept");
    EXPECT_EQ(config.inputPins, (std::vector<std::string>{"Input", "Data", "Parameters"}));
    EXPECT_EQ(config.outputPins, (std::vector<std::string>{"Output", "Result"}));
    EXPECT_FALSE(manager.AnalyzeWorkflow("no-trigger", config));
    EXPECT_FALSE(manager.AnalyzeWorkflow("../my-flow", config));

    // A dot in the id makes a default name the API would refuse: not registered until renamed.
    WorkflowFunctionConfig dotted;
    ASSERT_TRUE(manager.AnalyzeWorkflow("dotted.flow", dotted));
    EXPECT_EQ(dotted.functionName, "execute_dotted.flow");
    EXPECT_FALSE(manager.RegisterWorkflowFunction(dotted));
    // A copy of a configuration that passed analysis, with only the id changed, so the refusal can
    // come only from the id ".." pointing outside the flows directory.
    WorkflowFunctionConfig escaping = config;
    escaping.workflowId = "..";
    EXPECT_FALSE(manager.RegisterWorkflowFunction(escaping));

    // Both ids lead to the same function name, yet both are stored: entries are kept by workflow
    // id, and a clash of names does not matter until a request is built.
    Offer("my-flow");
    Offer("my flow");
    EXPECT_FALSE(manager.UnregisterWorkflowFunction("dotted.flow"));

    // A second manager knows the stored entries before it ever starts, so its first save keeps them.
    OpenAIManager other;
    other.SetWorkflowCallbacks([this] { return &harness.runHost; }, [this] { return &harness.registry; });
    EXPECT_EQ(other.GetWorkflowConfigs().size(), 2u);
    ASSERT_TRUE(other.UnregisterWorkflowFunction("my flow"));
    std::map<std::string, WorkflowFunctionConfig> stored;
    ASSERT_TRUE(WorkflowConfigFile::Load(Flows() / WorkflowConfigFile::kFileName, stored));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.begin()->first, "my-flow");
}

// "my-flow" and "my flow" both become "execute_my_flow". The clash is settled while the request is
// put together: one function is offered, the other is logged as not added, and the turn still gets
// its answer.
TEST_F(OpenAIManagerTest, CollidingFunctionNamesOfferTheFirstWorkflowOnly)
{
    WriteFileWritingFlow("my-flow");
    WriteFileWritingFlow("my flow");
    Offer("my-flow");
    Offer("my flow");
    ScriptChat({TextReply("hi")});
    Start();
    const std::string id = manager.CreateConversation("Names");
    manager.SendMessage(id, "hello");
    ASSERT_TRUE(WaitForMessages(id, 2));
    const nlohmann::json functions = ChatRequestBodies().at(0).at("functions");
    ASSERT_EQ(functions.size(), 1u);
    EXPECT_EQ(functions[0].at("name"), "execute_my_flow");
    EXPECT_EQ(log.Count("ProcessSendMessage() - Failed to add function: execute_my_flow"), 1u);
}

namespace
{
// The inode and modification time of a file: a save replaces the file, so both change.
std::pair<ino_t, int64_t> FileStamp(const fs::path& path)
{
    // The keyword struct is required here, because the function stat hides the type of the same
    // name. The empty braces zero the fields.
    struct stat status
    {
    };
    // A file that cannot be examined gives a pair of zeros, so two stamps of a missing file
    // compare equal.
    if (::stat(path.c_str(), &status) != 0)
        return {0, 0};
    // Seconds are widened to 64 bits before the multiplication and then joined with the
    // nanoseconds: 2 s and 5 ns give 2000000005. Two saves within the same second can therefore
    // still be told apart.
    return {status.st_ino, static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// Creates the parent directories first, because the session folder does not exist before the
// manager's first start and a stream would not create it. Existing content is replaced.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
} // namespace

TEST_F(OpenAIManagerTest, AMessageIsSavedWhenSentAndTheShutdownWritesOnlyWhatChanged)
{
    const fs::path sessions = Flows() / "openai_sessions";
    for (const char* id : {"conv_untouched0001", "conv_untouched0002"})
        WriteText(sessions / (std::string(id) + ".json"),
                  nlohmann::json{{"id", id}, {"messages", {{{"role", "user"}, {"content", "old"}}}}}.dump(4));
    server.Route("POST", "/chat/completions", Stalled());
    Start();
    // The stamps are taken after the start, so they measure only what the send and the shutdown do
    // to these two files.
    const auto before1 = FileStamp(sessions / "conv_untouched0001.json");
    const auto before2 = FileStamp(sessions / "conv_untouched0002.json");

    // The API holds its answer: the message is on disk all the same.
    const std::string id = manager.CreateConversation("Held");
    manager.SendMessage(id, "saved before any answer");
    // Once the request is at the stalled server, no answer can have triggered a save. Whatever the
    // file holds now was written when the message was sent.
    ASSERT_TRUE(WaitFor([&] { return server.RequestCount() == 1; }));
    EXPECT_NE(ReadAll(sessions / (id + ".json")).find("saved before any answer"), std::string::npos);

    manager.Shutdown();
    EXPECT_EQ(FileStamp(sessions / "conv_untouched0001.json"), before1);
    EXPECT_EQ(FileStamp(sessions / "conv_untouched0002.json"), before2);
    // The failed turn's error is saved too.
    const std::string file = ReadAll(sessions / (id + ".json"));
    EXPECT_NE(file.find("Error: "), std::string::npos) << file;
}

// The conversation's id is "tabs", so its own file would be tabs.json, which already holds the
// state of the open tabs. Neither loading it, sending to it nor shutting down may write there.
TEST_F(OpenAIManagerTest, AConversationWithTheTabFilesNameNeverReplacesTheTabs)
{
    const fs::path sessions = Flows() / "openai_sessions";
    const std::string tabs =
        R"({"activeTabIndex": 0, "activeTabs": [{"conversationId": "conv_a", "inputBuffer": "draft"}]})";
    WriteText(sessions / "tabs.json", tabs);
    WriteText(sessions / "renamed.json",
              nlohmann::json{{"id", "tabs"}, {"messages", {{{"role", "user"}, {"content", "hello"}}}}}.dump(4));
    ScriptChat({TextReply("answer")});
    Start();
    manager.SendMessage("tabs", "another");
    // There is nothing to wait for, since the expected outcome is that the tab file does not
    // change. The pause gives the worker time to do a wrong write before the file is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    manager.Shutdown();
    EXPECT_EQ(ReadAll(sessions / "tabs.json"), tabs);
    EXPECT_NE(log.Text().find("renamed.json"), std::string::npos) << "the refused file is named in the log";
}

TEST_F(OpenAIManagerTest, AConversationLoadedFromItsFileIsSentWithTheModelsOwnAnswers)
{
    const fs::path sessions = Flows() / "openai_sessions";
    WriteText(sessions / "conv_restarted0001.json",
              nlohmann::json{{"id", "conv_restarted0001"},
                             {"systemMessage", "Be brief."},
                             {"messages",
                              {{{"role", "user"}, {"content", "first question"}},
                               {{"role", "assistant"}, {"content", "first answer"}},
                               {{"role", "user"}, {"content", "second question"}},
                               {{"role", "assistant"}, {"content", "second answer"}}}}}
                  .dump(4));
    ScriptChat({TextReply("third answer")});
    Start();
    manager.SendMessage("conv_restarted0001", "third question");
    // Four messages from the file, the new question and its answer make six. The system message is
    // kept apart and not counted, though it goes first in the request.
    ASSERT_TRUE(WaitForMessages("conv_restarted0001", 6));
    const std::vector<nlohmann::json> bodies = ChatRequestBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // Earlier answers must go out with the role "assistant". The order of the array matters in
    // this comparison, while the order of keys within a message does not.
    const nlohmann::json expected = nlohmann::json::array({{{"content", "Be brief."}, {"role", "system"}},
                                                           {{"content", "first question"}, {"role", "user"}},
                                                           {{"content", "first answer"}, {"role", "assistant"}},
                                                           {{"content", "second question"}, {"role", "user"}},
                                                           {{"content", "second answer"}, {"role", "assistant"}},
                                                           {{"content", "third question"}, {"role", "user"}}});
    EXPECT_EQ(bodies[0].at("messages"), expected);
}

TEST_F(OpenAIManagerTest, ATurnAddsItsMessagesToTheConversationsFile)
{
    // A long conversation saved earlier, in lines.
    const fs::path sessions = Flows() / "openai_sessions";
    ConversationData earlier{"conv_long00000001", "Long", {}, "Be brief.", true};
    // Even numbers are the user's and odd ones the assistant's, so the history ends with an
    // answer, message 1999. The accented letter puts non-ASCII text through the save and the load.
    for (int i = 0; i < 2000; ++i)
        earlier.messages.push_back({i % 2 ? "assistant" : "user", "message " + std::to_string(i) + " of a long chat, \u00e9",
                                    "2026-12-17T12:00:00Z"});
    ASSERT_TRUE(ConversationStore::Save(sessions, earlier));
    const fs::path file = sessions / "conv_long00000001.json";
    // Content and inode are recorded before the start, so a rewrite during loading would be
    // noticed as well as one during a turn.
    const std::string before = ReadAll(file);
    const ino_t inode = FileStamp(file).first;

    ScriptChat({TextReply("first answer"), TextReply("second answer")});
    Start();
    manager.SendMessage(earlier.id, "first");
    // A turn adds two messages, so 2000 become 2002 and then 2004. Waiting in between lets the
    // first turn finish, and the second then has to extend a file that has already been extended.
    ASSERT_TRUE(WaitForMessages(earlier.id, 2002));
    manager.SendMessage(earlier.id, "second");
    ASSERT_TRUE(WaitForMessages(earlier.id, 2004));

    // Written at the end of the same file: what it held is still there byte for byte.
    EXPECT_EQ(FileStamp(file).first, inode);
    const std::string after = ReadAll(file);
    // The size is checked first so that the comparison below covers the whole of the earlier
    // content and is not cut short by a smaller file.
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << "an earlier byte of the file changed";

    // Read back, the file holds the conversation as the assistant holds it.
    const std::vector<ConversationMessage> held = manager.GetConversationMessages(earlier.id);
    std::map<std::string, ConversationData> saved;
    ConversationStore::LoadAll(sessions, saved);
    const ConversationData& loaded = saved[earlier.id];
    EXPECT_EQ(loaded.title, "Long");
    EXPECT_EQ(loaded.systemMessage, "Be brief.");
    // Stops the test on a difference in length, since the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(loaded.messages.size(), held.size());
    for (size_t i = 0; i < held.size(); ++i)
    {
        EXPECT_EQ(loaded.messages[i].role, held[i].role) << i;
        EXPECT_EQ(loaded.messages[i].content, held[i].content) << i;
        EXPECT_EQ(loaded.messages[i].timestamp, held[i].timestamp) << i;
    }
    EXPECT_EQ(loaded.messages.back().content, "second answer");
}
