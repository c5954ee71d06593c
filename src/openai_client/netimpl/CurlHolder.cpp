#include "openai_client/netimpl/CurlHolder.h"

#include <mutex>
#include <vector>

#include "openai_client/OpenAIException.h"
#include "openai_client/netimpl/CurlLibrary.h"

namespace aiclient::netimpl
{
namespace
{
constexpr const char* kLocation = "aiclient::netimpl::CurlHolder::CurlHolder()";
// Idle handles kept for reuse; more requests at once than this make and release their own.
constexpr size_t kMaxIdleHandles = 16;

// Guards handle creation and the idle handles. Never destroyed: handles still idle at exit keep
// their connections until the process ends instead of being closed after the TLS library's own
// clean-up has run.
struct HandleStore
{
    std::mutex mutex;
    bool tlsConfirmed = false;
    std::vector<CURL*> idle;
};

HandleStore& Store()
{
    static HandleStore* const store = new HandleStore;
    return *store;
}
} // namespace

CurlHolder::CurlHolder()
{
    const CurlLibrary& curl = CurlLibrary::Get();
    if (!curl.loaded)
        throw exception::OpenAIException(curl.error, exception::E_CURLERROR, kLocation);
    HandleStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    if (!store.tlsConfirmed)
    {
        const curl_version_info_data* info = curl.version_info(CURLVERSION_NOW);
        if (!info || !(info->features & CURL_VERSION_SSL))
            throw exception::OpenAIException("Curl does not have SSL enabled.", exception::E_CURLERROR, kLocation);
        store.tlsConfirmed = true;
    }
    if (!store.idle.empty())
    {
        handle = store.idle.back();
        store.idle.pop_back();
    }
    else
    {
        handle = curl.easy_init();
        if (!handle)
            throw exception::OpenAIException(CurlErrorText(CURLE_FAILED_INIT), exception::E_CURLERROR, kLocation);
    }
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
}

CurlHolder::~CurlHolder()
{
    if (!handle)
        return;
    const CurlLibrary& curl = CurlLibrary::Get();
    // Every option goes back to libcurl's default (peer verification on); connections stay open.
    curl.easy_reset(handle);
    HandleStore& store = Store();
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        if (store.idle.size() < kMaxIdleHandles)
        {
            store.idle.push_back(handle);
            return;
        }
    }
    curl.easy_cleanup(handle);
}
} // namespace aiclient::netimpl
