#pragma once

// Reading a byte channel call's body (see app_rules/bridge_message.h for its
// form). The caller is checked before the body is touched; the body is then
// read a block at a time on the main loop, never blocking it, and its message
// line is checked as soon as it is in, so a body without the key is not read
// on. Only GIO: the asset scheme hands over the request's body stream.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

typedef struct _GInputStream GInputStream;

namespace qv::app {

// The message line's check (origin, form, key), given the line alone.
using CallHeadCheck = std::function<Status(std::string_view head)>;
// The whole body, or the refusal for the caller. Runs once, on the main
// thread; never before read_call_body returned when the body is read.
using CallBodyDone = std::function<void(Result<std::string> body)>;

// `caller_uri` is the URI of the document calling now: a caller of another
// origin is refused before a byte of `stream` is read. `stream` (may be
// null: no body) gets its own reference here. A body larger than `limit` is
// refused, and not read on either.
void read_call_body(std::string_view caller_uri, GInputStream* stream, std::size_t limit, CallHeadCheck check_head,
                    CallBodyDone done);

}  // namespace qv::app
