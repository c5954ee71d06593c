#pragma once

#include "ui/InfoDialog.h"

class WebLinks;

// Help > Community: buttons to the forum, the chat server and the documentation repository.
class CommunityDialog : public InfoDialog
{
public:
    explicit CommunityDialog(const WebLinks& links) : InfoDialog(400, 250), m_Links(links) {}

    const char* Name() const override { return "CommunityDialog"; }

protected:
    std::string PopupId() const override;
    void RenderContent() override;

private:
    const WebLinks& m_Links;
};
