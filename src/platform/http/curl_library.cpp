/*
 * Loads libcurl at run time with dlopen, fills a static table of its function pointers through
 * dlsym, and runs curl_global_init, all at most once per process behind std::call_once.
 * curl_library() is the only entry point: the first call from any thread runs load(), and every
 * later call returns the same stored result, either the table or the first failure.
 */
#include "platform/http/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace qv::platform::http {

namespace {

// Writes the symbol's address into slot; only the first missing name is kept, so the error names
// one function.
template <typename Function>
void resolve(void* library, const char* name, Function& slot, std::string& missing) {
    slot = reinterpret_cast<Function>(::dlsym(library, name));
    if (slot == nullptr && missing.empty())
        missing = name;
}

Result<const CurlLibrary*> load() {
    // Never closed: handles and the global state live until the process ends.
    void* library = ::dlopen(kCurlLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        return make_error(std::string("cannot load ") + kCurlLibraryName + ": " + (reason != nullptr ? reason : "unknown error"));
    }
    // Static so the returned pointer outlives load(); it is filled once, since load() runs only
    // under call_once.
    static CurlLibrary table;
    std::string missing;
    // Resolved with the rest but kept out of the table: it is called only here.
    decltype(&::curl_global_init) global_init = nullptr;
    resolve(library, "curl_global_init", global_init, missing);
    resolve(library, "curl_easy_init", table.easy_init, missing);
    resolve(library, "curl_easy_cleanup", table.easy_cleanup, missing);
    resolve(library, "curl_easy_reset", table.easy_reset, missing);
    resolve(library, "curl_easy_setopt", table.easy_setopt, missing);
    resolve(library, "curl_easy_perform", table.easy_perform, missing);
    resolve(library, "curl_easy_getinfo", table.easy_getinfo, missing);
    resolve(library, "curl_easy_strerror", table.easy_strerror, missing);
    resolve(library, "curl_slist_append", table.slist_append, missing);
    resolve(library, "curl_slist_free_all", table.slist_free_all, missing);
    resolve(library, "curl_share_init", table.share_init, missing);
    resolve(library, "curl_share_setopt", table.share_setopt, missing);
    resolve(library, "curl_share_cleanup", table.share_cleanup, missing);
    if (!missing.empty())
        return make_error(std::string(kCurlLibraryName) + " has no " + missing);
    // Reached only when every symbol resolved.
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return make_error(std::string("cannot initialise ") + kCurlLibraryName);
    return &table;
}

}  // namespace

const Result<const CurlLibrary*>& curl_library() {
    static std::once_flag once;
    static Result<const CurlLibrary*> loaded = make_error("not loaded");
    // A failure is stored as well, so a failed load is never tried again.
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

}  // namespace qv::platform::http
