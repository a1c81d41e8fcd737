#pragma once

// The seven argument records of the storage commands and their reader. A
// record comes under the key "args" either as an object (every field under
// its snake_case name or its camelCase alias) or as an array of its fields in
// declared order. Reading errors carry the JSON reader's words, e.g.
// "missing field `folder_url`", "duplicate field `folder_url`",
// "invalid length 3, expected struct ListBlobsDetailedArgs with 4 elements".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json.h"
#include "core/strict_record.h"

namespace qv::storage {

using Bytes = std::vector<std::uint8_t>;

struct UploadBytesArgs {
    std::string folder_url;
    std::string filename;
    std::string sas_token;
    Bytes data;
    std::optional<std::string> content_type;
};

struct UploadScreenshotArgs {
    std::string screenshot_path;
    std::string folder_url;
    std::string sas_token;
};

struct ListBlobsDetailedArgs {
    std::string storage_account;
    std::string container_name;
    std::string sas_token;
    std::optional<std::string> list_url;
};

struct ListAzureContainersArgs {
    std::string storage_account;
    std::string sas_token;
};

struct FetchAzureContainerFilesArgs {
    std::string storage_account;
    std::string container_name;
    std::string sas_token;
};

struct FetchAzureBlobBytesArgs {
    std::string storage_account;
    std::string container_name;
    std::string blob_name;
    std::string sas_token;
};

// Same fields as FetchAzureBlobBytesArgs, its own name in reading errors.
struct FetchAzureBlobContentArgs {
    std::string storage_account;
    std::string container_name;
    std::string blob_name;
    std::string sas_token;
};

// Loose arguments of the commands that take camelCase top-level keys.
struct BlobArgs {
    std::string storage_account;
    std::string container_name;
    std::string blob_name;
    std::string sas_token;
};

struct ContainerArgs {
    std::string storage_account;
    std::string container_name;
    std::string sas_token;
};

// UploadBytesArgs' field table: where its bytes stand comes from it.
extern const core::FieldSpec kUploadBytesFields[5];

// Each reader takes the JSON value of "args"; the error is the reason text
// that the command bridge puts after "invalid args `args` for command ...: ".
Result<UploadBytesArgs> read_upload_bytes_args(const core::Json& value);
// The same, taking the bytes over from the value instead of copying them.
Result<UploadBytesArgs> take_upload_bytes_args(core::Json& value);
Result<UploadScreenshotArgs> read_upload_screenshot_args(const core::Json& value);
Result<ListBlobsDetailedArgs> read_list_blobs_detailed_args(const core::Json& value);
Result<ListAzureContainersArgs> read_list_azure_containers_args(const core::Json& value);
Result<FetchAzureContainerFilesArgs> read_fetch_azure_container_files_args(const core::Json& value);
Result<FetchAzureBlobBytesArgs> read_fetch_azure_blob_bytes_args(const core::Json& value);
Result<FetchAzureBlobContentArgs> read_fetch_azure_blob_content_args(const core::Json& value);

}  // namespace qv::storage
