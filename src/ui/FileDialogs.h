#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;

// The platform's native file and folder pickers, reached through this one facade so tests can
// answer them. The callback may run on the platform's dialog thread, after the caller is gone:
// callers hand the result over to the UI thread and capture nothing that may have died.
class FileDialogs
{
public:
    // The chosen path, or nothing when the user cancelled or the picker failed; inside the callback
    // SDL_GetError() says why it failed, and is empty after a cancel.
    using Callback = std::function<void(std::optional<std::string> chosen)>;

    // The chosen path and the index of the filter chosen with it (-1 when the platform reports
    // none), or no path when the user cancelled or the picker failed.
    using SaveCallback = std::function<void(std::optional<std::string> chosen, int filter)>;
    // A file type a picker offers: the name shown and extensions without their dot, separated by
    // ';' ("*" for every file).
    struct Filter
    {
        std::string name;
        std::string pattern;
    };

    virtual ~FileDialogs() = default;

    // Picks one folder, starting at defaultLocation (none when empty), owned by the window.
    virtual void ShowOpenFolder(SDL_Window* owner, const std::string& defaultLocation, Callback callback);

    // Picks one file, starting at defaultLocation (none when empty), owned by the window.
    virtual void ShowOpenFile(SDL_Window* owner, const std::vector<Filter>& filters, const std::string& defaultLocation,
                              Callback callback);

    // Asks where to save, proposing defaultLocation (a file name or path; none when empty).
    virtual void ShowSaveFile(SDL_Window* owner, const std::vector<Filter>& filters, const std::string& defaultLocation,
                              SaveCallback callback);

    // SDL's dialogs (desktop portal or zenity).
    static FileDialogs& System();
};
