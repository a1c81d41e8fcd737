#pragma once

// The three uploads: one Put Blob request each, the whole blob in its body.
#include <optional>
#include <string>

#include "base/result.h"
#include "core/context.h"
#include "storage/argument_records.h"

namespace qv::storage {

struct UploadBlobRestArgs {
    std::string storage_account;
    std::string container_name;
    std::string blob_name;
    Bytes data;
    std::string sas_token;
    std::optional<std::string> content_type;
};

// "Successfully uploaded blob: {blobName}"
// The uploads take their arguments whole: the bytes go into the request
// as they are, never copied.
Result<std::string> upload_blob_rest(const core::Context& context, UploadBlobRestArgs args);
// "Successfully uploaded to: {folder_url}/{filename}"
Result<std::string> upload_bytes_to_azure(const core::Context& context, UploadBytesArgs args);
// "Successfully uploaded screenshot to: {folder_url}/{filename}"; reads only a
// regular file inside the capture scripts' screenshots folder.
Result<std::string> upload_screenshot_to_azure(const core::Context& context, const UploadScreenshotArgs& args);

}  // namespace qv::storage
