/*
 * Reads a whole blob in one GET, as text or as bytes. The two record reads go through
 * get_versioned_blob, which checks the blob name, strips one "?" from the SAS and sends
 * "x-ms-version"; download_blob_bytes and fetch_blob send no extra header. Every request goes
 * through send_request, whose URL guard runs before anything is sent.
 */
#include "storage/reads.h"

#include "core/path_guards.h"
#include "storage/sas_rules.h"
#include "storage/storage_requests.h"
#include "storage/storage_urls.h"
#include "storage/url_guard.h"

namespace qv::storage {

namespace {

// Get Blob with "x-ms-version" and the SAS rule, as the two record reads do;
// `as_bytes` keeps a successful body as bytes.
Result<Answer> get_versioned_blob(const core::Context& context, const BlobAddress& address, std::string_view sas,
                                  bool as_bytes) {
    QV_CHECK(core::validate_safe_path(address.blob));
    const std::string url = blob_url(context.settings.blob_endpoint_domain, address, strip_one_question_mark(sas));
    QV_TRY(Answer answer,
           send_request(context,
                        {http::Method::Get, url, {{"x-ms-version", std::string(STORAGE_API_VERSION)}}, {}, as_bytes},
                        "HTTP request failed: "));
    // A status outside 2xx fails with the status and the body text, instead of returning an error
    // page as the blob.
    if (!answer.success())
        return make_error("HTTP " + answer.status_text() + ": " + answer.text_or_unknown());
    return answer;
}

}  // namespace

Result<std::string> fetch_azure_blob_content(const core::Context& context, const FetchAzureBlobContentArgs& args) {
    QV_TRY(const Answer answer,
           get_versioned_blob(context, {args.storage_account, args.container_name, args.blob_name}, args.sas_token,
                              false));
    // as_bytes is false here, so the body is read through text(); a failed read gets the "Failed
    // to read blob content" context.
    QV_TRY_CONTEXT(std::string text, answer.text(), "Failed to read blob content");
    return text;
}

Result<Bytes> fetch_azure_blob_bytes(const core::Context& context, const FetchAzureBlobBytesArgs& args) {
    QV_TRY(Answer answer,
           get_versioned_blob(context, {args.storage_account, args.container_name, args.blob_name}, args.sas_token,
                              true));
    QV_TRY_CONTEXT(Bytes bytes, std::move(answer).byte_vector(), "Failed to read blob bytes");
    return bytes;
}

Result<Bytes> download_blob_bytes(const core::Context& context, const BlobArgs& args) {
    const std::string url = blob_url(context.settings.blob_endpoint_domain,
                                     {args.storage_account, args.container_name, args.blob_name}, args.sas_token);
    QV_TRY(Answer answer, send_request(context, {http::Method::Get, url, {}, {}, true}, "Network error: "));
    // The error names only the status; the body is dropped.
    if (!answer.success())
        return make_error("HTTP " + answer.status_text() + ": Failed to download blob");
    QV_TRY_CONTEXT(Bytes bytes, std::move(answer).byte_vector(), "Failed to read blob data");
    return bytes;
}

Result<std::string> fetch_blob(const core::Context& context, const std::string& url) {
    QV_CHECK(validate_azure_url(context.settings, url));
    QV_TRY(const Answer answer, send_request(context, {http::Method::Get, url, {}, {}}, "Network error: "));
    if (!answer.success())
        return make_error("HTTP " + answer.status_text() + ": " + answer.text_or_unknown());
    QV_TRY_CONTEXT(std::string text, answer.text(), "Read error");
    return text;
}

}  // namespace qv::storage
