#pragma once

#include <imgui.h>

#include <functional>
#include <string>

// What a text field last showed of a property: the text being edited and the property text it
// was filled from. The field is filled again only when the property no longer matches, so an
// edit in progress is never overwritten by the value it has already written.
struct FieldBuffer
{
    std::string text;
    std::string lastValue;
    bool filled = false;

    // Fills the buffer from the value when it was never filled or the value changed since; true
    // when it did.
    bool Sync(const std::string& value)
    {
        if (filled && value == lastValue)
            return false;
        text = value;
        lastValue = value;
        filled = true;
        return true;
    }
};

// Text fields over std::string: a value of any length is shown and edited whole, and a value the
// user does not touch is never rewritten. UI thread only.
class ValueField
{
public:
    static bool Input(const char* label, std::string& text, ImGuiInputTextFlags flags = 0);
    static bool InputMultiline(const char* label, std::string& text, const ImVec2& size, ImGuiInputTextFlags flags = 0);
    // A field whose text is a secret: shown as dots unless `shown`; a small toggle after it shows
    // or hides the text on demand.
    static bool InputSecret(const char* label, std::string& text, bool& shown, ImGuiInputTextFlags flags = 0);
    // A number typed as text. A text `readable` refuses (a number half typed: "-", ".", "1e") stays
    // as typed while the field is active, so the next key can complete it; only a field left that
    // way shows `stored` again. True when an edit leaves a text `readable` accepts, to be stored.
    static bool InputNumber(const char* label, std::string& text, const std::string& stored,
                            const std::function<bool(const std::string&)>& readable, ImGuiInputTextFlags flags = 0);
    // Makes the field drawn last show its text again while it is being edited: after an edit was
    // refused, or the value changed elsewhere.
    static void ShowAgain();

    // The shortest text that reads back as the same double ("0.1", "1e-07", "1e+300").
    static std::string NumberText(double value);
};
