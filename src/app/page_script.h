#pragma once

// The page side of the bridge: a small internal global, window.__QUORVEND__,
// injected at document start into the main frame of the application's own
// origin only.
//
//   __QUORVEND__.invoke(name, args)   -> Promise: resolves with the JSON value,
//                                        rejects with the bare error text
//   __QUORVEND__.listen(event, fn)    -> Promise of a handler id; fn receives
//                                        {event, id, payload}
//   __QUORVEND__.unlisten(event, id)  -> Promise
//
// The host delivers events by calling __QUORVEND__.__deliver(event, text)
// with the payload's JSON text as a function argument; the page parses it,
// so a payload is never part of any script source. A call's answer comes
// the same way, __QUORVEND__.__answer(id, text), with the id the call's
// message carried: no JavaScript value of the host outlives the message
// handler run that received the call.
#include <string>
#include <string_view>

namespace qv::app {

// The global's source (page_script.js, built in) with this launch's values in
// place: the key (64 hex digits), the byte channel's address and its depth.
std::string page_script_source(std::string_view key);

// The function body the host runs (with arguments `event` and `payload`) to
// deliver one event.
inline constexpr std::string_view kDeliverEventBody =
    "const bridge = window.__QUORVEND__;\n"
    "if (bridge) bridge.__deliver(event, payload);\n";

// The function body the host runs (with arguments `id` and `answer`) to
// settle one call.
inline constexpr std::string_view kDeliverAnswerBody =
    "const bridge = window.__QUORVEND__;\n"
    "if (bridge) bridge.__answer(id, answer);\n";

}  // namespace qv::app
