#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// A stand-in for the OpenAI API on 127.0.0.1, plain HTTP/1.1 with kept-alive connections. It
// records every request as it arrived (request line, headers in their order, body bytes) and
// answers each route as the test scripted it: JSON, binary bodies, streamed replies cut anywhere,
// error statuses with or without a reason phrase, bodies of any size, a stall or a dropped
// connection. Routes are paths under Root(), for example Route("POST", "/chat/completions", ...).
class FakeOpenAIServer
{
public:
    struct Request
    {
        std::string requestLine;
        std::string method;
        std::string target;
        // The target's path without its query (for a proxied request, the path within its URL).
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // Which accepted connection carried it, counted from 1.
        size_t connection = 0;

        // The first header of that name, in any letter case; empty when there is none.
        std::string Header(std::string_view name) const;
        bool HasHeader(std::string_view name) const;
        std::vector<std::string> HeaderNames() const;
    };

    struct Reply
    {
        int status = 200;
        // No value: the usual phrase for the status. An empty text: a status line without one.
        std::optional<std::string> reason;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // When set, the body goes out chunked, one write per piece, so a client sees it arrive cut
        // where the pieces end.
        std::vector<std::string> pieces;
        // When set, the body is made while it is sent: each call fills the next piece and returns
        // false after the last. Replies of any length cost the server no memory.
        std::function<bool(std::string& piece)> generate;
        // Read the request, then answer nothing until the client leaves or the server stops.
        bool stall = false;
        // Close the connection without answering.
        bool drop = false;
        // After the pieces (and what generate made), close the connection without ending the body.
        bool cut = false;
    };

    using Handler = std::function<Reply(const Request&)>;

    struct FormPart
    {
        std::string name;
        std::optional<std::string> filename;
        std::string contentType;
        std::string data;
    };

    // Starts listening on an unused port. Clears the proxy variables of the environment first, so
    // requests to the server go straight to it.
    FakeOpenAIServer();
    ~FakeOpenAIServer();
    FakeOpenAIServer(const FakeOpenAIServer&) = delete;
    FakeOpenAIServer& operator=(const FakeOpenAIServer&) = delete;

    int Port() const { return m_Port; }
    // "http://127.0.0.1:<port>/v1"
    std::string Root() const;

    void Route(const std::string& method, const std::string& path, Reply reply);
    void Route(const std::string& method, const std::string& path, Handler handler);
    // Answers every request no route matches (a proxy's CONNECT, for one); by default a 404.
    void Fallback(Handler handler);

    std::vector<Request> Requests() const;
    Request LastRequest() const;
    size_t RequestCount() const;
    void ClearRequests();
    // Off: requests are answered but not kept (for long runs).
    void SetRecording(bool enabled);
    size_t ConnectionCount() const { return m_Connections.load(); }

    // Replies as tests need them.
    static Reply Json(std::string body, int status = 200);
    // {"error": {"message": message, "type": "..."}} with the status.
    static Reply ApiError(int status, const std::string& message);
    static Reply Binary(std::string bytes, const std::string& contentType);
    // A server-sent event stream: the text cut into pieces of pieceSize bytes (0: one piece).
    static Reply EventStream(const std::string& text, size_t pieceSize = 0);
    // A chunked body of exactly `bytes` bytes, made while it is sent.
    static Reply Generated(uint64_t bytes, const std::string& contentType = "application/octet-stream");
    // Answers with the form fields of a multipart request as JSON:
    // {"parts": [{"name", "filename" (when given), "content_type", "size", "data"}]}.
    static Handler MultipartEcho();

    static std::vector<FormPart> ParseMultipart(const Request& request);
    // A root on 127.0.0.1 at a port that nothing listens on.
    static std::string ClosedPortRoot();
    static void ClearProxyEnvironment();

private:
    void AcceptLoop();
    void Serve(int fd, size_t connection);
    bool ReadRequest(int fd, std::string& buffer, Request& request);
    bool ReadMore(int fd, std::string& buffer);
    bool WriteAll(int fd, std::string_view data);
    bool SendReply(int fd, Reply& reply);
    void WaitForClientOrStop(int fd);
    Reply Answer(const Request& request);

    int m_ListenFd = -1;
    int m_StopFd = -1;
    int m_Port = 0;
    std::atomic<bool> m_Stopping{false};
    std::atomic<size_t> m_Connections{0};
    std::thread m_AcceptThread;

    mutable std::mutex m_Mutex;
    std::map<std::pair<std::string, std::string>, Handler> m_Routes;
    Handler m_Fallback;
    std::vector<Request> m_Requests;
    bool m_Recording = true;
    std::vector<std::thread> m_ConnectionThreads;
};
