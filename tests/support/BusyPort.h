#pragma once

#include "core/UniqueFd.h"

// A TCP port another program holds: a socket listening on 127.0.0.1 at a port the system chose.
class BusyPort
{
public:
    BusyPort();
    bool Valid() const { return m_Port > 0; }
    int Port() const { return m_Port; }
    // Lets the port go.
    void Release() { m_Socket.Reset(-1); }

private:
    UniqueFd m_Socket;
    int m_Port = 0;
};
