/*
 * Leads an import from a path to an imported flow. The path comes from the browse hook or the text
 * field, PreviewImport reads the archive and proposes a name and id, and the import hook gets the
 * path with the name and id as the user left them. m_ImportPreviewReady ties these steps together:
 * editing the path clears it, and Import stays disabled without it. Success forgets the fields and
 * closes, while failure keeps them and lists the reasons.
 */
#include "main/ImportFlowDialog.h"

#include "app/FlowArchive.h"
#include "app/ImportFlowNaming.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "ui/TextBuffer.h"

#include <imgui.h>

void ImportFlowDialog::Open()
{
    Forget();
    Show();
}

// Leaves the name and id buffers and the preview itself alone: they are shown only while
// m_ImportPreviewReady is set, and PreviewImport refills them before that can be seen again.
void ImportFlowDialog::Forget()
{
    m_ImportFilePath[0] = '\0';
    m_ImportPreviewReady = false;
    m_ImportErrors.clear();
    m_PickerError.clear();
}

void ImportFlowDialog::PreviewImport(const std::string& path)
{
    // RenderContent calls this with the buffer itself, but the conversion to std::string has
    // already made a copy, so source and target do not overlap.
    CopyToBuffer(m_ImportFilePath, path);
    Logger::Instance().Info("Previewing import for file: " + path);
    m_ImportPreview = FlowArchive().ReadFlowInfo(path);
    // Set even when the read reported errors, as RenderContent lists those errors only for a ready
    // preview.
    m_ImportPreviewReady = true;
    m_ImportErrors.clear();
    m_PickerError.clear();
    // The id is derived from the proposed name, not from the raw name in the archive. This happens
    // once per preview: a later edit of the name leaves the id as it is.
    const std::string name = ImportFlowNaming::ProposeFlowName(m_ImportPreview.flowName);
    CopyToBuffer(m_FlowNameBuffer, name);
    CopyToBuffer(m_FlowIdBuffer, ImportFlowNaming::ProposeFlowId(name));
    Logger::Instance().Info("Import preview completed. Flow name: " + m_ImportPreview.flowName);
}

// ImGui hides the part after "##" but hashes the whole string into the ID, so the title can be
// translated while the suffix keeps it apart from other popups.
std::string ImportFlowDialog::PopupId() const { return std::string(Tr("Import Flow")) + "##ImportFlowDialog"; }


void ImportFlowDialog::RenderContent()
{
    ImGui::TextUnformatted(Tr("Flow File:"));
    // A typed path is previewed on Enter; until then the last preview no longer holds, as what was
    // previewed is what gets imported.
    const bool entered =
        ImGui::InputText("##ImportFlowPath", m_ImportFilePath, kPathSize, ImGuiInputTextFlags_EnterReturnsTrue);
    // Must come before the Enter check: if an edit and Enter fall into one frame, the flag is
    // cleared first and PreviewImport then sets it again. In the other order the fresh preview
    // would be thrown away.
    if (ImGui::IsItemEdited())
        m_ImportPreviewReady = false;
    if (entered && m_ImportFilePath[0] != '\0')
        PreviewImport(m_ImportFilePath);
    ImGui::SameLine();
    if (ImGui::Button((std::string(Tr("Browse")) + "##ImportFlow").c_str()))
    {
        Logger::Instance().Info("Browse button clicked in import dialog");
        // Cleared before the hook runs, so that an error the picker reports from now on is not
        // wiped by this click.
        m_PickerError.clear();
        if (m_Hooks.browse)
            m_Hooks.browse();
    }
    if (!m_PickerError.empty())
    {
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "%s %s", Tr("The file picker could not be used:"),
                           m_PickerError.c_str());
        ImGui::TextWrapped("%s", Tr("Type the archive's path and press Enter."));
    }
    else if (!m_ImportPreviewReady)
    {
        ImGui::TextDisabled("%s", Tr("Type the archive's path and press Enter, or pick it with Browse."));
    }

    if (m_ImportPreviewReady)
    {
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::TextUnformatted(Tr("Flow Name:"));
        ImGui::InputText("##FlowName", m_FlowNameBuffer, kNameSize);
        ImGui::Spacing();
        ImGui::TextUnformatted(Tr("Flow ID:"));
        ImGui::InputText("##FlowId", m_FlowIdBuffer, kNameSize);
        if (!m_ImportPreview.flowName.empty() || !m_ImportPreview.version.empty())
        {
            ImGui::Spacing();
            ImGui::TextUnformatted(Tr("Original Flow Info:"));
            if (!m_ImportPreview.flowName.empty())
                ImGui::BulletText("%s %s", Tr("Original Name:"), m_ImportPreview.flowName.c_str());
            if (!m_ImportPreview.version.empty())
                ImGui::BulletText("%s %s", Tr("Version:"), m_ImportPreview.version.c_str());
        }
        // An archive that cannot be read says so before anything is imported from it.
        for (const std::string& error : m_ImportPreview.errors)
            ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "%s", error.c_str());
    }
    if (!m_ImportErrors.empty())
    {
        ImGui::Spacing();
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "%s", Tr("The flow was not imported:"));
        for (const std::string& error : m_ImportErrors)
            ImGui::BulletText("%s", error.c_str());
    }

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 250.0f);
    if (ImGui::Button(Tr("Cancel"), ImVec2(100, 0)))
    {
        Forget();
        Close();
        // Leaves before the Import button is drawn, so a frame that closes the dialog cannot start
        // an import as well.
        return;
    }
    ImGui::SameLine();
    // Worked out from the buffers in each frame, after the fields above have taken their input.
    // Emptying the name, for example, disables Import in that same frame.
    const bool canImport =
        m_ImportPreviewReady && m_FlowNameBuffer[0] != '\0' && ImportFlowNaming::IsValidFlowId(m_FlowIdBuffer);
    ImGui::BeginDisabled(!canImport);
    const bool importPressed = ImGui::Button(Tr("Import"), ImVec2(100, 0));
    ImGui::EndDisabled();
    if (importPressed && canImport && m_Hooks.import)
    {
        const FlowImportResult result = m_Hooks.import(m_ImportFilePath, m_FlowNameBuffer, m_FlowIdBuffer);
        if (result.success)
        {
            Forget();
            Close();
            return;
        }
        // The failure block above is drawn only for a non-empty list, so a failure without reasons
        // gets a general one; otherwise the click would seem to do nothing.
        m_ImportErrors = result.errors;
        if (m_ImportErrors.empty())
            m_ImportErrors.push_back(Tr("Import flow failed"));
    }
}
