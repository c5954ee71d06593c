/*
 * Wraps SDL's asynchronous pickers. Each Show call puts the callback and its filters in a heap
 * request, passes it to SDL as userdata and does not wait for the answer. The matching done
 * function takes the request back into a unique_ptr, so it is freed after the callback has run.
 */
#include "ui/FileDialogs.h"

#include <SDL3/SDL.h>

#include <memory>

namespace
{
// SDL hands the request back exactly once, whatever the outcome, so it is freed there. The
// filters must outlive the dialog, so they travel with the callback.
struct PickerRequest
{
    FileDialogs::Callback callback;
    std::vector<FileDialogs::Filter> filters;
    std::vector<SDL_DialogFileFilter> sdlFilters;
};

struct SaveRequest
{
    FileDialogs::SaveCallback callback;
    std::vector<FileDialogs::Filter> filters;
    std::vector<SDL_DialogFileFilter> sdlFilters;
};

// The SDL filters hold raw pointers into the strings of request.filters, so this runs on the
// request already on the heap, and that vector must not change afterwards.
template <typename Request>
void KeepSdlFilters(Request& request)
{
    for (const FileDialogs::Filter& filter : request.filters)
        request.sdlFilters.push_back({filter.name.c_str(), filter.pattern.c_str()});
}

void SDLCALL OnPickerDone(void* userdata, const char* const* filelist, int /*filter*/)
{
    // Taking ownership first frees the request on the early return too.
    std::unique_ptr<PickerRequest> request(static_cast<PickerRequest*>(userdata));
    if (!request || !request->callback)
        return;
    // SDL passes a null list for an error and a list with a null first entry for a cancel. One
    // path is enough, as multiple selection is off.
    if (filelist && filelist[0])
        request->callback(std::string(filelist[0]));
    else
    {
        // An empty list is a cancel: no error of an earlier call may read as the picker's failure.
        if (filelist)
            SDL_ClearError();
        request->callback(std::nullopt);
    }
}

void SDLCALL OnSaveDialogDone(void* userdata, const char* const* filelist, int filter)
{
    std::unique_ptr<SaveRequest> request(static_cast<SaveRequest*>(userdata));
    if (!request || !request->callback)
        return;
    // A cancel and a failure both reach the caller as an empty path.
    if (filelist && filelist[0])
        request->callback(std::string(filelist[0]), filter);
    else
        request->callback(std::nullopt, filter);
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
    KeepSdlFilters(*request);
    // The callback may run on another thread and free the request before this call returns, so
    // nothing may touch the request after it.
    SDL_ShowOpenFileDialog(OnPickerDone, request, owner, request->sdlFilters.data(),
                           static_cast<int>(request->sdlFilters.size()),
                           defaultLocation.empty() ? nullptr : defaultLocation.c_str(), false);
}

void FileDialogs::ShowSaveFile(SDL_Window* owner, const std::vector<Filter>& filters,
                               const std::string& defaultLocation, SaveCallback callback)
{
    auto* request = new SaveRequest{std::move(callback), filters, {}};
    KeepSdlFilters(*request);
    SDL_ShowSaveFileDialog(OnSaveDialogDone, request, owner, request->sdlFilters.data(),
                           static_cast<int>(request->sdlFilters.size()),
                           defaultLocation.empty() ? nullptr : defaultLocation.c_str());
}

FileDialogs& FileDialogs::System()
{
    // Created on first use and shared by later callers.
    static FileDialogs dialogs;
    return dialogs;
}
