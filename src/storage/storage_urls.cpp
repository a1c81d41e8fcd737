#include "storage/storage_urls.h"

#include <initializer_list>

namespace qv::storage {

namespace {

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

}  // namespace

std::string blob_url(std::string_view domain, const BlobAddress& address, std::string_view sas) {
    return join({"https://", address.account, ".", domain, "/", address.container, "/", address.blob, "?", sas});
}

std::string unsigned_blob_url(std::string_view domain, const BlobAddress& address) {
    return join({"https://", address.account, ".", domain, "/", address.container, "/", address.blob});
}

std::string container_url(std::string_view domain, std::string_view account, std::string_view container,
                          std::string_view sas) {
    return join({"https://", account, ".", domain, "/", container, "?restype=container&", sas});
}

std::string container_listing_url(std::string_view domain, std::string_view account, std::string_view container,
                                  std::string_view sas) {
    return join({"https://", account, ".", domain, "/", container, "?restype=container&comp=list&", sas});
}

std::string account_listing_url(std::string_view domain, std::string_view account, std::string_view sas) {
    return join({"https://", account, ".", domain, "/?comp=list&", sas});
}

std::string folder_blob_url(std::string_view folder_url, std::string_view filename, std::string_view sas) {
    return join({folder_url, "/", filename, "?", sas});
}

}  // namespace qv::storage
