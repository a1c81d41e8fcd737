#include "storage/listings.h"

#include <set>

#include "platform/text_head.h"
#include "platform/url/url.h"
#include "storage/listing_parser.h"
#include "storage/storage_requests.h"
#include "storage/storage_urls.h"
#include "storage/url_guard.h"

namespace qv::storage {

namespace {

// How one listing command words its failures.
struct ListingTexts {
    std::string_view send_failure;  // "Network error: " or "HTTP request failed: "
    bool status_with_body;          // "HTTP {status}: {body}" or "HTTP {status}: Failed to list blobs"
};

// The most pages one listing reads: 5 million blobs at the service's 5,000
// a page. A service that hands out a fresh marker each time would otherwise
// keep the call going for ever.
constexpr int kMaxListingPages = 1000;

// Fetches every page starting at `first_url` and hands each body to `parse`,
// which appends its entries and answers the page's continuation marker.
template <typename Parse>
Status fetch_all_pages(const core::Context& context, const std::string& first_url, const ListingTexts& texts,
                       Parse&& parse) {
    std::string url = first_url;
    std::set<std::string> markers_seen;
    for (int page = 1;; ++page) {
        QV_TRY(Answer answer, send_request(context, {http::Method::Get, url, {}, {}}, texts.send_failure));
        if (!answer.success()) {
            if (texts.status_with_body)
                return make_error("HTTP " + answer.status_text() + ": " + answer.text_or_unknown());
            return make_error("HTTP " + answer.status_text() + ": Failed to list blobs");
        }
        QV_TRY_CONTEXT(const std::string body, std::move(answer).text(), "Failed to read response");
        QV_TRY(const std::string marker, parse(body));
        if (marker.empty())
            return Ok{};
        // A service that hands out the same marker twice would keep the
        // call going for ever.
        if (!markers_seen.insert(marker).second)
            return make_error("Failed to read response: the listing repeats the continuation marker " +
                              platform::short_head(marker));
        if (page == kMaxListingPages)
            return make_error("Failed to read response: the listing goes on past " +
                              std::to_string(kMaxListingPages) + " pages, the most one call reads");
        url = url_with_marker(first_url, marker);
    }
}

core::Json blob_entry(const core::Context& context, std::string_view account, std::string_view container,
                      std::string_view sas, BlobListingEntry entry, bool with_etag) {
    std::string url = blob_url(context.settings.blob_endpoint_domain, {account, container, entry.name}, sas);
    // Keys in sorted order, as for any generic map.
    core::Json out = core::Json::object();
    out["contentType"] = std::move(entry.content_type);
    if (with_etag)
        out["etag"] = std::move(entry.etag);
    out["lastModified"] = std::move(entry.last_modified);
    out["name"] = std::move(entry.name);
    out["size"] = entry.size;
    out["url"] = std::move(url);
    return out;
}

// Every page of a blob listing as BlobEntry objects; each entry's `url` is
// the blob URL of the record's account, container and SAS (never taken from
// a list URL).
Result<core::Json> blob_listing(const core::Context& context, const std::string& first_url, const ListingTexts& texts,
                                Result<ListingPage<BlobListingEntry>> (*parse_page)(std::string_view),
                                std::string_view account, std::string_view container, std::string_view sas,
                                bool with_etag) {
    core::Json entries = core::Json::array();
    QV_CHECK(fetch_all_pages(context, first_url, texts, [&](const std::string& body) -> Result<std::string> {
        QV_TRY(auto page, parse_page(body));
        for (auto& entry : page.entries)
            entries.push_back(
                blob_entry(context, account, container, sas, std::move(entry), with_etag));
        return std::move(page.next_marker);
    }));
    return entries;
}

}  // namespace

std::string url_with_marker(std::string_view url, std::string_view marker) {
    const std::size_t hash = url.find('#');
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : url.substr(hash);
    const std::string_view head = url.substr(0, hash);
    const std::size_t question = head.find('?');
    std::string out(head.substr(0, question));
    out += '?';
    if (question != std::string_view::npos) {
        std::string_view rest = head.substr(question + 1);
        for (;;) {
            const std::size_t amp = rest.find('&');
            const std::string_view pair = rest.substr(0, amp);
            if (!pair.empty() && pair != "marker" && !pair.starts_with("marker=")) {
                out.append(pair);
                out += '&';
            }
            if (amp == std::string_view::npos)
                break;
            rest.remove_prefix(amp + 1);
        }
    }
    out += "marker=" + platform::url::percent_encode_alnum(marker);
    out.append(fragment);
    return out;
}

Result<core::Json> list_blobs_detailed(const core::Context& context, const ListBlobsDetailedArgs& args) {
    std::string first_url;
    if (args.list_url) {
        QV_CHECK(validate_azure_url(context.settings, *args.list_url));
        first_url = *args.list_url;
    } else {
        first_url = container_listing_url(context.settings.blob_endpoint_domain, args.storage_account,
                                          args.container_name, args.sas_token);
    }
    return blob_listing(context, first_url, {"Network error: ", false}, parse_detailed_blob_listing,
                        args.storage_account, args.container_name, args.sas_token, true);
}

Result<core::Json> fetch_azure_container_files(const core::Context& context, const FetchAzureContainerFilesArgs& args) {
    const std::string first_url = container_listing_url(context.settings.blob_endpoint_domain, args.storage_account,
                                                        args.container_name, args.sas_token);
    return blob_listing(context, first_url, {"HTTP request failed: ", true}, parse_plain_blob_listing,
                        args.storage_account, args.container_name, args.sas_token, false);
}

Result<core::Json> list_azure_containers(const core::Context& context, const ListAzureContainersArgs& args) {
    const std::string first_url =
        account_listing_url(context.settings.blob_endpoint_domain, args.storage_account, args.sas_token);
    core::Json entries = core::Json::array();
    QV_CHECK(fetch_all_pages(context, first_url, {"HTTP request failed: ", true},
                             [&](const std::string& body) -> Result<std::string> {
                                 QV_TRY(auto page, parse_container_listing(body));
                                 for (auto& entry : page.entries) {
                                     core::Json out = core::Json::object();
                                     out["lastModified"] = std::move(entry.last_modified);
                                     out["name"] = std::move(entry.name);
                                     entries.push_back(std::move(out));
                                 }
                                 return std::move(page.next_marker);
                             }));
    return entries;
}

}  // namespace qv::storage
