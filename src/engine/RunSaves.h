#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/FileIdentity.h"

// How the saves at the end of runs write a flow file: as a RepeatedFileSave, kept for the life of
// the process, with its kept file in the records directory beside the file (where a run has just
// written its record). A flow run again and again, as a service's tools are, then makes and frees
// no file per run. The newest few dozen files keep theirs. Saves of one file wait for each other;
// files of different flows save side by side.
class RunSaves
{
public:
    // As RepeatedFileSave::Save(content, error, written, beforeReplace) for the file at path.
    static bool Save(const std::string& path, std::string_view content, std::string* error, FileIdentity* written,
                     const std::function<bool()>& beforeReplace = {});
};
