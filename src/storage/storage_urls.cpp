/*
 * Builds the storage request URLs by concatenation. Container, blob and file names are
 * percent-encoded through encode_name, while the account, domain, folder URL and SAS pass through
 * unchanged.
 */
#include "storage/storage_urls.h"

#include <initializer_list>

namespace qv::storage {

namespace {

// Sums the piece sizes first, so out is allocated once before the appends.
std::string join(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (const auto piece : pieces)
        size += piece.size();
    std::string out;
    out.reserve(size);
    for (const auto piece : pieces)
        out.append(piece);
    return out;
}

// The unreserved URI characters plus "/", which keeps virtual folder separators as path
// separators.
bool kept_in_name(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string encode_name(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (kept_in_name(c)) {
            out += ch;
        } else {
            // Each other byte becomes "%" and two upper-case hex digits, high nibble first: a
            // space (0x20) becomes "%20", "#" (0x23) becomes "%23", and the byte 0xC3 becomes
            // "%C3".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// An empty SAS still leaves a trailing "?".
std::string blob_url(std::string_view domain, const BlobAddress& address, std::string_view sas) {
    return join({"https://", address.account, ".", domain, "/", encode_name(address.container), "/",
                 encode_name(address.blob), "?", sas});
}

std::string unsigned_blob_url(std::string_view domain, const BlobAddress& address) {
    return join(
        {"https://", address.account, ".", domain, "/", encode_name(address.container), "/", encode_name(address.blob)});
}

std::string container_url(std::string_view domain, std::string_view account, std::string_view container,
                          std::string_view sas) {
    // The SAS follows "&", so a SAS with its own leading "?" lands as "restype=container&?sv=...".
    return join({"https://", account, ".", domain, "/", encode_name(container), "?restype=container&", sas});
}

std::string container_listing_url(std::string_view domain, std::string_view account, std::string_view container,
                                  std::string_view sas) {
    return join({"https://", account, ".", domain, "/", encode_name(container), "?restype=container&comp=list&", sas});
}

std::string account_listing_url(std::string_view domain, std::string_view account, std::string_view sas) {
    return join({"https://", account, ".", domain, "/?comp=list&", sas});
}

// folder_url is neither encoded nor trimmed; one ending in "/" yields "//" before the filename.
std::string folder_blob_url(std::string_view folder_url, std::string_view filename, std::string_view sas) {
    return join({folder_url, "/", encode_name(filename), "?", sas});
}

}  // namespace qv::storage
