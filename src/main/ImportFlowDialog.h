#pragma once

#include "app/FlowImportResult.h"
#include "ui/Dialog.h"

#include <functional>
#include <string>

// The "Import Flow" modal: the archive's path (picked with "Browse", or typed and Enter), what the archive
// holds, and the name and id the imported flow gets. Only a previewed archive can be imported.
// An import that fails keeps the modal open with the reasons, and the fields as they were.
class ImportFlowDialog : public Dialog
{
public:
    static constexpr size_t kPathSize = 512;
    static constexpr size_t kNameSize = 256;

    struct Hooks
    {
        // "Browse": the application opens the file picker in the next frame.
        std::function<void()> browse;
        // "Import": the application imports and, on success, opens the flow.
        std::function<FlowImportResult(const std::string& path, const std::string& name, const std::string& id)> import;
    };

    explicit ImportFlowDialog(Hooks hooks)
        : Dialog({.placement = DialogStyle::Placement::Pinned,
                  .size = {600, 450},
                  .flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove,
                  .closeButton = true}),
          m_Hooks(std::move(hooks))
    {
    }

    // Shows the modal with an empty path and no preview.
    void Open();
    // Reads what the archive holds and proposes a name and an id from it; UI thread only.
    void PreviewImport(const std::string& path);
    // The file picker failed: said in the modal, where the path can be typed instead.
    void ShowPickerError(const std::string& error) { m_PickerError = error; }
    const char* Name() const override { return "ImportFlowDialog"; }
    // The path field, where the picker starts.
    std::string Path() const { return m_ImportFilePath; }

protected:
    std::string PopupId() const override;
    void RenderContent() override;
    void OnDismissed() override { Forget(); }

private:
    friend struct VeskAppTestAccess;

    void Forget();

    Hooks m_Hooks;
    char m_ImportFilePath[kPathSize] = "";
    FlowImportResult m_ImportPreview;
    bool m_ImportPreviewReady = false;
    char m_FlowNameBuffer[kNameSize] = "";
    char m_FlowIdBuffer[kNameSize] = "";
    // Why the last import failed.
    std::vector<std::string> m_ImportErrors;
    // Why the file picker could not be used.
    std::string m_PickerError;
};
