#pragma once

#include <functional>
#include <string>

class PathManager;

// Saves the open flow under another id: a name field, an id field derived from the name while
// it is empty, and "Save", enabled for a valid id that names no other flow.
class SaveFlowAsDialog
{
public:
    static constexpr size_t kFieldSize = 256;

    // Fills both fields with the flow's name (empty without a flow).
    void Open(const std::string& flowName);
    bool IsShown() const { return m_Show; }

    // Draws the dialog while it is shown and a flow is open. currentFlowId is the open flow's own
    // id, which may be saved over. "Save" calls save with the id, which returns an empty text on
    // success or why the save failed; the dialog then stays open, showing it.
    void Render(bool hasFlow, const std::string& currentFlowId, const PathManager& paths,
                const std::function<std::string(const std::string&)>& save);

private:
    friend struct VeskAppTestAccess;

    bool m_Show = false;
    char m_Name[kFieldSize] = "";
    char m_Id[kFieldSize] = "";
    std::string m_Error;
};
