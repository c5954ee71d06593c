#include "ui/FileDialogs.h"

#include <SDL3/SDL.h>

#include <memory>

namespace
{
// SDL hands the request back exactly once, whatever the outcome, so it is freed there.
void SDLCALL OnFolderDialogDone(void* userdata, const char* const* filelist, int /*filter*/)
{
    std::unique_ptr<FileDialogs::Callback> callback(static_cast<FileDialogs::Callback*>(userdata));
    if (!callback || !*callback)
        return;
    if (filelist && filelist[0])
        (*callback)(std::string(filelist[0]));
    else
        (*callback)(std::nullopt);
}
} // namespace

void FileDialogs::ShowOpenFolder(SDL_Window* owner, const std::string& defaultLocation, Callback callback)
{
    auto* request = new Callback(std::move(callback));
    SDL_ShowOpenFolderDialog(OnFolderDialogDone, request, owner,
                             defaultLocation.empty() ? nullptr : defaultLocation.c_str(), false);
}

FileDialogs& FileDialogs::System()
{
    static FileDialogs dialogs;
    return dialogs;
}
