// The HTTP client over libcurl: every request starts from libcurl's default
// settings and sets all of its own, is held to the transport settings' time
// and size limits, and may go over a kept connection of an earlier request.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ascii.h"
#include "platform/environment.h"
#include "platform/http/curl_library.h"
#include "platform/memory_hints.h"
#include "platform/http/http_client.h"
#include "platform/http/trust_store.h"

namespace qv::platform::http {

namespace {

// RAII for the libcurl and OpenSSL objects of one request. A request's header
// lists are declared before the handle that points at them, so the handle is
// given back first and the lists are freed after it.
struct HandleDeleter {
    void operator()(CURL* handle) const { loaded_curl().easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { loaded_curl().slist_free_all(list); }
};
struct StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using Handle = std::unique_ptr<CURL, HandleDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;
using Store = std::unique_ptr<X509_STORE, StoreDeleter>;

bool append(List& list, const std::string& line) {
    curl_slist* extended = loaded_curl().slist_append(list.get(), line.c_str());
    if (extended == nullptr)
        return false;
    list.release();
    list.reset(extended);
    return true;
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& h : headers)
        if (iequals_ascii(h.name, name))
            return true;
    return false;
}

using Clock = std::chrono::steady_clock;

// Why our own callbacks stopped a transfer.
enum class Stop { None, AnswerTooLarge, NothingSent, NothingTaken, TooLong };

// What the callbacks collect while the transfer runs, and the limits they
// hold it to.
struct Exchange {
    Exchange(const Limits& held_to, bool with_body, bool as_bytes)
        : limits(held_to), reads_body(with_body), wants_bytes(as_bytes) {}

    const Limits& limits;
    bool reads_body;   // false for HEAD, whose Content-Length is no body
    bool wants_bytes;  // a 2xx body goes into `bytes`
    int status = 0;
    bool head_complete = false;  // the blank line after a final status line arrived
    std::vector<Header> headers;
    // The announced length of the body, within the cap: the body's memory
    // is taken once at that size instead of growing by doubling.
    std::uint64_t announced = 0;
    std::string body;
    std::vector<std::uint8_t> bytes;

    Stop stop = Stop::None;
    Clock::time_point started = Clock::now();
    Clock::time_point last_byte = started;
    curl_off_t received = 0;
    curl_off_t sent = 0;
};

// A Content-Length value of digits, or nothing (libcurl refuses a
// malformed length itself); a value above `cap` reads as cap + 1.
std::optional<std::uint64_t> content_length(std::string_view value, std::uint64_t cap) {
    if (value.empty())
        return std::nullopt;
    std::uint64_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        if (length > (cap - static_cast<std::uint64_t>(c - '0')) / 10)
            return cap + 1;
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return length;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    exchange.last_byte = Clock::now();
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        // A new status line (after 100 Continue, for one): only the headers
        // of the last one belong to the answer.
        exchange.headers.clear();
        exchange.head_complete = false;
        exchange.status = 0;
        exchange.announced = 0;
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            int code = 0;
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                code = code * 10 + (line[i] - '0');
            exchange.status = code;
        }
    } else if (line.empty()) {
        if (exchange.status >= 200)
            exchange.head_complete = true;
    } else if (line.front() == ' ' || line.front() == '\t') {
        // An obsolete folded continuation of the previous header.
        if (!exchange.headers.empty()) {
            auto& value = exchange.headers.back().value;
            value += ' ';
            value += trim_blanks(line);
        }
    } else {
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            const auto name = line.substr(0, colon);
            const auto value = trim_blanks(line.substr(colon + 1));
            // 1xx, 204 and 304 answers carry no body whatever they announce.
            // A Content-Length above the cap ends the exchange before any
            // of the body is read.
            if (exchange.reads_body && exchange.status >= 200 && exchange.status != 204 && exchange.status != 304 &&
                iequals_ascii(name, "Content-Length")) {
                if (const auto announced = content_length(value, exchange.limits.max_answer_bytes)) {
                    if (*announced > exchange.limits.max_answer_bytes) {
                        exchange.stop = Stop::AnswerTooLarge;
                        return 0;
                    }
                    exchange.announced = *announced;
                }
            }
            exchange.headers.push_back({std::string(name), std::string(value)});
        }
    }
    return length;
}

// Room for `needed` bytes in `bytes`, growing at least twice over into
// memory that asks for huge pages: a body of many megabytes is written
// once, straight from the network, and its first touch would otherwise
// take a fault for every 4 KiB page.
void make_room(std::vector<std::uint8_t>& bytes, std::size_t needed) {
    if (needed <= bytes.capacity())
        return;
    std::vector<std::uint8_t> bigger;
    bigger.reserve(std::max(needed, 2 * bytes.capacity()));
    prefer_huge_pages(bigger.data(), bigger.capacity());
    bigger.assign(bytes.begin(), bytes.end());
    bytes.swap(bigger);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    exchange.last_byte = Clock::now();
    const bool as_bytes = exchange.wants_bytes && exchange.status >= 200 && exchange.status <= 299;
    const std::size_t held = as_bytes ? exchange.bytes.size() : exchange.body.size();
    // Checked before the bytes are held: an endless or huge answer stops at
    // the cap.
    if (length > exchange.limits.max_answer_bytes - held) {
        exchange.stop = Stop::AnswerTooLarge;
        return 0;
    }
    // The first block takes the announced length at once (a body longer
    // than announced still grows as it must).
    const auto wanted = static_cast<std::size_t>(std::max<std::uint64_t>(exchange.announced, held + length));
    if (as_bytes) {
        make_room(exchange.bytes, held == 0 ? wanted : held + length);
        const auto* from = reinterpret_cast<const std::uint8_t*>(data);
        exchange.bytes.insert(exchange.bytes.end(), from, from + length);
    } else {
        if (held == 0)
            exchange.body.reserve(wanted);
        exchange.body.append(data, length);
    }
    return length;
}

// Called while the transfer runs (about once a second when nothing moves):
// ends it when nothing moved for the stall limit or the whole exchange ran
// past its time.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t upload_total, curl_off_t sent) {
    auto& exchange = *static_cast<Exchange*>(user);
    const auto now = Clock::now();
    if (received != exchange.received || sent != exchange.sent) {
        exchange.received = received;
        exchange.sent = sent;
        exchange.last_byte = now;
    }
    if (now - exchange.started >= exchange.limits.total) {
        exchange.stop = Stop::TooLong;
        return 1;
    }
    if (now - exchange.last_byte >= exchange.limits.stall) {
        exchange.stop = sent < upload_total ? Stop::NothingTaken : Stop::NothingSent;
        return 1;
    }
    return 0;
}

CURLcode on_ssl_context(CURL*, void* ssl_context, void* store) {
    // The context takes its own reference to the shared store.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

// One line, without the request's query (a SAS token must never reach an
// error text).
std::string describe_failure(CURLcode code, const char* detail, const url::Url& url) {
    std::string message = (detail != nullptr && detail[0] != '\0') ? detail : loaded_curl().easy_strerror(code);
    for (auto& c : message)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!message.empty() && message.back() == ' ')
        message.pop_back();
    if (const auto query = url.query(); query && !query->empty()) {
        const std::string needle = "?" + *query;
        for (auto at = message.find(needle); at != std::string::npos; at = message.find(needle, at))
            message.replace(at, needle.size(), "?…");
    }
    return message;
}

TransportError send_error(std::string message) {
    return TransportError{TransportError::Stage::Send, std::move(message), 0};
}

// "30 s", "1.5 s", "30 min".
std::string duration_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms >= 60'000 && ms % 60'000 == 0)
        return std::to_string(ms / 60'000) + " min";
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0')
        fraction.pop_back();
    return std::to_string(ms / 1000) + "." + fraction + " s";
}

// "1 GiB", "512 KiB", "1000 bytes".
std::string size_text(std::uint64_t bytes) {
    constexpr std::pair<std::uint64_t, const char*> kUnits[] = {{1ull << 30, "GiB"}, {1ull << 20, "MiB"}, {1ull << 10, "KiB"}};
    for (const auto& [unit, name] : kUnits)
        if (bytes >= unit && bytes % unit == 0)
            return std::to_string(bytes / unit) + " " + name;
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// The text of a transfer our limits ended, or of libcurl's connect limit.
std::optional<std::string> limit_text(const Exchange& exchange, CURLcode code) {
    const Limits& limits = exchange.limits;
    switch (exchange.stop) {
    case Stop::AnswerTooLarge: return "the answer is larger than " + size_text(limits.max_answer_bytes);
    case Stop::NothingSent: return "the server sent nothing for " + duration_text(limits.stall);
    case Stop::NothingTaken: return "the upload did not move for " + duration_text(limits.stall);
    case Stop::TooLong: return "the exchange did not end within " + duration_text(limits.total);
    case Stop::None: break;
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        if (Clock::now() - exchange.started >= limits.total)
            return "the exchange did not end within " + duration_text(limits.total);
        return "no connection to the server within " + duration_text(limits.connect);
    }
    return std::nullopt;
}

// libcurl builds the request head in a buffer of at most 1 MiB and reads no
// answer header line longer than 100 KiB; past either it gives up with
// "Out of memory", which names neither.
constexpr std::size_t kMaxRequestHead = 1024 * 1024;
constexpr std::string_view kEndedInHead = "the answer ended inside its header";
constexpr std::size_t kMaxAnswerHeaderLine = 100 * 1024;

// The bytes of the request head libcurl would build, near enough to tell
// whether it stays within kMaxRequestHead. The margin covers the request
// line, Host and the framing headers libcurl adds, and a body of up to
// 64 KiB, which libcurl puts into the same buffer.
bool request_head_fits(const Request& request) {
    constexpr std::size_t kMargin = 68 * 1024;
    std::size_t size = request.url.href().size();
    for (const auto& header : request.headers)
        size += header.name.size() + header.value.size() + 4;
    return size + kMargin <= kMaxRequestHead;
}

// What the requests of one client share, in every thread: TLS sessions and
// DNS answers. libcurl's shared connection cache is not safe across threads,
// so connections are kept by the easy handles of the HandlePool instead.
class Share {
public:
    Share() : m_share(loaded_curl().share_init()) {
        if (m_share == nullptr)
            return;
        loaded_curl().share_setopt(m_share, CURLSHOPT_LOCKFUNC, &Share::lock);
        loaded_curl().share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        loaded_curl().share_setopt(m_share, CURLSHOPT_USERDATA, this);
        loaded_curl().share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        loaded_curl().share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~Share() {
        if (m_share != nullptr)
            loaded_curl().share_cleanup(m_share);
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    CURLSH* get() const { return m_share; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->m_locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->m_locks[static_cast<std::size_t>(data)].unlock();
    }

    CURLSH* m_share;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

// Idle easy handles, each keeping the connections of its earlier requests
// open for the next one. A handle serves one request at a time, on one
// thread; it comes back reset to libcurl's defaults (its connections,
// session and DNS caches survive a reset, nothing a request set does).
class HandlePool {
public:
    HandlePool() = default;

    // A handle that gives itself back when the request is done.
    class Lease {
    public:
        Lease(HandlePool& pool, Handle handle) : m_pool(pool), m_handle(std::move(handle)) {}
        ~Lease() {
            if (m_handle)
                m_pool.give_back(std::move(m_handle));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        CURL* get() const { return m_handle.get(); }

    private:
        HandlePool& m_pool;
        Handle m_handle;
    };

    Lease take() {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                Handle handle = std::move(m_idle.back());
                m_idle.pop_back();
                return Lease(*this, std::move(handle));
            }
        }
        Handle handle(loaded_curl().easy_init());
        return Lease(*this, std::move(handle));
    }

private:
    // As many as requests commonly run at once; a handle beyond that closes
    // its connections.
    static constexpr std::size_t kMaxIdle = 8;

    void give_back(Handle handle) {
        loaded_curl().easy_reset(handle.get());
        std::lock_guard lock(m_mutex);
        if (m_idle.size() < kMaxIdle)
            m_idle.push_back(std::move(handle));
    }

    std::mutex m_mutex;
    std::vector<Handle> m_idle;
};

class CurlClient final : public Client {
public:
    explicit CurlClient(TransportSettings settings) : m_settings(std::move(settings)) {}

    Result<Response, TransportError> send(const Request& request) override {
        const url::Url& url = request.url;
        if (url.href().empty())
            return send_error("no URL to send to");
        if (url.scheme() != "http" && url.scheme() != "https")
            return send_error("unsupported URL scheme \"" + url.scheme() + "\" (only http and https are sent)");
        // libcurl would send them as an Authorization header of its own.
        if (!url.username().empty() || !url.password().empty())
            return send_error("the URL holds a user name or password, which are never sent");
        for (const auto& header : request.headers)
            if (auto valid = validate_header(header); !valid)
                return send_error(valid.error().message);
        if (request.method == Method::Head && request.body.index() != 0)
            return send_error("a HEAD request cannot carry a body");
        if (!request_head_fits(request))
            return send_error("the request's URL and header lines are larger than the " +
                              std::to_string(kMaxRequestHead / 1024) + " KiB an HTTP request head may hold here");

        const auto& library = curl_library();
        if (!library)
            return send_error(library.error().message);
        const CurlLibrary& curl = **library;
        std::call_once(m_share_made, [this] { m_share = std::make_unique<Share>(); });

        auto trust = shared_trust_store(m_settings.extra_ca_file);
        if (!trust)
            return send_error(trust.error().message);
        Store store(*trust);

        // The form's text must outlive the transfer (libcurl does not copy it).
        std::string form_text;
        const std::string* body = nullptr;
        std::string_view bytes_body;
        if (const auto* raw = std::get_if<std::string>(&request.body))
            body = raw;
        else if (const auto* form = std::get_if<FormBody>(&request.body))
            body = &(form_text = url::form_urlencode(form->fields));
        else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&request.body))
            bytes_body = std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        const bool has_bytes_body = std::holds_alternative<std::vector<std::uint8_t>>(request.body);
        static const std::string kEmpty;
        const bool sends_body = body != nullptr || has_bytes_body || request.method == Method::Put ||
                                request.method == Method::Post || request.method == Method::Patch;
        if (sends_body && body == nullptr && !has_bytes_body)
            body = &kEmpty;  // frames as "Content-Length: 0", which servers want on PUT/POST/PATCH
        if (body != nullptr)
            bytes_body = *body;

        List headers;
        List connect_to;
        // Declared after what the handle points at, so it is reset first.
        const HandlePool::Lease handle = m_handles.take();
        if (handle.get() == nullptr)
            return send_error("cannot create an HTTP client");
        CURL* h = handle.get();
        char detail[CURL_ERROR_SIZE] = {};
        Exchange exchange(m_settings.limits, request.method != Method::Head, request.answer_as_bytes);
        const Limits& limits = m_settings.limits;

        bool ok = true;
        const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
        set(curl.easy_setopt(h, CURLOPT_ERRORBUFFER, detail));
        if (m_share->get() != nullptr)
            set(curl.easy_setopt(h, CURLOPT_SHARE, m_share->get()));
        // libcurl sends a request again, body and all, when a kept connection
        // turns out closed before any answer; a POST or PATCH may already
        // have done its work there, so it always opens a connection of its
        // own (a TLS session of an earlier one still shortens the handshake).
        if (request.method == Method::Post || request.method == Method::Patch)
            set(curl.easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L));
        set(curl.easy_setopt(h, CURLOPT_URL, url.href().c_str()));
        set(curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
        set(curl.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
        set(curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
        // The path is already normalised by the URL parser: send it as is.
        set(curl.easy_setopt(h, CURLOPT_PATH_AS_IS, 1L));
        set(curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
        set(curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
        set(curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
        // Trust comes from the shared store alone, so libcurl parses no bundle.
        set(curl.easy_setopt(h, CURLOPT_CAINFO, nullptr));
        set(curl.easy_setopt(h, CURLOPT_CAPATH, nullptr));
        set(curl.easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context));
        set(curl.easy_setopt(h, CURLOPT_SSL_CTX_DATA, store.get()));
        // A proxy's CONNECT answer is not the server's answer.
        set(curl.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
        set(curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header));
        set(curl.easy_setopt(h, CURLOPT_HEADERDATA, &exchange));
        set(curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body));
        set(curl.easy_setopt(h, CURLOPT_WRITEDATA, &exchange));
        // Every request ends: a connect limit, a stall limit and an overall
        // limit (the progress callback), and libcurl's own overall limit a
        // little later as a backstop.
        set(curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count())));
        set(curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count() + 2000)));
        set(curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
        set(curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress));
        set(curl.easy_setopt(h, CURLOPT_XFERINFODATA, &exchange));

        for (const auto& entry : m_settings.connect_to)
            ok = ok && append(connect_to, entry);
        if (connect_to)
            set(curl.easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get()));

        if (sends_body) {
            // Never a null pointer, which would make libcurl read the body
            // from its read callback (standard input).
            set(curl.easy_setopt(h, CURLOPT_POSTFIELDS, bytes_body.empty() ? "" : bytes_body.data()));
            set(curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes_body.size())));
        }
        if (request.method == Method::Head)
            set(curl.easy_setopt(h, CURLOPT_NOBODY, 1L));
        else if (!(request.method == Method::Post && sends_body) && !(request.method == Method::Get && !sends_body))
            set(curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str()));

        // The caller's headers, then the removal of those libcurl would add
        // by itself ("Name:" removes a header).
        if (std::holds_alternative<FormBody>(request.body) && !has_header(request.headers, "Content-Type"))
            ok = ok && append(headers, "Content-Type: application/x-www-form-urlencoded");
        for (const auto& header : request.headers)
            ok = ok && append(headers, header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
        for (const char* name : {"Accept", "Expect", "Content-Type"})
            if (!has_header(request.headers, name) &&
                !(std::string_view(name) == "Content-Type" && std::holds_alternative<FormBody>(request.body)))
                ok = ok && append(headers, std::string(name) + ":");
        set(curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
        if (!ok)
            return send_error("cannot set up the HTTP request");

        const CURLcode code = curl.easy_perform(h);
        // A connection that ended after a status line but before the blank
        // line closing the head, whatever libcurl made of it.
        const bool ended_in_head = exchange.status != 0 && !exchange.head_complete &&
                                   (code == CURLE_OK || code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR ||
                                    code == CURLE_GOT_NOTHING);
        if (code != CURLE_OK) {
            const auto limited = limit_text(exchange, code);
            TransportError error = send_error(
                limited ? *limited
                : ended_in_head ? std::string(kEndedInHead)
                : code == CURLE_OUT_OF_MEMORY
                    ? "the answer has a header line longer than the " + std::to_string(kMaxAnswerHeaderLine / 1024) +
                          " KiB the client reads"
                    : describe_failure(code, detail, url));
            // An answer refused for its size has its status line: say so,
            // as for a body that broke off.
            if (exchange.head_complete || (exchange.stop == Stop::AnswerTooLarge && exchange.status >= 200)) {
                error.stage = TransportError::Stage::Body;
                error.status = exchange.status;
            }
            return error;
        }
        // libcurl ends a transfer cleanly when the server closes in the
        // middle of the head: the status line and some header lines, but no
        // blank line after them. Nothing of such an answer can be trusted.
        if (!exchange.head_complete)
            return send_error(std::string(kEndedInHead));
        long status = 0;
        curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        Response response;
        response.status = status != 0 ? static_cast<int>(status) : exchange.status;
        response.headers = std::move(exchange.headers);
        response.body = std::move(exchange.body);
        response.bytes = std::move(exchange.bytes);
        return response;
    }

private:
    TransportSettings m_settings;
    // Made by the first request, once libcurl is loaded.
    std::once_flag m_share_made;
    std::unique_ptr<Share> m_share;
    HandlePool m_handles;  // after the share, which its handles point at, so it goes first
};

// A positive decimal number of seconds ("30", "0.5"), at most a week; any
// other text is no setting.
std::optional<std::chrono::milliseconds> positive_seconds(std::string_view text) {
    text = trim_blanks(text);
    std::int64_t whole = 0;
    std::int64_t thousandths = 0;
    int fraction_digits = 0;
    bool point = false;
    bool digits = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (point) {
                if (fraction_digits < 3) {
                    thousandths = thousandths * 10 + (c - '0');
                    ++fraction_digits;
                }
            } else if ((whole = whole * 10 + (c - '0')) > 7 * 24 * 3600) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    for (; fraction_digits < 3; ++fraction_digits)
        thousandths *= 10;
    const std::int64_t ms = whole * 1000 + thousandths;
    if (!digits || ms <= 0)
        return std::nullopt;
    return std::chrono::milliseconds(ms);
}

// A positive decimal count of bytes; any other text is no setting.
std::optional<std::uint64_t> positive_count(std::string_view text) {
    text = trim_blanks(text);
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value == 0)
        return std::nullopt;
    return value;
}

}  // namespace

std::string_view method_name(Method method) {
    switch (method) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Put: return "PUT";
    case Method::Post: return "POST";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
    }
    return "GET";
}

TransportSettings read_transport_settings(const Environment& environment) {
    TransportSettings settings;
    if (const auto value = environment.get("QUORVEND_CONNECT_TO")) {
        std::string_view rest = *value;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const auto entry = trim_blanks(rest.substr(0, comma));
            if (!entry.empty())
                settings.connect_to.emplace_back(entry);
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (const auto file = environment.get("QUORVEND_CA_FILE"); file && !file->empty())
        settings.extra_ca_file = *file;
    const auto seconds = [&environment](const char* name, std::chrono::milliseconds& limit) {
        if (const auto value = environment.get(name))
            if (const auto read = positive_seconds(*value))
                limit = *read;
    };
    seconds("QUORVEND_HTTP_CONNECT_SECONDS", settings.limits.connect);
    seconds("QUORVEND_HTTP_STALL_SECONDS", settings.limits.stall);
    seconds("QUORVEND_HTTP_TOTAL_SECONDS", settings.limits.total);
    if (const auto value = environment.get("QUORVEND_HTTP_MAX_ANSWER_BYTES"))
        if (const auto read = positive_count(*value))
            settings.limits.max_answer_bytes = *read;
    return settings;
}

std::unique_ptr<Client> make_curl_client(TransportSettings settings) {
    return std::make_unique<CurlClient>(std::move(settings));
}

std::unique_ptr<Client> make_curl_client() { return make_curl_client(read_transport_settings(ProcessEnvironment())); }

}  // namespace qv::platform::http
