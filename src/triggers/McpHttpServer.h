#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include <httplib.h>

#include "core/UniqueFd.h"
#include "triggers/McpMessages.h"

// The HTTP side of the MCP endpoint, on cpp-httplib's server and worker pool: POST on the endpoint
// hands the body to the handler, GET on it is answered 405, everything else gets the library's 404.
//
// What it adds to the library's server:
// - answers are sent without delay (TCP_NODELAY);
// - the listening socket reuses addresses but never shares its port (the library's default sets
//   SO_REUSEPORT, which would let a second server bind the same port and take half the requests);
// - a request with an Origin header that is not a loopback origin is refused with 403, so a web
//   page in a browser cannot reach the endpoint;
// - request bodies are capped while they arrive (413), and a request must arrive whole within a
//   time limit, so a slow or silent client cannot hold a worker;
// - Stop closes idle keep-alive connections at once instead of after their time-out, and lets the
//   requests in progress finish.
class McpHttpServer : public httplib::Server
{
public:
    struct Limits
    {
        size_t maxBodyBytes = size_t(1) << 20;
        std::chrono::milliseconds readTimeout{5000};      // one read or write of the socket
        std::chrono::milliseconds requestTimeout{10000};  // a whole request, from its first byte
        std::chrono::milliseconds keepAliveTimeout{5000}; // an idle connection between requests
    };
    using PostHandler = std::function<McpHttpAnswer(const std::string& body)>;

    McpHttpServer(const std::string& endpoint, const Limits& limits, PostHandler onPost);
    ~McpHttpServer() override;

    // Binds the host and port (0: a free port) and listens; false when that fails.
    bool Bind(const std::string& host, int port);
    int BoundPort() const { return m_Port; }
    // Accepts connections until Stop; false when accepting failed.
    bool Serve();
    // Ends Serve. Safe to call from any thread, before or during Serve, and again.
    void Stop();

    // Whether an Origin header names the loopback host: http or https, "localhost", an address in
    // 127.0.0.0/8 or [::1], with an optional port and nothing after it.
    static bool IsLoopbackOrigin(const std::string& origin);

private:
    bool process_and_close_socket(socket_t sock) override;
    bool WaitForRequest(socket_t sock) const;
    void DrainBeforeClose(socket_t sock) const;
    void HandlePost(const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader) const;
    void HandleGet(const httplib::Request& request, httplib::Response& response) const;

    Limits m_Limits;
    PostHandler m_OnPost;
    int m_Port = 0;
    std::atomic<bool> m_Stopping{false};
    UniqueFd m_StopEvent; // an eventfd, readable once Stop was called
};
