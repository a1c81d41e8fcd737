/*
 * Runs single-request blob and container operations: HEAD reads of blob metadata and container
 * properties, and PUT or DELETE changes that create or delete a container, delete a blob or copy
 * one. Each builds its URL from the endpoint domain, account, container, blob name and SAS, then
 * sends it through send_request with the failure prefix "Network error: ". The change helper
 * answers a success text fixed by the caller, or an error carrying the response body. The head
 * helper answers the response, whose headers the two header readers turn into JSON objects of
 * printable values.
 */
#include "storage/management.h"

#include <algorithm>

#include "storage/listing_parser.h"
#include "storage/sas_rules.h"
#include "storage/storage_urls.h"
#include "storage/url_guard.h"

namespace qv::storage {

namespace {

// Keeps a header only when every byte is a tab or printable ASCII (0x20 to 0x7E). A missing
// header, or one such as "abc\x01" or holding any UTF-8 byte, reads as "", so no control or
// non-ASCII text reaches the JSON.
std::string printable_header(const http::Response& response, std::string_view name) {
    const auto value = response.header(name);
    if (!value)
        return "";
    const bool printable = std::all_of(value->begin(), value->end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
    });
    return printable ? *value : "";
}

std::string container_address(const core::Context& context, const ContainerArgs& args) {
    return container_url(context.settings.blob_endpoint_domain, args.storage_account, args.container_name,
                         args.sas_token);
}

// A request without a body whose failure text carries the answer's body.
Result<std::string> change(const core::Context& context, Outgoing outgoing, std::string_view what,
                           std::string success) {
    // The success text is built before sending and is returned unchanged on success. A failure
    // reads "HTTP <status>: Failed to create container - <body>", taking the action name from
    // `what`.
    QV_TRY(const Answer answer, send_request(context, std::move(outgoing), "Network error: "));
    if (answer.success())
        return success;
    return make_error("HTTP " + answer.status_text() + ": Failed to " + std::string(what) + " - " +
                      answer.text_or_unknown());
}

// A HEAD whose headers make the answer; a failure text without a body.
Result<http::Response> head(const core::Context& context, const std::string& url, std::string_view what) {
    QV_TRY(const Answer answer, send_request(context, {http::Method::Head, url, {}, {}}, "Network error: "));
    if (!answer.success())
        return make_error("HTTP " + answer.status_text() + ": Failed to " + std::string(what));
    // A HEAD answer has no body to lose; should the client still report one
    // lost, the status line stands and the headers are simply absent.
    return answer.response.value_or(http::Response{answer.status, {}, {}});
}

}  // namespace

// Keys are set in alphabetical order, as in the listing objects. Every key is always present, with
// "" or 0 standing for a header that is missing or not printable.
core::Json blob_metadata_from_headers(const http::Response& response) {
    core::Json out = core::Json::object();
    out["blobType"] = printable_header(response, "x-ms-blob-type");
    // An absent, non-numeric or overflowing length gives 0, not an error.
    out["contentLength"] = parse_unsigned_decimal(printable_header(response, "content-length"));
    out["contentType"] = printable_header(response, "content-type");
    out["etag"] = printable_header(response, "etag");
    out["lastModified"] = printable_header(response, "last-modified");
    return out;
}

core::Json container_properties_from_headers(const http::Response& response) {
    core::Json out = core::Json::object();
    out["etag"] = printable_header(response, "etag");
    out["lastModified"] = printable_header(response, "last-modified");
    out["leaseState"] = printable_header(response, "x-ms-lease-state");
    out["leaseStatus"] = printable_header(response, "x-ms-lease-status");
    return out;
}

Result<core::Json> get_blob_metadata(const core::Context& context, const BlobArgs& args) {
    const std::string url = blob_url(context.settings.blob_endpoint_domain,
                                     {args.storage_account, args.container_name, args.blob_name}, args.sas_token);
    // A failed HEAD ends here with "HTTP <status>: Failed to get blob metadata", before any header
    // is read.
    QV_TRY(const http::Response response, head(context, url, "get blob metadata"));
    return blob_metadata_from_headers(response);
}

Result<core::Json> get_container_properties(const core::Context& context, const ContainerArgs& args) {
    QV_TRY(const http::Response response, head(context, container_address(context, args), "get container properties"));
    return container_properties_from_headers(response);
}

Result<std::string> create_container(const core::Context& context, const ContainerArgs& args) {
    const std::string url = container_address(context, args);
    return change(context, {http::Method::Put, url, {}, {}}, "create container",
                  "Successfully created container: " + args.container_name);
}

Result<std::string> delete_container(const core::Context& context, const ContainerArgs& args) {
    const std::string url = container_address(context, args);
    return change(context, {http::Method::Delete, url, {}, {}}, "delete container",
                  "Successfully deleted container: " + args.container_name);
}

Result<std::string> delete_blob(const core::Context& context, const BlobArgs& args) {
    // Only this request passes the SAS through strip_one_question_mark and sends x-ms-version. The
    // other requests here send the SAS as given, and none sends a header but copy_blob's
    // x-ms-copy-source.
    const std::string url =
        blob_url(context.settings.blob_endpoint_domain, {args.storage_account, args.container_name, args.blob_name},
                 strip_one_question_mark(args.sas_token));
    return change(context, {http::Method::Delete, url, {{"x-ms-version", std::string(STORAGE_API_VERSION)}}, {}},
                  "delete blob", "Successfully deleted blob: " + args.blob_name);
}

Result<std::string> copy_blob(const core::Context& context, const CopyBlobArgs& args) {
    const auto& domain = context.settings.blob_endpoint_domain;
    // Both URLs use the same account and SAS; only the containers and blob names differ.
    const std::string source = blob_url(domain, {args.storage_account, args.source_container, args.source_blob},
                                        args.sas_token);
    const std::string destination =
        blob_url(domain, {args.storage_account, args.dest_container, args.dest_blob}, args.sas_token);
    // The service fetches the source itself, SAS included: it must not be
    // pointed at a host outside the allowed domains either.
    QV_CHECK(validate_azure_url(context.settings, source));
    // The source URL travels in x-ms-copy-source while the PUT goes to the destination. A source
    // rejected by validate_azure_url returns before any request is sent.
    return change(context, {http::Method::Put, destination, {{"x-ms-copy-source", source}}, {}}, "copy blob",
                  "Successfully copied blob from " + args.source_container + "/" + args.source_blob + " to " +
                      args.dest_container + "/" + args.dest_blob);
}

}  // namespace qv::storage
