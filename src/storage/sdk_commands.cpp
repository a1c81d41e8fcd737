/*
 * Two commands that take no arguments, send no request and always return a fixed error naming the
 * command to use instead.
 */
#include "storage/sdk_commands.h"

namespace qv::storage {

Result<std::string> upload_blob_sdk() {
    return make_error("Azure SDK upload temporarily disabled. Use upload_blob_rest instead.");
}

Result<std::string> list_blobs_with_sdk() {
    return make_error("Azure SDK integration temporarily disabled. Use list_blobs_detailed instead.");
}

}  // namespace qv::storage
