#pragma once

// What the storage suites share: a Context whose HTTP client reaches a test
// server through the production URL forms (blob.quorvend.test, routed by the
// client's CONNECT_TO setting and trusting the test CA), SAS tokens made
// here for azurite's development account, and a seeding client that reuses
// one connection so large containers fill quickly.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "core/context.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/environment.h"
#include "platform/http/http_client.h"
#include "platform/keychain.h"
#include "platform/process.h"
#include "platform/url/url.h"
#include "support/no_events.h"
#include "support/real_context.h"
#include "support/stub_server.h"
#include "support/temp_folder.h"
#include "support/test_env.h"

namespace qv::test {

inline constexpr const char* kTestBlobDomain = "blob.quorvend.test";
inline constexpr const char* kAzuriteAccount = "devstoreaccount1";
// Azurite's published development-account key (the emulator's own constant,
// not a secret of ours).
inline constexpr const char* kAzuriteAccountKey =
    "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";

// The value of a variable that scripts/with-test-services.sh sets; a test
// run without it fails rather than skips.
inline std::string required_env(const char* name) {
    auto value = env(name);
    if (!value || value->empty()) {
        ADD_FAILURE() << name << " is not set: run the tests through scripts/with-test-services.sh";
        return "";
    }
    return *value;
}

// The environment with the executable placed where a test wants it, so the
// screenshots folder (base/functional/screenshots) is one the test owns.
class PlacedEnvironment final : public platform::Environment {
public:
    explicit PlacedEnvironment(std::string executable) : m_executable(std::move(executable)) {}
    std::optional<std::string> get(std::string_view name) const override { return m_process.get(name); }
    Result<std::string> executable_path() const override { return m_executable; }

private:
    platform::ProcessEnvironment m_process;
    std::string m_executable;
};

// A temporary folder laid out like an installed host: base/quorvend and
// base/functional/screenshots.
class TempBase {
public:
    TempBase() {
        if (m_folder.path().empty())
            throw std::runtime_error("mkdtemp failed");
        m_base = m_folder.path();
        std::filesystem::create_directories(screenshots());
    }

    const std::filesystem::path& base() const { return m_base; }
    std::filesystem::path executable() const { return m_base / "quorvend"; }
    std::filesystem::path screenshots() const { return m_base / "functional" / "screenshots"; }

private:
    TempFolder m_folder{"qv-storage-"};
    std::filesystem::path m_base;
};

// A Context for the storage commands whose client goes to `connect_to`.
class StorageContext {
public:
    StorageContext(const std::string& connect_to, const std::string& executable) : m_environment(executable) {
        m_parts.http = platform::http::make_curl_client({{connect_to}, required_env("QV_TEST_CA_FILE"), {}});
        m_settings.blob_endpoint_domain = kTestBlobDomain;
        m_settings.api_gateway_domain = "gateway.quorvend.test";
        m_settings.identity_signin_host = "login.quorvend.test";
        m_context = std::make_unique<core::Context>(m_parts.context(m_clock, m_environment, m_settings, m_events));
    }
    const core::Context& operator*() const { return *m_context; }
    const core::Context& get() const { return *m_context; }

private:
    RealParts m_parts;
    platform::SystemClock m_clock;
    PlacedEnvironment m_environment;
    core::HostSettings m_settings;
    NoEvents m_events;
    std::unique_ptr<core::Context> m_context;
};

// A Context whose client reaches the stub server for every storage host.
class StubContext : public StorageContext {
public:
    StubContext(const StubServer& server, const TempBase& base)
        : StorageContext(server.connect_to(), base.executable().string()) {}
};

// An account SAS for azurite's development account (signed-version
// 2019-12-12 string to sign, HMAC-SHA256 with the account key), as query
// text without a leading "?".
inline std::string account_sas(const std::string& permissions = "rwdlacup", bool valid = true) {
    const std::string version = "2019-12-12", services = "b", resource_types = "sco",
                      expiry = "2099-01-01T00:00:00Z", protocol = "https";
    const std::string to_sign = std::string(kAzuriteAccount) + "\n" + permissions + "\n" + services + "\n" +
                                resource_types + "\n" + "\n" + expiry + "\n" + "\n" + protocol + "\n" + version + "\n";
    auto key = platform::base64_decode(kAzuriteAccountKey);
    if (!key)
        throw std::runtime_error("bad account key");
    if (!valid)
        (*key)[0] = static_cast<char>((*key)[0] ^ 0x5A);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key->data(), static_cast<int>(key->size()), reinterpret_cast<const unsigned char*>(to_sign.data()),
         to_sign.size(), digest, &length);
    const std::string signature =
        platform::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
    return "sv=" + version + "&ss=" + services + "&srt=" + resource_types + "&sp=" + permissions + "&se=" +
           platform::url::percent_encode_alnum(expiry) + "&spr=" + protocol +
           "&sig=" + platform::url::percent_encode_alnum(signature);
}

// A container name of its own for each test (the emulator is shared by
// every test process of a run).
inline std::string unique_container(const std::string& prefix) {
    static std::mt19937_64 random{std::random_device{}()};
    return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000);
}

// A plain libcurl handle kept across requests, for filling containers fast;
// not the client under test.
class Seeder {
public:
    Seeder() {
        m_curl = curl_easy_init();
        m_port = required_env("QV_TEST_AZURITE_PORT");
        m_ca = required_env("QV_TEST_CA_FILE");
        m_connect = curl_slist_append(nullptr, ("::127.0.0.1:" + m_port).c_str());
    }
    ~Seeder() {
        curl_slist_free_all(m_connect);
        curl_easy_cleanup(m_curl);
    }
    Seeder(const Seeder&) = delete;
    Seeder& operator=(const Seeder&) = delete;

    // Method, path under the account host, query, body; returns the status.
    long send(const char* method, const std::string& path_and_query, const std::string& body = {},
              const std::string& content_type = "application/octet-stream") {
        const std::string url = "https://" + std::string(kAzuriteAccount) + "." + kTestBlobDomain + path_and_query;
        curl_easy_reset(m_curl);
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_CONNECT_TO, m_connect);
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_ca.c_str());
        curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, method);
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "x-ms-version: 2025-11-05");
        headers = curl_slist_append(headers, "x-ms-blob-type: BlockBlob");
        headers = curl_slist_append(headers, ("Content-Type: " + content_type).c_str());
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers);
        if (std::string(method) == "PUT") {
            curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, "PUT");
        }
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) {
            return size * count;
        });
        const CURLcode code = curl_easy_perform(m_curl);
        curl_slist_free_all(headers);
        long status = 0;
        if (code == CURLE_OK)
            curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    long create_container(const std::string& name, const std::string& sas) {
        return send("PUT", "/" + name + "?restype=container&" + sas);
    }
    long put_blob(const std::string& container, const std::string& blob, const std::string& body,
                  const std::string& sas, const std::string& content_type = "application/octet-stream") {
        return send("PUT", "/" + container + "/" + blob + "?" + sas, body, content_type);
    }

private:
    CURL* m_curl = nullptr;
    curl_slist* m_connect = nullptr;
    std::string m_port;
    std::string m_ca;
};

// The connection target of the emulator for StorageContext.
inline std::string azurite_connect_to() { return "::127.0.0.1:" + required_env("QV_TEST_AZURITE_PORT"); }

// The header lines a request carried besides the framing the client adds
// (Host, Content-Length), exactly as received.
inline std::vector<std::string> lines_without_framing(const StubRequest& request) {
    const auto starts_with = [](std::string_view line, std::string_view prefix) {
        return line.size() >= prefix.size() && platform::iequals_ascii(line.substr(0, prefix.size()), prefix);
    };
    std::vector<std::string> out;
    for (const auto& line : request.header_lines)
        if (!starts_with(line, "host:") && !starts_with(line, "content-length:"))
            out.push_back(line);
    return out;
}

// Storage commands against a raw HTTPS stub standing in for every storage
// host.
class StubStorageTest : public testing::Test {
protected:
    StubServer m_server{StubServer::Mode::Tls};
    TempBase m_base;
    StubContext m_context{m_server, m_base};
    const core::Context& context() { return m_context.get(); }
};

// Storage commands against azurite, in a container of the test's own.
class AzuriteStorageTest : public testing::Test {
protected:
    TempBase m_base;
    StorageContext m_context{azurite_connect_to(), m_base.executable().string()};
    Seeder m_seed;
    std::string m_sas = account_sas();
    std::string m_container = unique_container("storage");
    const core::Context& context() { return m_context.get(); }
};

}  // namespace qv::test
