#pragma once

#include "ui/Dialog.h"

#include <string>

class CommandQueue;
class ConfigManager;

// The confirmation asked before the application closes ("Do you wish to Close the Application?").
// Its "Do not ask again" choice is saved into the settings file when the user says Yes, which posts
// the command that ends the program.
class CloseDialog : public Dialog
{
public:
    CloseDialog(ConfigManager& config, std::string settingsFile, CommandQueue& commands);

    void Open();
    const char* Name() const override { return "CloseApplicationModal"; }

protected:
    std::string PopupId() const override { return "Close Application"; }
    void RenderContent() override;

private:
    friend struct VeskAppTestAccess;

    ConfigManager& m_Config;
    std::string m_SettingsFile;
    CommandQueue& m_Commands;
    bool m_DoNotAskAgain = false;
};
