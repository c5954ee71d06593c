#pragma once

// Whether a TCP port on the loopback address can be bound right now: a socket is bound to
// 127.0.0.1 on the port and closed at once. False for a port outside 1..65535 or when no socket
// can be created.
bool IsTcpPortAvailable(int port);
