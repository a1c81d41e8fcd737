#pragma once

// The four reads: one GET each, the whole body returned.
#include <string>

#include "base/result.h"
#include "core/context.h"
#include "storage/argument_records.h"

namespace qv::storage {

// The blob as text (BOM, then charset, then UTF-8; invalid bytes as U+FFFD).
Result<std::string> fetch_azure_blob_content(const core::Context& context, const FetchAzureBlobContentArgs& args);
// The blob as bytes.
Result<Bytes> fetch_azure_blob_bytes(const core::Context& context, const FetchAzureBlobBytesArgs& args);
// The blob as bytes, from loose arguments; the SAS goes in as given.
Result<Bytes> download_blob_bytes(const core::Context& context, const BlobArgs& args);
// The body of any URL that the storage URL guard accepts, as text. A status
// outside 200-299 fails with "HTTP {status}: {body}" instead of passing an
// error page off as content.
Result<std::string> fetch_blob(const core::Context& context, const std::string& url);

}  // namespace qv::storage
