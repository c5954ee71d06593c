/*
 * Lets ImGui's text fields edit a std::string directly by growing the string from the resize
 * callback. The secret and number fields build on the plain one and add a visibility toggle or a
 * check of the typed text.
 */
#include "ui/ValueField.h"

#include <imgui_internal.h>

#include <charconv>

namespace
{
int ResizeStringBuffer(ImGuiInputTextCallbackData* data)
{
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize)
    {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<size_t>(data->BufTextLen));
        // Resizing may move the characters, so ImGui must be given the new address before it
        // writes on.
        data->Buf = text->data();
    }
    return 0;
}
} // namespace

bool ValueField::Input(const char* label, std::string& text, ImGuiInputTextFlags flags)
{
    // The size handed over counts the NUL, for which a std::string keeps a byte beyond its
    // capacity.
    return ImGui::InputText(label, text.data(), text.capacity() + 1, flags | ImGuiInputTextFlags_CallbackResize,
                            ResizeStringBuffer, &text);
}

bool ValueField::InputMultiline(const char* label, std::string& text, const ImVec2& size, ImGuiInputTextFlags flags)
{
    return ImGui::InputTextMultiline(label, text.data(), text.capacity() + 1, size,
                                     flags | ImGuiInputTextFlags_CallbackResize, ResizeStringBuffer, &text);
}

bool ValueField::InputSecret(const char* label, std::string& text, bool& shown, ImGuiInputTextFlags flags)
{
    const float toggleWidth = ImGui::GetFrameHeight();
    // Field and toggle together fill the usual item width: 200 with a toggle of 20 and a spacing
    // of 4 leaves 176.
    ImGui::SetNextItemWidth(ImMax(1.0f, ImGui::CalcItemWidth() - toggleWidth - ImGui::GetStyle().ItemInnerSpacing.x));
    const bool changed = Input(label, text, shown ? flags : flags | ImGuiInputTextFlags_Password);
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::PushID(label);
    if (ImGui::Button(shown ? "o##Hide" : "*##Show", ImVec2(toggleWidth, 0.0f)))
        shown = !shown;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", shown ? "Hide the value" : "Show the value");
    ImGui::PopID();
    return changed;
}

bool ValueField::InputNumber(const char* label, std::string& text, const std::string& stored,
                             const std::function<bool(const std::string&)>& readable, ImGuiInputTextFlags flags)
{
    if (Input(label, text, flags) && readable(text))
        return true;
    // With "10" stored, leaving the field at "1e" brings "10" back.
    if (ImGui::IsItemDeactivated() && !readable(text))
        text = stored;
    return false;
}

void ValueField::ShowAgain()
{
    // Only a field being edited has this state; for another one nothing happens.
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID()))
        state->ReloadUserBufAndKeepSelection();
}

std::string ValueField::NumberText(double value)
{
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    // to_chars writes no NUL, so the length comes from the end pointer.
    return std::string(digits, result.ptr);
}
