#pragma once

#include <functional>
#include <string>

// Asks whether to save the open flow before it is closed: Yes, No or Cancel.
class SaveChangesModal
{
public:
    void Open();
    bool IsShown() const { return m_Show; }
    const std::string& GetError() const { return m_Error; }

    // Draws the question while it is shown, naming the flow ("current flow" when none is open).
    // "Yes" calls save, which closes the flow and returns an empty text, or leaves the flow open
    // and returns why the save failed: the question then stays, showing that text. "No" calls
    // discard; "Cancel" leaves everything as it is.
    void Render(const std::string* flowName, const std::function<std::string()>& save,
                const std::function<void()>& discard);

private:
    bool m_Show = false;
    bool m_OpenPopup = false;
    std::string m_Error;
};
