#pragma once

#include "ui/Dialog.h"

#include <functional>
#include <string>

// "Export Chat": whether a conversation goes out as its messages or whole, and in which format;
// Export hands the choice on, which then asks for the file.
class ChatExportDialog : public Dialog
{
public:
    using Export = std::function<void(const std::string& conversationId, int structure, int format)>;

    explicit ChatExportDialog(Export onExport);

    // Opens with the first structure and format chosen.
    void Open(const std::string& conversationId);
    const char* Name() const override { return "ChatExportDialog"; }

protected:
    std::string PopupId() const override;
    void RenderContent() override;

private:
    friend struct ConversationWindowTestAccess;

    Export m_Export;
    std::string m_ConversationId;
    int m_Structure = 0;
    int m_Format = 0;
};
