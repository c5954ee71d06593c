#include "core/PortProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/UniqueFd.h"

bool IsTcpPortAvailable(int port)
{
    if (port < 1 || port > 65535)
        return false;
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.Valid())
        return false;
    // The same options as the listening socket that would follow: address reuse, so connections
    // of an earlier server still in TIME_WAIT do not make the port look taken, and no port sharing,
    // so a port another socket listens on is reported taken.
    const int yes = 1;
    ::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}
