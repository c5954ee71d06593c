#pragma once

#include <functional>
#include <string>

// The confirmation asked before a flow's directory is deleted.
class DeleteFlowModal
{
public:
    void Open(const std::string& flowId);
    bool IsShown() const { return m_Show; }
    const std::string& GetPendingFlowId() const { return m_PendingFlowId; }

    // Draws the confirmation while it is shown; "Yes" calls deleteFlow with the pending id. Every
    // way out forgets the id.
    void Render(const std::function<void(const std::string&)>& deleteFlow);

private:
    void Finish();

    bool m_Show = false;
    bool m_OpenPopup = false;
    std::string m_PendingFlowId;
};
