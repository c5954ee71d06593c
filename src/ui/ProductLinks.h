#pragma once

// The program's version and the web pages of the Help and Community entries. The pages are settings
// of the build (CMake cache variables of src/ui); a build that names none offers no page, rather
// than an address nobody owns.
#ifndef VESK_PRODUCT_VERSION
#define VESK_PRODUCT_VERSION "0.1.0"
#endif
#ifndef VESK_DOCUMENTATION_URL
#define VESK_DOCUMENTATION_URL ""
#endif
#ifndef VESK_FORUM_URL
#define VESK_FORUM_URL ""
#endif
#ifndef VESK_DISCORD_URL
#define VESK_DISCORD_URL ""
#endif
#ifndef VESK_DOCS_REPOSITORY_URL
#define VESK_DOCS_REPOSITORY_URL ""
#endif

inline constexpr const char* kProductVersion = VESK_PRODUCT_VERSION;
inline constexpr const char* kDocumentationUrl = VESK_DOCUMENTATION_URL;
inline constexpr const char* kForumUrl = VESK_FORUM_URL;
inline constexpr const char* kDiscordUrl = VESK_DISCORD_URL;
inline constexpr const char* kDocsRepositoryUrl = VESK_DOCS_REPOSITORY_URL;
inline constexpr const char* kCopyrightLine = "Copyright (c) VESK Interface contributors";
