#include "openai_client/netimpl/CurlLibrary.h"

#include <dlfcn.h>

namespace aiclient::netimpl
{
namespace
{
template <typename Function>
bool Resolve(void* handle, const char* name, Function& function, std::string& error)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function && error.empty())
        error = std::string("libcurl lacks ") + name;
    return function != nullptr;
}

CurlLibrary Load()
{
    CurlLibrary curl;
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        const char* reason = dlerror();
        curl.error = std::string("cannot load libcurl: ") + (reason ? reason : "unknown error");
        return curl;
    }
    decltype(&curl_global_init) global_init = nullptr;
    std::string& error = curl.error;
    bool ok = Resolve(handle, "curl_global_init", global_init, error);
    ok = Resolve(handle, "curl_version_info", curl.version_info, error) && ok;
    ok = Resolve(handle, "curl_easy_init", curl.easy_init, error) && ok;
    ok = Resolve(handle, "curl_easy_setopt", curl.easy_setopt, error) && ok;
    ok = Resolve(handle, "curl_easy_perform", curl.easy_perform, error) && ok;
    ok = Resolve(handle, "curl_easy_getinfo", curl.easy_getinfo, error) && ok;
    ok = Resolve(handle, "curl_easy_reset", curl.easy_reset, error) && ok;
    ok = Resolve(handle, "curl_easy_cleanup", curl.easy_cleanup, error) && ok;
    ok = Resolve(handle, "curl_easy_strerror", curl.easy_strerror, error) && ok;
    ok = Resolve(handle, "curl_slist_append", curl.slist_append, error) && ok;
    ok = Resolve(handle, "curl_slist_free_all", curl.slist_free_all, error) && ok;
    ok = Resolve(handle, "curl_mime_init", curl.mime_init, error) && ok;
    ok = Resolve(handle, "curl_mime_addpart", curl.mime_addpart, error) && ok;
    ok = Resolve(handle, "curl_mime_name", curl.mime_name, error) && ok;
    ok = Resolve(handle, "curl_mime_data", curl.mime_data, error) && ok;
    ok = Resolve(handle, "curl_mime_filedata", curl.mime_filedata, error) && ok;
    ok = Resolve(handle, "curl_mime_filename", curl.mime_filename, error) && ok;
    ok = Resolve(handle, "curl_mime_type", curl.mime_type, error) && ok;
    ok = Resolve(handle, "curl_mime_free", curl.mime_free, error) && ok;
    if (!ok)
        return curl;
    const CURLcode init = global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK)
    {
        curl.error = std::string("cannot initialise libcurl: ") + curl.easy_strerror(init);
        return curl;
    }
    curl.loaded = true;
    return curl;
}
} // namespace

const CurlLibrary& CurlLibrary::Get()
{
    static const CurlLibrary library = Load();
    return library;
}

std::string CurlErrorText(CURLcode code)
{
    const CurlLibrary& curl = CurlLibrary::Get();
    if (curl.easy_strerror)
        return curl.easy_strerror(code);
    return "libcurl error " + std::to_string(static_cast<int>(code));
}
} // namespace aiclient::netimpl
