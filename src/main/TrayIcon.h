#pragma once

#include <functional>

struct SDL_Tray;
struct SDL_TrayMenu;
struct SDL_TrayEntry;
struct SDL_Window;

// The editor's notification-area icon. It stands in for the window while the window is minimised
// to the tray, and its menu restores the window ("Restore") or ends the program ("Exit"). SDL calls
// the entries back from inside Update. Belongs to SDL: it is destroyed before SDL shuts down.
class TrayIcon
{
public:
    explicit TrayIcon(std::function<void()> onExit);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // The window the icon stands in for; set once the window exists.
    void SetWindow(SDL_Window* window) { m_Window = window; }
    // Creates the icon with its menu, unless it exists; logs why when it cannot.
    void Create();
    void Destroy();
    SDL_Tray* Get() const { return m_Tray; }

    // The window was minimised: with the setting on, it is hidden into the tray (the icon is created
    // first when there is none), otherwise it stays a normal minimised window.
    void OnWindowMinimized(bool minimizeToTray);
    void OnWindowRestored();
    // Lets SDL call the menu entries back; an icon whose Restore was chosen is destroyed after.
    void Update();
    // Shows the window again as it went into the tray, and removes the icon (as "Restore" does).
    void Restore();

private:
    friend struct VeskAppTestAccess;

    static void OnRestore(void* userdata, SDL_TrayEntry* entry);
    static void OnExit(void* userdata, SDL_TrayEntry* entry);

    std::function<void()> m_OnExit;
    SDL_Window* m_Window = nullptr;
    SDL_Tray* m_Tray = nullptr;
    SDL_TrayMenu* m_Menu = nullptr;
    SDL_TrayEntry* m_RestoreEntry = nullptr;
    SDL_TrayEntry* m_ExitEntry = nullptr;
    // The window's size and place as it went into the tray.
    int m_SavedWidth = 0;
    int m_SavedHeight = 0;
    int m_SavedX = 0;
    int m_SavedY = 0;
    // A restore makes the window manager send a minimise of its own, which is not the user's.
    bool m_RestoringFromTray = false;
    bool m_InUpdate = false;
    bool m_DestroyAfterUpdate = false;
};
