#pragma once

#include <string>

// Turns a file name taken from a flow into a path below baseDirectory, refusing every name that
// would lead outside it, symbolic links included. On success resolvedPath is the base joined
// with the normalised name; on failure error holds the reason and resolvedPath is unchanged.
// A missing base directory is created.
bool ResolveSandboxedPath(const std::string& relativePath, const std::string& baseDirectory, std::string& resolvedPath,
                          std::string& error);

// For writers: resolves like ResolveSandboxedPath, creates the missing parent directories of the
// result, then checks again, so that nothing created on the way can lead outside the base.
bool ResolveSandboxedPathForWriting(const std::string& relativePath, const std::string& baseDirectory,
                                    std::string& resolvedPath, std::string& error);

// The base a file node works in: the cache directory when its UseCache property reads
// "true", "1" or "True", else the flow's own directory.
std::string SandboxBaseDirectory(const std::string& useCacheProperty, const std::string& cacheDirectory,
                                 const std::string& flowDirectory);
