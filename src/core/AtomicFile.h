#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/BackgroundFlush.h"
#include "core/FileIdentity.h"
#include "core/FileLinks.h"

// How a file is replaced, where a caller needs more than the usual.
struct AtomicWriteOptions
{
    // Refuse: a symbolic link at the target is refused with a reason, never written through.
    FileLinks links = FileLinks::Follow;
    // The new file's permissions whatever the target had (0600 for a private file); when negative
    // the target's are kept and a new file gets rw-r--r--.
    int mode = -1;
    // Asked once the new content is on disk, just before it replaces the target: false calls the
    // save off and leaves the target as it was (a save that must not land before another file
    // written beside it is known to be on disk).
    std::function<bool()> beforeReplace;
};

// Replaces a file's content without ever leaving it half-written: the text goes to a temporary
// file in the same directory, is flushed to disk, then renamed over the target. On any failure
// the old file is untouched, the temporary file is removed, and false is returned with a reason.
// A writer killed midway leaves no temporary file behind, or one that the next save of the target
// or RemoveLeftoverSaves removes. The target is never created empty before its content is there.
// A target that is a symbolic link is written through, unless the options refuse links: the
// link's final target gets the new content (beside it, still atomically) and the link stays a link.
// written, when given, describes the file as this write left it.
// This is the one way the program replaces a file.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content, std::string* error = nullptr,
                         FileIdentity* written = nullptr, const AtomicWriteOptions& options = {});

// Removes the temporary files that saves killed midway left in a directory (not below it): those
// of every target, where a save only clears its own target's. A temporary file that a live save
// still holds is left alone. Called when the program starts, for the directories it saves into.
// Returns how many were removed.
size_t RemoveLeftoverSaves(const std::filesystem::path& directory);

// The name a save of targetName in directory gives its temporary file first (".<name>.vesk-save",
// cut to the file system's longest name): the one a later save of the target and
// RemoveLeftoverSaves recognise as a leftover.
std::string SaveTemporaryName(const std::filesystem::path& directory, const std::string& targetName);

// Removes the file at path when it is the leftover of a save that died: a regular file nobody holds
// the lock of. True when the name is free now (removed, or gone meanwhile).
bool ClearLeftoverSave(const std::string& path);

// The same for content produced piece by piece, so a large file never needs one copy in memory:
// Open, Write as often as needed, then Commit. A writer destroyed without a successful Commit
// removes its temporary file and leaves the target as it was.
class AtomicFileWriter
{
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool Open(const std::filesystem::path& target, std::string* error = nullptr,
              const AtomicWriteOptions& options = {});
    bool Write(std::string_view content, std::string* error = nullptr);
    // Starts flushing what was written on a helper thread (BackgroundFlush), so the caller can
    // write another file meanwhile; Commit waits for it. Once the last Write is done.
    void StartFlush();
    bool Commit(std::string* error = nullptr, FileIdentity* written = nullptr);

private:
    // Creates the temporary file under its name, where the file system has no unnamed files.
    bool CreateNamed(std::string* error);
    // Gives the unnamed temporary file a name to rename.
    bool NameUnnamed();

    std::filesystem::path m_Target;
    std::filesystem::path m_Dir;
    std::string m_SavePath;   // the temporary name every save of the target tries first
    std::string m_RandomPath; // the pattern of a name of its own, when another save holds that one
    std::string m_TempPath;   // the temporary file's name while it has one
    int m_Fd = -1;
    bool m_Unnamed = false;
    std::function<bool()> m_BeforeReplace;
    std::unique_ptr<BackgroundFlush> m_Flush;
};

// The file a path names once symbolic links are followed to their end; the path itself when it is
// no link. The final target need not exist. False (with a reason) for a loop of links or an error
// while reading one.
bool ResolveLinkTarget(const std::filesystem::path& path, std::filesystem::path& resolved,
                       std::string* error = nullptr);
