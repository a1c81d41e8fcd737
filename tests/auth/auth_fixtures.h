#pragma once

// Shared pieces of the sign-in tests: a settable clock, an event sink that
// records, a Context over the real keychain and HTTP client, a look into the
// Secret Service through secret-tool, and a local HTTPS stand-in for the
// identity platform's token endpoint.
#include <gtest/gtest.h>


#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "auth/pkce.h"
#include "auth/token_storage.h"
#include "core/context.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/environment.h"
#include "platform/http/http_client.h"
#include "platform/keychain.h"
#include "platform/process.h"
#include "platform/url/url.h"
#include "support/child_process.h"
#include "support/stub_server.h"
#include "support/test_env.h"
#include "support/hand_clock.h"
#include "support/real_context.h"

namespace qv::test {

inline constexpr const char* kSigninHost = "login.quorvend.test";

// A wall clock the test sets; monotonic time stays real.
struct RecordedEvent {
    std::string kind;  // "emit" or "focus"
    std::string window;
    std::string event;
    core::Json payload;
};

class RecordingEventSink final : public core::EventSink {
public:
    void emit(std::string_view window_label, std::string_view event, const core::Json& payload) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back({"emit", std::string(window_label), std::string(event), payload});
    }
    void focus(std::string_view window_label) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back({"focus", std::string(window_label), "", nullptr});
    }
    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
};

// Fails the test (not skip) when a variable of the test services is missing.
inline std::string required_env(const char* name) {
    auto value = qv::test::env(name);
    if (!value || value->empty()) {
        ADD_FAILURE() << name << " is not set: run the tests inside scripts/with-test-services.sh";
        return {};
    }
    return *value;
}

// The vault's items as secret-tool sees them.
inline std::optional<std::string> secret_lookup(const std::string& account) {
    auto run = test::run_child(
        {"secret-tool", "lookup", "service", std::string(auth::TOKEN_STORAGE_SERVICE), "account", account});
    if (run.exit_code != 0)
        return std::nullopt;
    return run.standard_output;
}

inline std::set<std::string> vault_accounts() {
    // secret-tool prints the attributes of what it finds on standard error.
    auto run = test::run_child({"secret-tool", "search", "--all", "service", std::string(auth::TOKEN_STORAGE_SERVICE)});
    std::set<std::string> accounts;
    std::istringstream lines(run.standard_error);
    std::string line;
    const std::string marker = "attribute.account = ";
    while (std::getline(lines, line)) {
        if (line.rfind(marker, 0) == 0)
            accounts.insert(line.substr(marker.size()));
    }
    return accounts;
}

inline void clear_vault_items() {
    for (const auto& account : vault_accounts())
        test::run_child(
            {"secret-tool", "clear", "service", std::string(auth::TOKEN_STORAGE_SERVICE), "account", account});
}

// A keychain that passes every call to the real one, except the accounts
// named to fail on set (a keychain cannot be made to fail on one item
// otherwise).
class FailingSetKeychain final : public platform::Keychain {
public:
    FailingSetKeychain(platform::Keychain& inner, std::set<std::string> failing)
        : m_inner(inner), m_failing(std::move(failing)) {}
    Result<std::string, platform::KeychainError> get(std::string_view service, std::string_view account) override {
        return m_inner.get(service, account);
    }
    Result<void, platform::KeychainError> set(std::string_view service, std::string_view account,
                                              std::string_view secret) override {
        if (m_failing.count(std::string(account)))
            return platform::KeychainError{false, "simulated write failure"};
        return m_inner.set(service, account, secret);
    }
    Result<void, platform::KeychainError> remove(std::string_view service, std::string_view account) override {
        return m_inner.remove(service, account);
    }

private:
    platform::Keychain& m_inner;
    std::set<std::string> m_failing;
};

// A Context over the real keychain, HTTP client and process runner, with the
// test sign-in host and a settable clock.
struct TestHost {
    test::RealParts parts;
    test::HandClock clock;
    platform::ProcessEnvironment environment;
    core::HostSettings settings = [] {
        core::HostSettings s;
        s.identity_signin_host = kSigninHost;
        return s;
    }();
    RecordingEventSink events;
    core::Context context = parts.context(clock, environment, settings, events);

    explicit TestHost(std::int64_t now = 1'700'000'000) : clock(std::chrono::seconds(now)) {}
};

// base64url without padding of a text.
inline std::string b64url(std::string_view text) { return platform::base64url_encode_unpadded(text); }

// An unsigned ID token with this payload (JSON text).
inline std::string make_id_token(const std::string& payload_json) {
    return b64url(R"({"alg":"none","typ":"JWT"})") + "." + b64url(payload_json) + ".c2ln";
}

// A token of `length` characters drawn from the URL-safe alphabet.
inline std::string long_token(std::size_t length, char seed) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        out += kAlphabet[(i * 7 + static_cast<unsigned char>(seed)) % kAlphabet.size()];
    return out;
}

// The identity platform's token endpoint, played over HTTPS on 127.0.0.1
// with the test CA's certificate for login.quorvend.test. It keeps the PKCE
// challenge of the authorization URL and refuses a code grant whose verifier
// does not match it, like the platform does.
class TokenEndpointStandIn {
public:
    using Answer = std::function<test::StubReply(const std::map<std::string, std::string>& form)>;

    TokenEndpointStandIn() : m_server(test::StubServer::Mode::Tls) {
        m_server.on_request([this](const test::StubRequest& request) { return answer(request); });
        // The client reaches the stand-in under the test host name.
        m_connect_to = std::string(kSigninHost) + ":443:127.0.0.1:" + std::to_string(m_server.port());
    }

    // Environment for quorvend-invoke (and for this process's HTTP client).
    std::vector<std::pair<std::string, std::string>> client_env() const {
        return {{"QUORVEND_IDENTITY_SIGNIN_HOST", kSigninHost},
                {"QUORVEND_CONNECT_TO", m_connect_to},
                {"QUORVEND_CA_FILE", required_env("QV_TEST_CA_FILE")}};
    }
    void export_client_env() const {
        for (const auto& [name, value] : client_env())
            ::setenv(name.c_str(), value.c_str(), 1);
    }

    // Takes the code_challenge of an authorization URL.
    void expect_challenge_of(const std::string& authorization_url) {
        auto url = platform::url::parse(authorization_url);
        ASSERT_TRUE(url.ok()) << authorization_url;
        for (const auto& [key, value] : url->query_pairs()) {
            if (key == "code_challenge") {
                std::lock_guard lock(m_mutex);
                m_challenge = value;
            }
        }
    }

    void answer_with(Answer answer) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    void answer_with(test::StubReply reply) {
        answer_with([reply](const std::map<std::string, std::string>&) { return reply; });
    }

    std::vector<test::StubRequest> requests() const { return m_server.requests(); }
    bool wait_for_requests(std::size_t count) const { return m_server.wait_for_requests(count); }
    // The form fields of request `index`, in order.
    platform::url::QueryPairs form_of(std::size_t index) const {
        return platform::url::form_urldecode(m_server.requests().at(index).body);
    }
    test::StubServer& server() { return m_server; }

    static test::StubReply json_reply(int status, const std::string& reason, const std::string& body) {
        test::StubReply reply;
        reply.status_line = "HTTP/1.1 " + std::to_string(status) + " " + reason;
        reply.header_lines = {"Content-Type: application/json; charset=utf-8"};
        reply.body = body;
        return reply;
    }
    static std::string token_body(const std::string& access, const std::optional<std::string>& refresh,
                                  const std::optional<std::string>& id, std::uint64_t expires_in) {
        core::Json body = core::Json::object();
        body["token_type"] = "Bearer";
        body["scope"] = "openid profile offline_access";
        body["expires_in"] = expires_in;
        body["ext_expires_in"] = expires_in;
        body["access_token"] = access;
        if (refresh)
            body["refresh_token"] = *refresh;
        if (id)
            body["id_token"] = *id;
        return body.dump();
    }

private:
    test::StubReply answer(const test::StubRequest& request) {
        std::map<std::string, std::string> form;
        for (const auto& [key, value] : platform::url::form_urldecode(request.body))
            form[key] = value;
        std::lock_guard lock(m_mutex);
        if (form["grant_type"] == "authorization_code" &&
            (!m_challenge || auth::code_challenge_for(form["code_verifier"]) != *m_challenge))
            return json_reply(400, "Bad Request",
                              R"({"error":"invalid_grant","error_description":"PKCE verifier does not match"})");
        if (!m_answer)
            return json_reply(500, "Internal Server Error", "no answer scripted");
        return m_answer(form);
    }

    test::StubServer m_server;
    std::string m_connect_to;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_challenge;
    Answer m_answer;
};

}  // namespace qv::test
