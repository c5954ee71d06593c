/*
 * Takes the link addresses from build constants and hands a non-empty one to the installed opener,
 * or else to SDL.
 */
#include "ui/WebLinks.h"

#include "ui/ProductLinks.h"

#include <SDL3/SDL.h>

WebLinks::WebLinks()
    : m_DocumentationUrl(kDocumentationUrl),
      m_ForumUrl(kForumUrl),
      m_DiscordUrl(kDiscordUrl),
      m_DocsRepositoryUrl(kDocsRepositoryUrl)
{
}

void WebLinks::Open(const std::string& url) const
{
    if (url.empty())
        return;
    if (m_Opener)
        m_Opener(url);
    else
        SDL_OpenURL(url.c_str());
}
