/*
 * Uploads a whole blob in one Put Blob request, from the caller's bytes or from a screenshot file
 * read under the install's screenshots folder. Each public entry point checks its names and URL,
 * builds the signed URL with one leading "?" stripped from the SAS, and hands off to
 * put_block_blob. put_block_blob sends through send_request and turns a non-2xx answer into an
 * error carrying the status and the body.
 */
#include "storage/uploads.h"

#include "core/install_layout.h"
#include "core/path_guards.h"
#include "storage/sas_rules.h"
#include "storage/screenshot_file.h"
#include "storage/storage_requests.h"
#include "storage/storage_urls.h"
#include "storage/url_guard.h"

namespace qv::storage {

namespace {

// Put Blob with exactly "Content-Type", "x-ms-blob-type", "x-ms-version", in
// that order; the SAS in the URL is the only credential.
Result<std::string> put_block_blob(const core::Context& context, std::string_view url, std::string content_type,
                                   OutgoingBody body, std::string_view what, std::string success) {
    // send_request runs the URL guard again on the signed URL and checks every header, so a header
    // value that validate_header rejects fails here with the "Network error: " prefix.
    QV_TRY(const Answer answer,
           send_request(context,
                        {http::Method::Put,
                         url,
                         {{"Content-Type", std::move(content_type)},
                          {"x-ms-blob-type", std::string(kBlockBlobType)},
                          {"x-ms-version", std::string(STORAGE_API_VERSION)}},
                         std::move(body)},
                        "Network error: "));
    if (answer.success())
        return success;
    return make_error("HTTP " + answer.status_text() + ": Failed to upload " + std::string(what) + " - " +
                      answer.text_or_unknown());
}

}  // namespace

Result<std::string> upload_blob_rest(const core::Context& context, UploadBlobRestArgs args) {
    QV_CHECK(core::validate_safe_path(args.blob_name));
    const BlobAddress address{args.storage_account, args.container_name, args.blob_name};
    // The unsigned form has the same authority as the signed one, so this
    // check covers the account and the container of the request sent.
    QV_CHECK(validate_azure_url(context.settings, unsigned_blob_url(context.settings.blob_endpoint_domain, address)));
    const std::string url =
        blob_url(context.settings.blob_endpoint_domain, address, strip_one_question_mark(args.sas_token));
    // Without a content type the upload goes as application/octet-stream; the data is moved into
    // the body.
    return put_block_blob(context, url, args.content_type.value_or(std::string(DEFAULT_BLOB_CONTENT_TYPE)),
                          std::move(args.data), "blob", "Successfully uploaded blob: " + args.blob_name);
}

Result<std::string> upload_bytes_to_azure(const core::Context& context, UploadBytesArgs args) {
    // folder_url is joined as given, so it is guarded before anything is built from it.
    QV_CHECK(validate_azure_url(context.settings, args.folder_url));
    QV_CHECK(core::validate_filename(args.filename));
    const std::string url = folder_blob_url(args.folder_url, args.filename, strip_one_question_mark(args.sas_token));
    return put_block_blob(context, url, args.content_type.value_or(std::string(DEFAULT_BLOB_CONTENT_TYPE)),
                          std::move(args.data), "bytes",
                          "Successfully uploaded to: " + args.folder_url + "/" + args.filename);
}

Result<std::string> upload_screenshot_to_azure(const core::Context& context, const UploadScreenshotArgs& args) {
    QV_CHECK(validate_azure_url(context.settings, args.folder_url));
    QV_CHECK(core::validate_safe_path(args.screenshot_path));
    // Every failure up to and including reading the file gets the same "Failed to read screenshot
    // file" context.
    QV_TRY_CONTEXT(const core::InstallLayout paths, core::install_layout(context.environment),
                   "Failed to read screenshot file");
    QV_TRY_CONTEXT(std::string content, read_screenshot_file(paths.screenshots, args.screenshot_path),
                   "Failed to read screenshot file");
    // The uploaded name is the path's last component: "shots/run1/page.png" gives "page.png",
    // while a path ending in ".." or consisting only of "/" has none.
    const auto filename = screenshot_file_name(args.screenshot_path);
    if (!filename)
        return make_error("Failed to extract filename from path");
    // The extracted name must also pass validate_filename before it goes into the URL.
    QV_CHECK(core::validate_filename(*filename));
    const std::string url = folder_blob_url(args.folder_url, *filename, strip_one_question_mark(args.sas_token));
    return put_block_blob(context, url, std::string(kScreenshotContentType), std::move(content),
                          "screenshot", "Successfully uploaded screenshot to: " + args.folder_url + "/" + *filename);
}

}  // namespace qv::storage
