#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/UniqueFd.h"

// Plain HTTP/1.1 over a socket to 127.0.0.1, for tests that must send exact bytes: a request cut
// short, a body dribbled in, chunks, a connection kept open.

// A port no socket is bound to at the moment of the call (the kernel's choice for port 0).
int FreeLoopbackPort();

struct HttpReply
{
    int status = 0;                             // 0 when no complete answer arrived
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

class LoopbackConnection
{
public:
    // Connects at once; Connected() tells whether that worked.
    explicit LoopbackConnection(int port);

    bool Connected() const { return m_Socket.Valid(); }
    bool Send(const std::string& bytes);
    // Reads one answer (status line, headers, a body of Content-Length bytes).
    HttpReply ReadReply(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Whether the server closed the connection (or reset it) within the time.
    bool WaitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    bool Fill(std::chrono::steady_clock::time_point deadline);

    UniqueFd m_Socket;
    std::string m_Buffer;
    bool m_Closed = false;
};

// One POST on a fresh connection, with Content-Length and the given extra headers.
HttpReply PostOnce(int port, const std::string& path, const std::string& body,
                   const std::vector<std::pair<std::string, std::string>>& headers = {});
// One request of any method on a fresh connection, without a body.
HttpReply RequestOnce(int port, const std::string& method, const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& headers = {});
