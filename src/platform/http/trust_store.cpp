/*
 * Builds and caches one OpenSSL certificate store per process from libcurl's built-in CA bundle
 * and folder, or OpenSSL's default paths when neither loads, plus an optional extra PEM file.
 * shared_trust_store checks the extra file with stat, then under a mutex reuses the cached store
 * while the path, modification time and size match, and otherwise builds a new one and drops the
 * cache's reference to the old. Each success returns the store with its reference count raised,
 * for the caller to release.
 */
#include "platform/http/trust_store.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <mutex>

#include "platform/http/curl_library.h"

namespace qv::platform::http {

namespace {

struct Cached {
    X509_STORE* store = nullptr;
    std::optional<std::string> extra_file;
    // The extra file's identity when it was loaded: a replaced file is read again.
    struct timespec modified {};
    off_t size = 0;
};

// Takes the earliest queued OpenSSL error and clears the rest; an empty queue is reported as no
// certificate found.
std::string openssl_reason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "no certificate found";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The CA bundle and folder libcurl was built to use.
void system_locations(std::string& bundle, std::string& folder) {
    // Without libcurl both locations stay empty, so build_store falls back to OpenSSL's default
    // paths.
    const auto& library = curl_library();
    if (!library)
        return;
    const CurlLibrary& curl = **library;
    CURL* probe = curl.easy_init();
    if (probe == nullptr)
        return;
    char* value = nullptr;
    if (curl.easy_getinfo(probe, CURLINFO_CAINFO, &value) == CURLE_OK && value != nullptr)
        bundle = value;
    value = nullptr;
    if (curl.easy_getinfo(probe, CURLINFO_CAPATH, &value) == CURLE_OK && value != nullptr)
        folder = value;
    curl.easy_cleanup(probe);
}

Result<X509_STORE*> build_store(const std::optional<std::string>& extra_file) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr)
        return make_error("cannot create a certificate store");
    std::string bundle, folder;
    system_locations(bundle, folder);
    // Becomes true when the bundle or the folder loads; only when neither does are the default
    // paths used.
    bool loaded = false;
    if (!bundle.empty())
        loaded = X509_STORE_load_file(store, bundle.c_str()) == 1 || loaded;
    if (!folder.empty())
        loaded = X509_STORE_load_path(store, folder.c_str()) == 1 || loaded;
    if (!loaded)
        X509_STORE_set_default_paths(store);
    // Drops errors from the system loads so that openssl_reason describes only the extra file.
    ERR_clear_error();
    if (extra_file && X509_STORE_load_file(store, extra_file->c_str()) != 1) {
        const std::string reason = openssl_reason();
        X509_STORE_free(store);
        return make_error("cannot load the CA file " + *extra_file + " (QUORVEND_CA_FILE): " + reason);
    }
    return store;
}

}  // namespace

Result<X509_STORE*> shared_trust_store(const std::optional<std::string>& extra_ca_file) {
    static std::mutex mutex;
    static Cached cached;

    // With no extra file, info stays zeroed and the comparison below ignores it.
    struct stat info {};
    if (extra_ca_file && ::stat(extra_ca_file->c_str(), &info) != 0)
        return make_error("cannot load the CA file " + *extra_ca_file + " (QUORVEND_CA_FILE): no such file");

    std::lock_guard lock(mutex);
    const bool same = cached.store != nullptr && cached.extra_file == extra_ca_file &&
                      (!extra_ca_file || (cached.modified.tv_sec == info.st_mtim.tv_sec &&
                                          cached.modified.tv_nsec == info.st_mtim.tv_nsec &&
                                          cached.size == info.st_size));
    if (!same) {
        auto built = build_store(extra_ca_file);
        if (!built)
            return built.error();
        if (cached.store != nullptr)
            X509_STORE_free(cached.store);  // connections still using it hold their own reference
        cached.store = *built;
        cached.extra_file = extra_ca_file;
        cached.modified = info.st_mtim;
        cached.size = info.st_size;
    }
    X509_STORE_up_ref(cached.store);
    return cached.store;
}

}  // namespace qv::platform::http
