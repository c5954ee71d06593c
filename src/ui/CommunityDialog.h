#pragma once

#include "ui/Dialog.h"

class WebLinks;

// Help > Community: buttons to the forum, the chat server and the documentation repository.
class CommunityDialog : public Dialog
{
public:
    explicit CommunityDialog(const WebLinks& links) : m_Links(links) {}

    void Open() { Show(); }
    const char* Name() const override { return "CommunityDialog"; }

protected:
    std::string PopupId() const override;
    void Place() const override;
    ImGuiWindowFlags WindowFlags() const override { return ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove; }
    bool HasCloseButton() const override { return true; }
    void RenderContent() override;

private:
    const WebLinks& m_Links;
};
