#pragma once

#include "ui/InfoDialog.h"

// Help > About: the program's name, version and copyright line.
class AboutDialog : public InfoDialog
{
public:
    AboutDialog() : InfoDialog(350, 200) {}

    const char* Name() const override { return "AboutDialog"; }

protected:
    std::string PopupId() const override;
    void RenderContent() override;
};
