#pragma once

#include "ui/Dialog.h"

// Help > About: the program's name, version and copyright line.
class AboutDialog : public Dialog
{
public:
    void Open() { Show(); }
    const char* Name() const override { return "AboutDialog"; }

protected:
    std::string PopupId() const override;
    void Place() const override;
    ImGuiWindowFlags WindowFlags() const override { return ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove; }
    bool HasCloseButton() const override { return true; }
    void RenderContent() override;
};
