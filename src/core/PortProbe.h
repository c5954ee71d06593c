#pragma once

// Whether a listening TCP socket on the loopback address could take the port right now: a socket
// with address reuse (and no port sharing) is bound to 127.0.0.1 on the port and closed at once.
// False for a port outside 1..65535 or when no socket can be created.
bool IsTcpPortAvailable(int port);
