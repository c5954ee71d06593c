#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/UniqueFd.h"
#include "triggers/McpMessages.h"

// The HTTP side of the MCP endpoint: POST on the endpoint hands the body to the handler, GET on it
// is answered 405, everything else gets cpp-httplib's 404. The library parses each request and
// writes its answer; this class owns the sockets around it:
// - one thread accepts connections and reads every request whole (headers, then the body as its
//   length or its chunks say) before a worker takes it, so a slow, silent or idle connection holds
//   no worker. A request must arrive within a time limit from its first byte, each read within
//   the read time-out; an idle connection is closed after the keep-alive time-out;
// - the headers of a request are capped (431 as soon as the cap is passed), and bodies are capped
//   while they arrive (413);
// - workers are started as requests wait for one, up to a bound, so requests whose handlers wait
//   (tool calls queued behind a long run) do not starve the others. A worker that has answered
//   takes the connection's next request itself when it follows within a few milliseconds;
// - a request with an Origin header that is not a loopback origin (an empty one, or one of several
//   that is foreign, included) is refused with 403, so a web page in a browser cannot reach the
//   endpoint;
// - answers are sent without delay (TCP_NODELAY); the listening socket reuses addresses but never
//   shares its port (the library's default sets SO_REUSEPORT, which would let a second server bind
//   the same port and take half the requests);
// - Stop closes idle connections at once and lets the requests in progress finish.
class McpHttpServer : public httplib::Server
{
public:
    struct Limits
    {
        size_t maxBodyBytes = size_t(1) << 20;
        size_t maxHeaderBytes = size_t(64) << 10;         // the request line and all header lines
        std::chrono::milliseconds readTimeout{5000};      // one read or write of the socket
        std::chrono::milliseconds requestTimeout{10000};  // a whole request, from its first byte
        std::chrono::milliseconds keepAliveTimeout{5000}; // an idle connection between requests
        size_t maxWorkers = 256;
    };
    using PostHandler = std::function<McpHttpAnswer(const std::string& body)>;

    McpHttpServer(const std::string& endpoint, const Limits& limits, PostHandler onPost);
    ~McpHttpServer() override;

    // Binds the host and port (0: a free port) and listens; false when that fails.
    bool Bind(const std::string& host, int port);
    int BoundPort() const { return m_Port; }
    // Accepts connections and serves their requests until Stop; false when accepting failed.
    // Returns after the requests in progress have been answered.
    bool Serve();
    // Ends Serve. Safe to call from any thread, before or during Serve, and again.
    void Stop();

    // Whether an Origin header names the loopback host: http or https, "localhost", an address in
    // 127.0.0.0/8 or [::1], with an optional port and nothing after it.
    static bool IsLoopbackOrigin(const std::string& origin);

private:
    struct Connection;
    using ConnectionPtr = std::unique_ptr<Connection>;

    void ReadConnection(Connection& connection);
    // Looks at what a connection has buffered: whether a whole request is there, or the headers are
    // over their cap.
    void Examine(Connection& connection);
    // Finds where the request at the start of the buffer ends, as far as it has arrived.
    void Frame(Connection& connection);
    size_t BufferBound() const;
    void RefuseHeaders(Connection& connection);
    void StartDraining(Connection& connection);
    void Dispatch(ConnectionPtr connection);
    void WorkerMain();
    // Answers the connection's request, and the next ones as long as each follows at once.
    void Answer(ConnectionPtr connection);
    // Waits a moment for the next request on a connection just answered; true once it is whole.
    bool NextRequestArrives(Connection& connection);
    void ReturnToReader(ConnectionPtr connection);
    void StopWorkers();

    void HandlePost(const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader) const;
    void HandleGet(const httplib::Request& request, httplib::Response& response) const;

    Limits m_Limits;
    PostHandler m_OnPost;
    int m_Port = 0;
    std::atomic<bool> m_Stopping{false};
    UniqueFd m_StopEvent; // an eventfd, readable once Stop was called
    UniqueFd m_WakeEvent; // an eventfd, readable when a worker hands a connection back

    // Connections handed back by workers, for the reading thread.
    std::mutex m_ReturnedMutex;
    std::vector<ConnectionPtr> m_Returned;

    // Requests read whole, for the workers.
    std::mutex m_QueueMutex;
    std::condition_variable m_QueueChanged;
    std::deque<ConnectionPtr> m_Ready;
    std::vector<std::thread> m_Workers;
    size_t m_IdleWorkers = 0;
    bool m_WorkersEnd = false;
};
