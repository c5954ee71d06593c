/*
 * Runs a window's drawing so that an exception from it becomes a log line and a stored message,
 * while the rest of the frame goes on. RenderGuarded catches and stores, Render shows the stored
 * texts, and the two share m_Errors and m_Focus. A window that fails on every frame adds its
 * message each time until the list is full.
 */
#include "main/WindowErrors.h"

#include "core/LocalizationManager.h"
#include "core/Logger.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <exception>

void WindowErrors::RenderGuarded(const char* window, const std::function<void()>& draw)
{
    ImGuiErrorRecoveryState state;
    // Taken before drawing, as recovery unwinds ImGui's stacks back to this point.
    ImGui::ErrorRecoveryStoreState(&state);
    std::string error;
    try
    {
        draw();
        return;
    }
    catch (const std::exception& e)
    {
        error = std::string("Exception in ") + window + ".Render(): " + e.what();
    }
    catch (...)
    {
        error = std::string("Unknown exception in ") + window + ".Render()";
    }
    Logger::Instance().Error("VeskApp: " + error);

    // Close whatever the window left open, quietly: the error is reported here instead.
    ImGuiIO& io = ImGui::GetIO();
    // These settings belong to the whole ImGui context, so they are put back after the recovery.
    const bool assertOn = io.ConfigErrorRecoveryEnableAssert;
    const bool tooltipOn = io.ConfigErrorRecoveryEnableTooltip;
    const bool debugLogOn = io.ConfigErrorRecoveryEnableDebugLog;
    io.ConfigErrorRecoveryEnableAssert = false;
    io.ConfigErrorRecoveryEnableTooltip = false;
    io.ConfigErrorRecoveryEnableDebugLog = false;
    ImGui::ErrorRecoveryTryToRecoverState(&state);
    io.ConfigErrorRecoveryEnableAssert = assertOn;
    io.ConfigErrorRecoveryEnableTooltip = tooltipOn;
    io.ConfigErrorRecoveryEnableDebugLog = debugLogOn;

    // Only the first error of an empty list asks for focus; later ones join the window already
    // open.
    if (m_Errors.empty())
        m_Focus = true;
    // Errors beyond the limit are still logged above.
    if (m_Errors.size() < kMaxErrors)
        m_Errors.push_back(error);
}

void WindowErrors::Render()
{
    if (m_Errors.empty())
        return;
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 200), ImGuiCond_Appearing);
    // Focused once as it opens; focusing it every frame would close menus and end edits elsewhere.
    if (m_Focus)
    {
        ImGui::SetNextWindowFocus();
        m_Focus = false;
    }
    if (ImGui::Begin("Error##WindowErrors", nullptr, ImGuiWindowFlags_NoCollapse))
    {
        for (const std::string& error : m_Errors)
            ImGui::TextWrapped("%s", error.c_str());
        ImGui::Separator();
        // With the list empty, the next call returns before opening the window.
        if (ImGui::Button(Tr("Close"), ImVec2(100, 0)))
            m_Errors.clear();
    }
    ImGui::End();
}
