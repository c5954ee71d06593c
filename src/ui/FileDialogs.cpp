#include "ui/FileDialogs.h"

#include <SDL3/SDL.h>

#include <memory>

namespace
{
// SDL hands the request back exactly once, whatever the outcome, so it is freed there.
struct PickerRequest
{
    FileDialogs::Callback callback;
    // SDL keeps pointers to the filters until the dialog has answered.
    std::vector<FileDialogs::Filter> filters;
    std::vector<SDL_DialogFileFilter> sdlFilters;
};

void SDLCALL OnPickerDone(void* userdata, const char* const* filelist, int /*filter*/)
{
    std::unique_ptr<PickerRequest> request(static_cast<PickerRequest*>(userdata));
    if (!request || !request->callback)
        return;
    if (filelist && filelist[0])
        request->callback(std::string(filelist[0]));
    else
        request->callback(std::nullopt);
}
} // namespace

void FileDialogs::ShowOpenFolder(SDL_Window* owner, const std::string& defaultLocation, Callback callback)
{
    auto* request = new PickerRequest{std::move(callback), {}, {}};
    SDL_ShowOpenFolderDialog(OnPickerDone, request, owner, defaultLocation.empty() ? nullptr : defaultLocation.c_str(),
                             false);
}

void FileDialogs::ShowOpenFile(SDL_Window* owner, const std::vector<Filter>& filters,
                               const std::string& defaultLocation, Callback callback)
{
    auto* request = new PickerRequest{std::move(callback), filters, {}};
    for (const Filter& filter : request->filters)
        request->sdlFilters.push_back(SDL_DialogFileFilter{filter.label.c_str(), filter.pattern.c_str()});
    SDL_ShowOpenFileDialog(OnPickerDone, request, owner, request->sdlFilters.data(),
                           static_cast<int>(request->sdlFilters.size()),
                           defaultLocation.empty() ? nullptr : defaultLocation.c_str(), false);
}

FileDialogs& FileDialogs::System()
{
    static FileDialogs dialogs;
    return dialogs;
}
