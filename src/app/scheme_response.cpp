/*
 * Turns a status, a list of headers and a body into a WebKit URI scheme response and finishes the
 * request with it. Each body overload moves its string or byte vector into a heap holder owned by
 * a GBytes, so the data is not copied again; finish wraps the bytes in a memory stream of known
 * length, copies every header into a Soup header set, and also sets the content type from the
 * Content-Type header. Finishing must happen on the main thread.
 */
#include "app/scheme_response.h"
#include "app/thread_check.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "platform/ascii.h"

namespace qv::app {

namespace {

// The body is owned by the GBytes from here on; GLib frees it with them.
template <typename Body>
GBytes* bytes_taking(Body body) {
    // The body is moved to the heap before data() is taken, so the pointer stays valid for as long
    // as the GBytes lives.
    auto* held = new Body(std::move(body));
    return g_bytes_new_with_free_func(held->data(), held->size(), [](gpointer data) { delete static_cast<Body*>(data); },
                                      held);
}

void finish(WebKitURISchemeRequest* request, int status, const SchemeHeaders& headers, GBytes* body) {
    QV_MAIN_THREAD_ONLY();
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    // The stream holds its own reference to the bytes and the response one to the stream, so both
    // of ours are dropped here.
    g_bytes_unref(body);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    // set_http_headers takes ownership of the headers: they are not freed here.
    SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
        soup_message_headers_append(fields, name.c_str(), value.c_str());
        // Matched ignoring case, so "content-type" also sets it; with several such headers the
        // last one wins.
        if (platform::iequals_ascii(name, "Content-Type"))
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, fields);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const SchemeHeaders& headers, std::string body) {
    finish(request, status, headers, bytes_taking(std::move(body)));
}

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const SchemeHeaders& headers,
                           std::vector<std::uint8_t> body) {
    finish(request, status, headers, bytes_taking(std::move(body)));
}

}  // namespace qv::app
