#pragma once

#include <string>

class Flow;

// Saves a flow as the editor holds it: its nodes, links, properties, viewport and settings replace
// what the file holds, while the history entries that runs in other processes appended to the file
// since the flow last read or wrote it are kept, in the flow and in the file. The caller holds the
// flow's FlowLock; the file's lock is taken here. False on failure (logged), the file untouched.
bool SaveEditedFlow(Flow& flow, const std::string& path);
