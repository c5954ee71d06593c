#pragma once

#include <string>

class ConfigManager;

// The confirmation asked before the application closes ("Do you wish to Close the Application?").
// Its "Do not ask again" choice is saved into the settings file when the user says Yes.
class CloseDialog
{
public:
    CloseDialog(ConfigManager& config, std::string settingsFile);

    void Open() { m_Show = true; }
    // Draws the dialog while it is open; true in the frame the user confirms the close.
    bool Render();

private:
    friend struct VeskAppTestAccess;

    ConfigManager& m_Config;
    std::string m_SettingsFile;
    bool m_Show = false;
    bool m_DoNotAskAgain = false;
    // The popup is opened once per request, and opened again after a request ends.
    bool m_RequestedLastFrame = false;
    bool m_PopupOpened = false;
};
