#pragma once

#include "ui/Dialog.h"

// A small dialog of the Help menu: centred at a fixed size every frame, neither moved nor
// resized, closed from its title bar or from the Close button at its foot.
class InfoDialog : public Dialog
{
public:
    void Open() { Show(); }

protected:
    InfoDialog(float width, float height)
        : Dialog({.placement = DialogStyle::Placement::Pinned,
                  .size = {width, height},
                  .flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove,
                  .closeButton = true})
    {
    }
};
