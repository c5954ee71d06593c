#pragma once

#include "ui/Dialog.h"

#include <functional>
#include <string>

class PathManager;

// Saves the open flow under another id: a name field, an id field derived from the name while
// it is empty, and "Save", enabled for a valid id that names no other flow.
class SaveFlowAsDialog : public Dialog
{
public:
    static constexpr size_t kFieldSize = 256;

    // openFlowId gives the open flow's own id (null without a flow), which may be saved over; save
    // saves under the id and returns an empty text, or why it failed: the dialog then stays open,
    // showing it.
    SaveFlowAsDialog(const PathManager& paths, std::function<const std::string*()> openFlowId,
                     std::function<std::string(const std::string&)> save);

    // Fills both fields with the flow's name (empty without a flow).
    void Open(const std::string& flowName);
    const char* Name() const override { return "SaveFlowAsDialog"; }

protected:
    std::string PopupId() const override { return "Save Flow As##SaveFlowAsDialog"; }
    void Place() const override;
    ImGuiWindowFlags WindowFlags() const override
    {
        return ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings;
    }
    bool HasCloseButton() const override { return true; }
    bool CanShow() const override { return m_OpenFlowId() != nullptr; }
    void RenderContent() override;

private:
    friend struct VeskAppTestAccess;

    const PathManager& m_Paths;
    std::function<const std::string*()> m_OpenFlowId;
    std::function<std::string(const std::string&)> m_Save;
    char m_Name[kFieldSize] = "";
    char m_Id[kFieldSize] = "";
    std::string m_Error;
};
