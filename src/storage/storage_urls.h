#pragma once

// The six URL forms of the storage service's REST requests. A form is filled
// by joining its literal pieces and the values. Container, blob and file
// names are percent-encoded segment by segment ("/" stays, for virtual
// folders), so a name holding "#", "?", "%" or a blank names that blob and
// nothing else; the account, a folder URL and the SAS text go in as given.
// Nothing is trimmed or dropped. The guards that stop a value from moving a
// request elsewhere run on the finished text (url_guard.h).
#include <string>
#include <string_view>

namespace qv::storage {

// Sent as "x-ms-version" by the commands whose SAS rule strips one "?".
inline constexpr std::string_view STORAGE_API_VERSION = "2025-11-05";
inline constexpr std::string_view kBlockBlobType = "BlockBlob";
// Content type of an upload without one, and of a listing entry without one.
inline constexpr std::string_view DEFAULT_BLOB_CONTENT_TYPE = "application/octet-stream";
inline constexpr std::string_view kScreenshotContentType = "image/png";

// Account, container, blob and SAS as the caller gave them.
struct BlobAddress {
    std::string_view account;
    std::string_view container;
    std::string_view blob;
};

// A container, blob or file name as it goes into a URL's path: every byte
// but ASCII letters, digits, "-", ".", "_", "~" and "/" percent-encoded.
std::string encode_name(std::string_view name);

// https://{account}.{domain}/{container}/{blob}?{sas}
std::string blob_url(std::string_view domain, const BlobAddress& address, std::string_view sas);
// https://{account}.{domain}/{container}/{blob}
std::string unsigned_blob_url(std::string_view domain, const BlobAddress& address);
// https://{account}.{domain}/{container}?restype=container&{sas}
std::string container_url(std::string_view domain, std::string_view account, std::string_view container,
                          std::string_view sas);
// https://{account}.{domain}/{container}?restype=container&comp=list&{sas}
std::string container_listing_url(std::string_view domain, std::string_view account, std::string_view container,
                                  std::string_view sas);
// https://{account}.{domain}/?comp=list&{sas}
std::string account_listing_url(std::string_view domain, std::string_view account, std::string_view sas);
// {folder_url}/{filename}?{sas}
std::string folder_blob_url(std::string_view folder_url, std::string_view filename, std::string_view sas);

}  // namespace qv::storage
