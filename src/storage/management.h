#pragma once

// Single-container and single-blob management: properties from HEAD answers,
// container create and delete, blob delete and copy.
#include <string>

#include "base/result.h"
#include "core/context.h"
#include "core/json.h"
#include "storage/argument_records.h"
#include "storage/storage_requests.h"

namespace qv::storage {

struct CopyBlobArgs {
    std::string storage_account;
    std::string source_container;
    std::string source_blob;
    std::string dest_container;
    std::string dest_blob;
    std::string sas_token;
};

// {blobType, contentLength, contentType, etag, lastModified} from the headers.
Result<core::Json> get_blob_metadata(const core::Context& context, const BlobArgs& args);
// {etag, lastModified, leaseState, leaseStatus} from the headers.
Result<core::Json> get_container_properties(const core::Context& context, const ContainerArgs& args);
Result<std::string> create_container(const core::Context& context, const ContainerArgs& args);
Result<std::string> delete_container(const core::Context& context, const ContainerArgs& args);
Result<std::string> delete_blob(const core::Context& context, const BlobArgs& args);
// The service copies within the account; the source URL (with the SAS) goes
// in "x-ms-copy-source", so it passes the storage URL guard too.
Result<std::string> copy_blob(const core::Context& context, const CopyBlobArgs& args);

// The answer objects, built from response headers: a value counts only when
// every byte is a tab or printable ASCII; names match case-insensitively and
// the first of several counts.
core::Json blob_metadata_from_headers(const http::Response& response);
core::Json container_properties_from_headers(const http::Response& response);

}  // namespace qv::storage
