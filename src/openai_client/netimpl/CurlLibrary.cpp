/*
 * Fills a table of libcurl function pointers at run time and initialises the library.
 * CurlLibrary::Get runs Load on the first call and hands out the same table afterwards, so callers
 * check loaded before using the pointers, and find the reason in error when it is false.
 */
#include "openai_client/netimpl/CurlLibrary.h"

#include "core/OnDemandLibrary.h"

namespace aiclient::netimpl
{
namespace
{
CurlLibrary Load()
{
    CurlLibrary curl;
    OnDemandLibrary library("libcurl.so.4", "libcurl");
    // Kept local rather than in the table, since the global initialisation is called just once,
    // below.
    decltype(&curl_global_init) global_init = nullptr;
    library.Take("curl_global_init", global_init);
    library.Take("curl_version_info", curl.version_info);
    library.Take("curl_easy_init", curl.easy_init);
    library.Take("curl_easy_setopt", curl.easy_setopt);
    library.Take("curl_easy_perform", curl.easy_perform);
    library.Take("curl_easy_getinfo", curl.easy_getinfo);
    library.Take("curl_easy_reset", curl.easy_reset);
    library.Take("curl_easy_cleanup", curl.easy_cleanup);
    library.Take("curl_easy_strerror", curl.easy_strerror);
    library.Take("curl_slist_append", curl.slist_append);
    library.Take("curl_slist_free_all", curl.slist_free_all);
    library.Take("curl_mime_init", curl.mime_init);
    library.Take("curl_mime_addpart", curl.mime_addpart);
    library.Take("curl_mime_name", curl.mime_name);
    library.Take("curl_mime_data", curl.mime_data);
    library.Take("curl_mime_filedata", curl.mime_filedata);
    library.Take("curl_mime_filename", curl.mime_filename);
    library.Take("curl_mime_type", curl.mime_type);
    library.Take("curl_mime_free", curl.mime_free);
    // Tested after all the lookups and before the first call through a pointer, so nothing runs
    // from a partly filled table.
    if (!library.Error().empty())
    {
        curl.error = library.Error();
        return curl;
    }
    const CURLcode init = global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK)
    {
        curl.error = std::string("cannot initialise libcurl: ") + curl.easy_strerror(init);
        return curl;
    }
    // Set last, so true means that the lookups and the global initialisation have both succeeded.
    curl.loaded = true;
    return curl;
}
} // namespace

const CurlLibrary& CurlLibrary::Get()
{
    // The language runs a local static's initialiser once, with concurrent callers waiting for it.
    // A failed load is kept as well: later calls see the same error and do not try again.
    static const CurlLibrary library = Load();
    return library;
}

std::string CurlErrorText(CURLcode code)
{
    const CurlLibrary& curl = CurlLibrary::Get();
    // Tests the pointer rather than loaded, so libcurl's text is still available when only its
    // global initialisation failed.
    if (curl.easy_strerror)
        return curl.easy_strerror(code);
    return "libcurl error " + std::to_string(static_cast<int>(code));
}
} // namespace aiclient::netimpl
