#pragma once

// The address rule of the capture commands: an absolute http(s) URL whose
// host is not one of the internal names the rule lists.
#include <string_view>

#include "base/result.h"

namespace qv::capture {

// First failure wins:
//   "Invalid URL: contains null bytes"                   a NUL in the text
//   "Invalid URL format"                                 not an absolute URL
//   "Only HTTP and HTTPS URLs are allowed for capture"   other scheme
//   "Internal URLs not allowed in production"            internal host
Status validate_capture_url(std::string_view url);

}  // namespace qv::capture
