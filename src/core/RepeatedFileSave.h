#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/FileIdentity.h"
#include "core/UniqueFd.h"

// Replaces one target's content again and again (a flow's file after each of its runs), every time
// as whole and flushed as WriteFileAtomically's. The first save is WriteFileAtomically's. From the
// second on, the content goes into a file kept for it, which one rename swaps with the target
// (RENAME_EXCHANGE); the file it replaced is kept for the next save. So no file is made or freed
// per save: on ext4 those are most of a small save's cost, and without a journal every file freed
// slows the making of files in its directory for a minute or more.
//
// The kept file waits at a save-temporary name in scratchDirectory (a directory of the program's
// own on the target's file system), locked, so that a later save or RemoveLeftoverSaves removes it
// when its process is gone; the object's end removes it. It is written again only while nothing
// else can see it: it is let go, and the save is WriteFileAtomically's, when another name links it
// or another open file has it (a reader that opened the target before it was replaced). Each
// version it holds has a later modification time than the one before, so FileIdentity tells them
// apart. Where the swap cannot be made (another file system, no support), every save is
// WriteFileAtomically's.
//
// One object per target; its saves must not overlap.
class RepeatedFileSave
{
public:
    RepeatedFileSave(std::filesystem::path target, std::filesystem::path scratchDirectory);
    ~RepeatedFileSave();
    RepeatedFileSave(const RepeatedFileSave&) = delete;
    RepeatedFileSave& operator=(const RepeatedFileSave&) = delete;

    // As WriteFileAtomically(target, content, error, written), with beforeReplace as its options'
    // (asked again when the save goes the usual way after all, so it answers the same each time).
    bool Save(std::string_view content, std::string* error = nullptr, FileIdentity* written = nullptr,
              const std::function<bool()>& beforeReplace = {});

    // The path of the file kept for the next save; empty while none is kept.
    const std::string& KeptPath() const { return m_KeptPath; }

private:
    enum class KeptSave
    {
        Saved,
        CalledOff,  // by beforeReplace; the target is as it was
        NotThisWay, // the target is as it was, and the caller saves the usual way
    };
    // The save through the kept file (made first when none is kept).
    KeptSave SaveThroughKept(std::string_view content, FileIdentity* written,
                             const std::function<bool()>& beforeReplace);
    bool MakeKept(const std::filesystem::path& target, const struct stat& targetStat);
    // Whether the kept file may be written: nothing but this object has it open or links it.
    bool KeptIsPrivate(struct stat& kept);
    // Takes the file the swap left at the kept name as the next save's.
    void TakeReplaced();
    // Removes the kept file and forgets it.
    void LetGo();

    std::filesystem::path m_Target;
    std::filesystem::path m_ScratchDirectory;
    std::string m_KeptPath;
    UniqueFd m_Kept;
    bool m_Saved = false;
    bool m_SwapUnavailable = false;
};
