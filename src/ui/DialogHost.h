#pragma once

#include <functional>
#include <vector>

class Dialog;

// Draws the editor's dialogs: every registered dialog that is shown, in registration order. Adding
// a dialog is its class and one Register call; its owner opens it, the host draws it.
class DialogHost
{
public:
    // Runs one dialog's drawing; the application passes its guard, which keeps a dialog that
    // throws from ending the frame.
    using Guard = std::function<void(const char* name, const std::function<void()>& draw)>;

    void Register(Dialog& dialog);
    void Render(const Guard& guard = {});
    bool AnyShown() const;

private:
    std::vector<Dialog*> m_Dialogs;
};
