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

// The filters must outlive the dialog, so they travel with the callback.
struct SaveRequest
{
    FileDialogs::SaveCallback callback;
    std::vector<FileDialogs::Filter> filters;
    std::vector<SDL_DialogFileFilter> sdlFilters;
};

void SDLCALL OnSaveDialogDone(void* userdata, const char* const* filelist, int filter)
{
    std::unique_ptr<SaveRequest> request(static_cast<SaveRequest*>(userdata));
    if (!request || !request->callback)
        return;
    if (filelist && filelist[0])
        request->callback(std::string(filelist[0]), filter);
    else
        request->callback(std::nullopt, filter);
}
} // namespace

void FileDialogs::ShowOpenFolder(SDL_Window* owner, const std::string& defaultLocation, Callback callback)
{
    auto* request = new Callback(std::move(callback));
    SDL_ShowOpenFolderDialog(OnFolderDialogDone, request, owner,
                             defaultLocation.empty() ? nullptr : defaultLocation.c_str(), false);
}

void FileDialogs::ShowSaveFile(SDL_Window* owner, const std::vector<Filter>& filters,
                               const std::string& defaultLocation, SaveCallback callback)
{
    auto* request = new SaveRequest{std::move(callback), filters, {}};
    for (const Filter& filter : request->filters)
        request->sdlFilters.push_back({filter.name.c_str(), filter.pattern.c_str()});
    SDL_ShowSaveFileDialog(OnSaveDialogDone, request, owner, request->sdlFilters.data(),
                           static_cast<int>(request->sdlFilters.size()),
                           defaultLocation.empty() ? nullptr : defaultLocation.c_str());
}

FileDialogs& FileDialogs::System()
{
    static FileDialogs dialogs;
    return dialogs;
}
