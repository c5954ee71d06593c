/*
 * Hides the window behind a tray icon and brings it back. OnWindowMinimized makes sure there is an
 * icon, saves the window's geometry and hides it; Restore undoes this and drops the icon.
 * m_RestoringFromTray links the two, so that a minimise event caused by restoring does not hide
 * the window again. Menu callbacks arrive during Update, which is why Restore may only mark the
 * icon for destruction there.
 */
#include "main/TrayIcon.h"

#include "core/Logger.h"
#include "shell/IconImage.h"

#include <SDL3/SDL.h>

#include <string>

TrayIcon::TrayIcon(std::function<void()> onExit) : m_OnExit(std::move(onExit)) {}

TrayIcon::~TrayIcon() { Destroy(); }

void TrayIcon::Create()
{
    Logger& logger = Logger::Instance();
    if (m_Tray)
    {
        logger.Info("Tray icon already exists, skipping creation");
        return;
    }
    if (!m_Window)
    {
        logger.Error("Cannot create tray icon: window is null");
        return;
    }
    logger.Info("Creating tray icon...");
    SDL_Surface* icon = CreateFaviconSurface();
    if (icon)
        logger.Info("Loaded favicon from embedded data");
    // A null icon is accepted, so a missing favicon does not prevent the tray.
    m_Tray = SDL_CreateTray(icon, "VESK Interface");
    if (icon)
        SDL_DestroySurface(icon);
    if (!m_Tray)
    {
        logger.Error(std::string("Failed to create tray icon: ") + SDL_GetError());
        return;
    }
    m_Menu = SDL_CreateTrayMenu(m_Tray);
    if (!m_Menu)
    {
        logger.Error(std::string("Failed to create tray menu: ") + SDL_GetError());
        // A tray without a menu offers no way back to the window, so it is dropped; a set m_Tray
        // thus means that the menu exists too.
        SDL_DestroyTray(m_Tray);
        m_Tray = nullptr;
        return;
    }
    m_RestoreEntry = SDL_InsertTrayEntryAt(m_Menu, -1, "Restore", SDL_TRAYENTRY_BUTTON);
    // SDL keeps this pointer, so the object must outlive the tray; the destructor destroys the
    // tray for that reason.
    if (m_RestoreEntry)
        SDL_SetTrayEntryCallback(m_RestoreEntry, &TrayIcon::OnRestore, this);
    m_ExitEntry = SDL_InsertTrayEntryAt(m_Menu, -1, "Exit", SDL_TRAYENTRY_BUTTON);
    if (m_ExitEntry)
        SDL_SetTrayEntryCallback(m_ExitEntry, &TrayIcon::OnExit, this);
    logger.Info("Tray icon created successfully");
}

void TrayIcon::Destroy()
{
    if (!m_Tray)
        return;
    // This frees the menu and its entries as well, so their pointers are only cleared.
    SDL_DestroyTray(m_Tray);
    m_Tray = nullptr;
    m_Menu = nullptr;
    m_RestoreEntry = nullptr;
    m_ExitEntry = nullptr;
    Logger::Instance().Info("Tray icon destroyed");
}

void TrayIcon::OnWindowMinimized(bool minimizeToTray)
{
    Logger& logger = Logger::Instance();
    if (m_RestoringFromTray)
    {
        logger.Info("Ignoring minimize event during restore from tray");
        // The flag covers a single event; the next minimise is taken as the user's.
        m_RestoringFromTray = false;
        return;
    }
    logger.Info("Window minimize event received");
    if (!minimizeToTray)
    {
        logger.Info("Minimize to taskbar setting is disabled, using normal minimize");
        return;
    }
    if (!m_Tray)
    {
        logger.Info("Tray icon does not exist, creating it before minimizing to tray");
        Create();
        // Without an icon the window must not be hidden, as the user could not get it back.
        if (!m_Tray)
        {
            logger.Warn("Failed to create tray icon, cannot minimize to tray");
            return;
        }
    }
    if (SDL_GetWindowFlags(m_Window) & SDL_WINDOW_HIDDEN)
    {
        logger.Info("Window is already hidden, ignoring minimize event");
        return;
    }
    // Read before hiding, and skipped for a window already hidden, so the saved geometry is that
    // of the visible window.
    SDL_GetWindowSize(m_Window, &m_SavedWidth, &m_SavedHeight);
    SDL_GetWindowPosition(m_Window, &m_SavedX, &m_SavedY);
    logger.Info("Stored window size: " + std::to_string(m_SavedWidth) + "x" + std::to_string(m_SavedHeight) +
                ", position: " + std::to_string(m_SavedX) + "," + std::to_string(m_SavedY));
    SDL_HideWindow(m_Window);
    logger.Info("Window minimized to tray");
}

void TrayIcon::OnWindowRestored()
{
    // Clears the flag if no minimise event used it up, so that the user's next one is not ignored.
    if (m_RestoringFromTray)
    {
        Logger::Instance().Info("Window restored event received, clearing restore flag");
        m_RestoringFromTray = false;
    }
}

void TrayIcon::Update()
{
    if (!m_Tray)
        return;
    // An entry's callback runs inside this call; the tray it belongs to is destroyed after.
    m_InUpdate = true;
    SDL_UpdateTrays();
    m_InUpdate = false;
    if (m_DestroyAfterUpdate)
    {
        m_DestroyAfterUpdate = false;
        Destroy();
    }
}

void TrayIcon::Restore()
{
    if (!m_Window)
        return;
    // Set before the window calls below, which can cause the events it guards against.
    m_RestoringFromTray = true;
    const SDL_WindowFlags flags = SDL_GetWindowFlags(m_Window);
    // A size of zero means the window never went into the tray, so there is no geometry to put
    // back.
    if (m_SavedWidth > 0 && m_SavedHeight > 0)
    {
        SDL_SetWindowSize(m_Window, m_SavedWidth, m_SavedHeight);
        SDL_SetWindowPosition(m_Window, m_SavedX, m_SavedY);
    }
    SDL_ShowWindow(m_Window);
    if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))
        SDL_RestoreWindow(m_Window);
    if (m_InUpdate)
        m_DestroyAfterUpdate = true;
    else
        Destroy();
    Logger::Instance().Info("Window restored from tray, tray icon removed");
}

void TrayIcon::OnRestore(void* userdata, SDL_TrayEntry* /*entry*/)
{
    if (auto* tray = static_cast<TrayIcon*>(userdata))
        tray->Restore();
}

void TrayIcon::OnExit(void* userdata, SDL_TrayEntry* /*entry*/)
{
    auto* tray = static_cast<TrayIcon*>(userdata);
    if (!tray)
        return;
    Logger::Instance().Info("Exit requested from tray menu");
    // Runs inside Update, which still uses this object afterwards, so the callback must not
    // destroy it.
    if (tray->m_OnExit)
        tray->m_OnExit();
}
