/*
 * Keeps raw, non-owning pointers to dialogs in registration order, so a registered dialog must
 * outlive the host's last Render or AnyShown; registering the same object again changes nothing,
 * and without a guard dialogs draw directly.
 */
#include "ui/DialogHost.h"

#include "ui/Dialog.h"

#include <algorithm>

void DialogHost::Register(Dialog& dialog)
{
    if (std::find(m_Dialogs.begin(), m_Dialogs.end(), &dialog) == m_Dialogs.end())
        m_Dialogs.push_back(&dialog);
}

void DialogHost::Render(const Guard& guard)
{
    for (Dialog* dialog : m_Dialogs)
    {
        if (!dialog->IsShown())
            continue;
        if (guard)
            guard(dialog->Name(), [dialog] { dialog->Render(); });
        else
            dialog->Render();
    }
}

bool DialogHost::AnyShown() const
{
    return std::any_of(m_Dialogs.begin(), m_Dialogs.end(), [](const Dialog* dialog) { return dialog->IsShown(); });
}
