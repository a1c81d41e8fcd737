#pragma once

// A page of another origin, served by a loopback stub server.
#include <string>

#include "support/stub_server.h"

namespace qv::test {

inline test::StubReply html_reply(std::string body) {
    test::StubReply reply;
    reply.header_lines = {"Content-Type: text/html"};
    reply.body = std::move(body);
    return reply;
}

}  // namespace qv::test
