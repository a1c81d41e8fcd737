#pragma once

// Percent-encoding and -decoding with the WHATWG encode sets.
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace qv::platform::url {

enum class EncodeSet {
    C0Control,     // C0 controls and every byte above 0x7E
    Fragment,      // C0Control + space " < > `
    Query,         // C0Control + space " # < >
    SpecialQuery,  // Query + '
    Path,          // Query + ? ^ ` { }
    Userinfo,      // Path + / : ; = @ [ \ ] |
    Component,     // Userinfo + $ % & + ,
    FormUrlencoded // Component + ! ' ( ) ~
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `bytes` to `out`, each byte in `set` written as "%XX" (upper case).
void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set);
std::string percent_encode(std::string_view bytes, EncodeSet set);

// Replaces each "%" followed by two hexadecimal digits with that byte; any
// other "%" stays.
std::string percent_decode(std::string_view bytes);

bool is_ascii_hex_digit(char c);
bool is_ascii_digit(char c);
bool is_ascii_alpha(char c);
bool is_ascii_alphanumeric(char c);

}  // namespace qv::platform::url
