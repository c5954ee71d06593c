#pragma once

#include <functional>
#include <string>
#include <utility>

// The web pages of Help > Documentation and of the Community dialog, from the build; an empty
// address means the build names no page, and its entry is shown disabled.
class WebLinks
{
public:
    WebLinks();

    // Opens the page in the user's browser; an empty address is never opened.
    void Open(const std::string& url) const;
    // Tests see the pages that would open instead of a browser starting.
    void SetOpenerForTesting(std::function<void(const std::string&)> opener) { m_Opener = std::move(opener); }

    std::string m_DocumentationUrl;
    std::string m_ForumUrl;
    std::string m_DiscordUrl;
    std::string m_DocsRepositoryUrl;

private:
    std::function<void(const std::string&)> m_Opener;
};

// Shown beside an entry whose web page the build does not name.
inline constexpr const char* kNoAddressNote = "No web address was set for this build";
