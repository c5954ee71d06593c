#pragma once

#include <string>

#include <curl/curl.h>

namespace aiclient::netimpl
{
// libcurl's calls, reached through the shared library opened on first use: linking it would load
// libcurl and its thirty-odd libraries at every start of the program, which few runs need.
struct CurlLibrary
{
    bool loaded = false;
    // Why the library could not be opened, when it could not.
    std::string error;

    decltype(&curl_version_info) version_info = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_mime_init) mime_init = nullptr;
    decltype(&curl_mime_addpart) mime_addpart = nullptr;
    decltype(&curl_mime_name) mime_name = nullptr;
    decltype(&curl_mime_data) mime_data = nullptr;
    decltype(&curl_mime_filedata) mime_filedata = nullptr;
    decltype(&curl_mime_filename) mime_filename = nullptr;
    decltype(&curl_mime_type) mime_type = nullptr;
    decltype(&curl_mime_free) mime_free = nullptr;

    // Opened and initialised once, safely under concurrent first use; never closed.
    static const CurlLibrary& Get();
};

// The library's text for a result code, or a plain description when the library is missing.
std::string CurlErrorText(CURLcode code);
} // namespace aiclient::netimpl
