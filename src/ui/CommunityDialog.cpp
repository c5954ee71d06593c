/*
 * Draws one button per community link and opens the address of the one clicked.
 */
#include "ui/CommunityDialog.h"

#include "core/LocalizationManager.h"
#include "ui/WebLinks.h"

#include <utility>

std::string CommunityDialog::PopupId() const { return std::string(Tr("Community")) + "##CommunityDialog"; }

void CommunityDialog::RenderContent()
{
    const std::pair<const char*, const std::string*> links[] = {
        {"Forums", &m_Links.m_ForumUrl},
        {"Join our Discord", &m_Links.m_DiscordUrl},
        {"Help with docs/translations", &m_Links.m_DocsRepositoryUrl},
    };
    bool anyMissing = false;
    for (const auto& [label, url] : links)
    {
        // Gathered over the whole loop, so several missing addresses still give one note below the
        // buttons.
        anyMissing = anyMissing || url->empty();
        // A disabled button reports no click, so Open is not called with an empty address.
        ImGui::BeginDisabled(url->empty());
        if (ImGui::Button(Tr(label), ImVec2(-1, 0)))
            m_Links.Open(*url);
        ImGui::EndDisabled();
        ImGui::Spacing();
    }
    if (anyMissing)
    {
        ImGui::TextDisabled("%s", Tr(kNoAddressNote));
        ImGui::Spacing();
    }
    RenderCloseButton();
}
