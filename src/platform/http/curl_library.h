#pragma once

// libcurl, loaded on the first request instead of with the program: it and
// the libraries it brings along (LDAP, SASL, SSH, RTMP, GnuTLS and more)
// cost every start tens of milliseconds of loading and relocation, while
// most starts send nothing before the window is up. The client calls it
// only through this table.
#include <curl/curl.h>

#include "base/result.h"

namespace qv::platform::http {

// The soname the headers belong to (libcurl has kept it since 7.16).
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_share_init) share_init = nullptr;
    decltype(&::curl_share_setopt) share_setopt = nullptr;
    decltype(&::curl_share_cleanup) share_cleanup = nullptr;
};

// The library, loaded and initialised (curl_global_init) by the first call
// from any thread; every later call answers the same. Fails, with the
// loader's reason, when libcurl cannot be loaded or lacks a function or
// cannot be initialised.
const Result<const CurlLibrary*>& curl_library();

// The loaded library; only where curl_library() has answered it (a handle,
// list or share exists only then).
inline const CurlLibrary& loaded_curl() { return *curl_library().value(); }

}  // namespace qv::platform::http
