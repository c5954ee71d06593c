#pragma once

#include <curl/curl.h>

namespace aiclient::netimpl
{
// Owns one libcurl easy handle for one request. Handles are kept between requests once reset: a
// kept handle keeps its open connections, so a caller's next request to the same server reuses
// the connection instead of opening (and for HTTPS negotiating) a new one.
class CurlHolder
{
public:
    CurlHolder();
    virtual ~CurlHolder();
    CurlHolder(const CurlHolder&) = delete;
    CurlHolder& operator=(const CurlHolder&) = delete;

    CURL* handle = nullptr;
};
} // namespace aiclient::netimpl
