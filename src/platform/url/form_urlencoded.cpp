// application/x-www-form-urlencoded, as WHATWG reads and writes it.
#include "platform/url/percent_encoding.h"

#include "platform/url/url.h"
#include "platform/utf8.h"

namespace qv::platform::url {

namespace {

std::string decode_form_text(std::string_view bytes) {
    std::string plus_as_space(bytes);
    for (auto& c : plus_as_space)
        if (c == '+')
            c = ' ';
    // "UTF-8 decode without BOM": invalid sequences become U+FFFD and a
    // leading U+FEFF stays.
    return clean_utf8(percent_decode(plus_as_space));
}

void encode_form_text(std::string& out, std::string_view text) {
    // Names and values are text: bytes that are not UTF-8 are first read as
    // U+FFFD, as a browser's string conversion would.
    const std::string utf8 = clean_utf8(text);
    for (const char c : utf8) {
        if (c == ' ')
            out += '+';
        else
            percent_encode_append(out, std::string_view(&c, 1), EncodeSet::FormUrlencoded);
    }
}

}  // namespace

QueryPairs form_urldecode(std::string_view input) {
    QueryPairs pairs;
    std::size_t start = 0;
    while (start <= input.size()) {
        auto end = input.find('&', start);
        if (end == std::string_view::npos)
            end = input.size();
        const auto piece = input.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos)
            pairs.emplace_back(decode_form_text(piece), std::string());
        else
            pairs.emplace_back(decode_form_text(piece.substr(0, equals)), decode_form_text(piece.substr(equals + 1)));
    }
    return pairs;
}

std::string form_urlencode(const QueryPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty())
            out += '&';
        encode_form_text(out, name);
        out += '=';
        encode_form_text(out, value);
    }
    return out;
}

}  // namespace qv::platform::url
