#pragma once

#include <string>

// The directories a run works with besides its flow's own: the flows directory (the global custom
// node scripts, flows started by id) and the cache directory (file nodes' cache paths). They travel
// together from the caller that starts a run to every node the run executes.
struct RunPaths
{
    std::string flowsDirectory;
    std::string cacheDirectory;
};
