#pragma once

#include "core/Status.h"
#include "ui/Dialog.h"

#include <functional>
#include <string>

class PathManager;

// Saves the open flow under another id and name: a name field, an id field that follows the name
// until the user edits it, and "Save", enabled for a valid id that names no other flow and a name; while
// it is disabled the dialog says why.
class SaveFlowAsDialog : public Dialog
{
public:
    static constexpr size_t kFieldSize = 256;

    // openFlowId gives the open flow's own id (null without a flow), which may be saved over; save
    // saves under the id with the name; when that fails the dialog stays open, showing why.
    SaveFlowAsDialog(const PathManager& paths, std::function<const std::string*()> openFlowId,
                     std::function<Status(const std::string& id, const std::string& name)> save);

    // Fills the name field with the flow's name and the id field with a valid id made from it: the
    // open flow's own, or one no other flow has (empty when the name gives none).
    void Open(const std::string& flowName);
    const char* Name() const override { return "SaveFlowAsDialog"; }

protected:
    std::string PopupId() const override { return "Save Flow As##SaveFlowAsDialog"; }
    bool CanShow() const override { return m_OpenFlowId() != nullptr; }
    void RenderContent() override;

private:
    friend struct VeskAppTestAccess;

    std::string ProposeId(const std::string& name) const;

    const PathManager& m_Paths;
    std::function<const std::string*()> m_OpenFlowId;
    std::function<Status(const std::string&, const std::string&)> m_Save;
    char m_Name[kFieldSize] = "";
    char m_Id[kFieldSize] = "";
    std::string m_Error;
    // The user edited the id; until then it follows the name.
    bool m_IdEdited = false;
    // The name the id was last proposed for.
    std::string m_ProposedFor;
};
