#pragma once

#include "ui/Dialog.h"

#include <string>
#include <vector>

class CommandQueue;

// Asked before a flow whose directory holds environment files (".env") is exported: those files
// keep its variables and keys, so the archive takes them only when the user says so. Each answer
// but "Cancel" posts the export.
class ExportFlowModal : public Dialog
{
public:
    explicit ExportFlowModal(CommandQueue& commands) : m_Commands(commands) {}

    void Open(const std::string& flowId, std::vector<std::string> environmentFiles);
    const std::string& GetPendingFlowId() const { return m_PendingFlowId; }
    const char* Name() const override { return "ExportFlowModal"; }

protected:
    std::string PopupId() const override;
    void RenderContent() override;
    void OnDismissed() override { m_PendingFlowId.clear(); }

private:
    void Answer(bool includeEnvironment);

    CommandQueue& m_Commands;
    std::string m_PendingFlowId;
    std::vector<std::string> m_EnvironmentFiles;
};
