#pragma once

// The pure half of the script bridge: who may call the host, and what a call
// message holds. A message is the JSON text
//   {"key": <per-launch key>, "cmd": <name>, "args": <value, absent = {}>, "id": <call id>}
// posted by the page-side global to the "quorvend" message handler.
//
// A call whose arguments carry large byte sequences goes over the byte
// channel instead: the page POSTs it to kAppOrigin + kBridgeCallPath, so
// the bytes cross as bytes, not as a text of numbers four times their size.
// The body is the message text, a line feed, then the bytes of each place
// one after the other; the message names the places in `args` (each holds
// null in the text) and their lengths:
//   {"key": …, "cmd": …, "args": …, "bytes": [{"at": [<key or index>, …], "length": N}, …]}
// `"bytesAnswer": true` asks for a byte answer as the bytes themselves.
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/dispatcher.h"
#include "core/json.h"

namespace qv::app {

// The packed front-end's origin: the asset scheme with host "localhost".
inline constexpr std::string_view kAppOrigin = "quorvend://localhost";
inline constexpr std::string_view kAppScheme = "quorvend";
// The message handler name under window.webkit.messageHandlers.
inline constexpr std::string_view kBridgeHandlerName = "quorvend";
// Where the byte channel's calls are POSTed (no packed file has this path).
inline constexpr std::string_view kBridgeCallPath = "/__quorvend__/invoke";
// How deep in the arguments a byte place may lie, and the largest body.
inline constexpr std::size_t kMaxBytePlaceDepth = 8;
inline constexpr std::size_t kMaxBridgeCallBytes = std::size_t{1} << 30;
// The longest call id a message may carry.
inline constexpr std::size_t kMaxCallIdLength = 64;

// "scheme://host[:port]" of a URI, lower-cased scheme and host; empty when
// the URI has no host (about:blank, data:) or does not parse.
std::string origin_of(std::string_view uri);

struct BridgeCall {
    std::string command;
    // Read as read_call_json reads a call: its arrays of plain integers 0-255
    // are binary values until the dispatcher decides which stay bytes. The
    // byte channel's bytes are binary values at their places in the same way.
    core::Json args;
    // Byte channel only: the page takes a byte answer as bytes.
    bool bytes_answer = false;
    // Message only: the id the answer is delivered with (`"id"`, a short
    // text); empty when the message had none.
    std::string call_id;
};

// Checks the sender, then reads the call. `main_frame_uri` is the URI of the
// document in the window's main frame; `expected_key` the key that only the
// page-side global injected into that frame holds, so a nested frame or a
// page script that posts to the handler by hand is told apart. Refusals are
// texts for the caller; nothing is dispatched on a refusal.
Result<BridgeCall> read_bridge_message(std::string_view main_frame_uri, std::string_view message,
                                       std::string_view expected_key);

// The check that needs no message: a call from a document of any origin but
// the application's is refused before a byte of it is read.
Status check_bridge_caller(std::string_view main_frame_uri);
// The checks of the message line alone (origin, form, key), as soon as a byte
// channel body's first line is in: a body without the key is not read on.
Status check_bridge_call_head(std::string_view main_frame_uri, std::string_view message,
                              std::string_view expected_key);

// The same checks and reading for a byte channel body, whose bytes are then
// put in at their places. A body whose places or lengths do not match its
// bytes is refused whole.
Result<BridgeCall> read_bridge_call_body(std::string_view main_frame_uri, std::string_view body,
                                         std::string_view expected_key);

// A fresh random per-launch key, 64 hex digits.
std::string make_bridge_key();

// The text the page-side global receives for one answer: the JSON array
// [true, <value>] or [false, <error text>]. The value is passed as JSON text
// and parsed by the page, so object key order survives the crossing.
std::string bridge_answer_text(bool ok, std::string_view text);
// The same for a reply, whose byte sequence is written as "[137,80,…]".
std::string bridge_answer_text(const core::Reply& reply);

}  // namespace qv::app
