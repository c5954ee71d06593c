#pragma once

#include "ui/Dialog.h"

#include <cstdint>
#include <functional>
#include <string>

// The open flow's display name and log level. OK hands both to the application, which changes the
// flow in memory; the flow's id and directory stay as they are, and nothing is saved here.
class FlowSettingsDialog : public Dialog
{
public:
    static constexpr size_t kNameSize = 256;

    // apply receives the name and level chosen when OK is pressed.
    explicit FlowSettingsDialog(std::function<void(const std::string&, int32_t)> apply)
        : Dialog({.size = {500, 300}, .closeButton = true}), m_Apply(std::move(apply))
    {
    }

    // Loads the fields from the flow's name and level; a level outside 0..3 selects "Info".
    void Open(const std::string& flowName, int32_t logLevel);
    const char* Name() const override { return "FlowSettingsDialog"; }

protected:
    std::string PopupId() const override;
    void RenderContent() override;

private:
    friend struct VeskAppTestAccess;

    std::function<void(const std::string&, int32_t)> m_Apply;
    int32_t m_LogLevel = 2;
    char m_FlowNameBuffer[kNameSize] = "";
    int m_LogLevelIndex = 2;
};
