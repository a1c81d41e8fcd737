#include "storage/commands.h"

#include "storage/argument_records.h"
#include "storage/listings.h"
#include "storage/management.h"
#include "storage/reads.h"
#include "storage/sdk_commands.h"
#include "storage/uploads.h"

namespace qv::storage {

using core::as_json;

namespace {

// The adapters read the arguments in the command's order (the first bad key
// is the one reported), then call the typed command.

Result<BlobArgs> read_blob_args(const core::Args& args) {
    QV_TRY(auto account, args.text("storageAccount"));
    QV_TRY(auto container, args.text("containerName"));
    QV_TRY(auto blob, args.text("blobName"));
    QV_TRY(auto sas, args.text("sasToken"));
    return BlobArgs{std::move(account), std::move(container), std::move(blob), std::move(sas)};
}

Result<ContainerArgs> read_container_args(const core::Args& args) {
    QV_TRY(auto account, args.text("storageAccount"));
    QV_TRY(auto container, args.text("containerName"));
    QV_TRY(auto sas, args.text("sasToken"));
    return ContainerArgs{std::move(account), std::move(container), std::move(sas)};
}

Result<core::Json> run_upload_blob_rest(const core::Context& context, const core::Args& args) {
    QV_TRY(auto account, args.text("storageAccount"));
    QV_TRY(auto container, args.text("containerName"));
    QV_TRY(auto blob, args.text("blobName"));
    QV_TRY(auto data, args.bytes("data"));
    QV_TRY(auto sas, args.text("sasToken"));
    QV_TRY(auto content_type, args.optional_text("contentType"));
    return as_json(upload_blob_rest(context, {std::move(account), std::move(container), std::move(blob),
                                              std::move(data), std::move(sas), std::move(content_type)}));
}

Result<core::Json> run_copy_blob(const core::Context& context, const core::Args& args) {
    QV_TRY(auto account, args.text("storageAccount"));
    QV_TRY(auto source_container, args.text("sourceContainer"));
    QV_TRY(auto source_blob, args.text("sourceBlob"));
    QV_TRY(auto dest_container, args.text("destContainer"));
    QV_TRY(auto dest_blob, args.text("destBlob"));
    QV_TRY(auto sas, args.text("sasToken"));
    return as_json(copy_blob(context, {std::move(account), std::move(source_container), std::move(source_blob),
                                       std::move(dest_container), std::move(dest_blob), std::move(sas)}));
}

Result<core::Json> run_upload_blob_sdk(const core::Context&, const core::Args& args) {
    QV_TRY([[maybe_unused]] auto account, args.text("account"));
    QV_TRY([[maybe_unused]] auto key, args.text("key"));
    QV_TRY([[maybe_unused]] auto container, args.text("container"));
    QV_TRY([[maybe_unused]] auto blob, args.text("blobName"));
    QV_TRY([[maybe_unused]] auto data, args.bytes("data"));
    QV_TRY([[maybe_unused]] auto content_type, args.optional_text("contentType"));
    return as_json(upload_blob_sdk());
}

Result<core::Json> run_list_blobs_with_sdk(const core::Context&, const core::Args& args) {
    QV_TRY([[maybe_unused]] auto account, args.text("account"));
    QV_TRY([[maybe_unused]] auto key, args.text("key"));
    QV_TRY([[maybe_unused]] auto container, args.text("container"));
    return as_json(list_blobs_with_sdk());
}

// A command whose one argument is a record under "args".
template <typename Record, typename Value, typename Command>
core::CommandFn record_command(Result<Record> (*reader)(Value&), Command command) {
    return [reader, command](const core::Context& context, const core::Args& args) -> Result<core::Json> {
        QV_TRY(auto record, args.record<Record>("args", reader));
        return as_json(command(context, std::move(record)));
    };
}

template <typename Loose, typename Command>
core::CommandFn loose_command(Result<Loose> (*reader)(const core::Args&), Command command) {
    return [reader, command](const core::Context& context, const core::Args& args) -> Result<core::Json> {
        QV_TRY(auto loose, reader(args));
        return as_json(command(context, loose));
    };
}

}  // namespace

void register_commands(core::CommandTable& table) {
    // Every command but the two disabled ones waits on the network or a file.
    table.add("upload_blob_rest", core::Pool::Blocking, run_upload_blob_rest, {{"data"}});
    // `data` is the fourth field of UploadBytesArgs.
    table.add("upload_bytes_to_azure", core::Pool::Blocking,
              record_command(take_upload_bytes_args, upload_bytes_to_azure), {{"args", "data", 3}});
    table.add("upload_screenshot_to_azure", core::Pool::Blocking,
              record_command(read_upload_screenshot_args, upload_screenshot_to_azure));
    table.add("list_blobs_detailed", core::Pool::Blocking,
              record_command(read_list_blobs_detailed_args, list_blobs_detailed));
    table.add("fetch_azure_container_files", core::Pool::Blocking,
              record_command(read_fetch_azure_container_files_args, fetch_azure_container_files));
    table.add("list_azure_containers", core::Pool::Blocking,
              record_command(read_list_azure_containers_args, list_azure_containers));
    table.add("fetch_azure_blob_bytes", core::Pool::Blocking,
              record_command(read_fetch_azure_blob_bytes_args, fetch_azure_blob_bytes));
    table.add("fetch_azure_blob_content", core::Pool::Blocking,
              record_command(read_fetch_azure_blob_content_args, fetch_azure_blob_content));
    table.add("download_blob_bytes", core::Pool::Blocking, loose_command(read_blob_args, download_blob_bytes));
    table.add("fetch_blob", core::Pool::Blocking,
              [](const core::Context& context, const core::Args& args) -> Result<core::Json> {
                  QV_TRY(auto url, args.text("url"));
                  return as_json(fetch_blob(context, url));
              });
    table.add("get_blob_metadata", core::Pool::Blocking, loose_command(read_blob_args, get_blob_metadata));
    table.add("get_container_properties", core::Pool::Blocking,
              loose_command(read_container_args, get_container_properties));
    table.add("create_container", core::Pool::Blocking, loose_command(read_container_args, create_container));
    table.add("delete_container", core::Pool::Blocking, loose_command(read_container_args, delete_container));
    table.add("delete_blob", core::Pool::Blocking, loose_command(read_blob_args, delete_blob));
    table.add("copy_blob", core::Pool::Blocking, run_copy_blob);
    table.add("upload_blob_sdk", core::Pool::Quick, run_upload_blob_sdk, {{"data"}});
    table.add("list_blobs_with_sdk", core::Pool::Quick, run_list_blobs_with_sdk);
}

}  // namespace qv::storage
