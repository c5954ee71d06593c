#pragma once

class MCPServer;

// The server's status after a label, and in the Error status its last error again in red below.
void RenderMcpStatusLine(const MCPServer& server, const char* label);
