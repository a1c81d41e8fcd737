#pragma once

// Two commands kept for the page's older calls; both always fail once their
// arguments have been read, and send nothing.
#include <string>

#include "base/result.h"

namespace qv::storage {

// "Azure SDK upload temporarily disabled. Use upload_blob_rest instead."
Result<std::string> upload_blob_sdk();
// "Azure SDK integration temporarily disabled. Use list_blobs_detailed instead."
Result<std::string> list_blobs_with_sdk();

}  // namespace qv::storage
