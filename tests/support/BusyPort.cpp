/*
 * Binds a loopback socket to port 0, so that the system picks a free port, then listens and reads
 * the number back; m_Port stays 0 when a step fails.
 */
#include "support/BusyPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

BusyPort::BusyPort() : m_Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    if (!m_Socket.Valid())
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(m_Socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_Socket.Get(), 4) != 0 ||
        ::getsockname(m_Socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_Port = ntohs(address.sin_port);
}
