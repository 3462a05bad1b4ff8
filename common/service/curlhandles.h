/*
 * Ties each kind of libcurl handle to its matching cleanup call, so a handle is released on early
 * returns too; the order between different handles is left to their owners.
 */
#pragma once
// One deleter and one owning pointer per libcurl handle type.

#include <curl/curl.h>

#include <memory>

namespace vardane {

struct CurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlMultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
using CurlMultiPtr = std::unique_ptr<CURLM, CurlMultiDeleter>;

struct CurlShareDeleter {
    // Fails and frees nothing while an easy handle still uses the share, so those handles must be
    // cleaned up first.
    void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
using CurlSharePtr = std::unique_ptr<CURLSH, CurlShareDeleter>;

struct CurlUrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Text allocated by libcurl (curl_easy_escape).
struct CurlFreeDeleter {
    // Also frees the URL parts that curl_url_get hands out.
    void operator()(char* p) const { curl_free(p); }
};
using CurlStringPtr = std::unique_ptr<char, CurlFreeDeleter>;

}  // namespace vardane
