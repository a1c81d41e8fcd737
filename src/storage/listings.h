#pragma once

// The three listings. Each follows the service's continuation marker until
// the listing is complete, so no entry is silently left out; a failure on
// any page fails the whole listing (no partial answer).
#include "base/result.h"
#include "core/context.h"
#include "core/json.h"
#include "storage/argument_records.h"

namespace qv::storage {

// [{contentType, etag, lastModified, name, size, url}, ...]
Result<core::Json> list_blobs_detailed(const core::Context& context, const ListBlobsDetailedArgs& args);
// [{contentType, lastModified, name, size, url}, ...]
Result<core::Json> fetch_azure_container_files(const core::Context& context, const FetchAzureContainerFilesArgs& args);
// [{lastModified, name}, ...]
Result<core::Json> list_azure_containers(const core::Context& context, const ListAzureContainersArgs& args);

// `url` asking for the page after `marker`: any "marker" parameter already in
// the query is replaced; everything else of the text is kept byte for byte,
// the SAS included.
std::string url_with_marker(std::string_view url, std::string_view marker);

}  // namespace qv::storage
