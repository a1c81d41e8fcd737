#pragma once

// Where a request of the asset scheme is looked up in the packed table.
#include <string>
#include <string_view>
#include <vector>

namespace qv::frontend {

// The request's path without query and fragment, one trailing "/" removed,
// percent-decoded (invalid UTF-8 becomes U+FFFD); empty becomes "index.html".
std::string request_path(std::string_view url_path);

// The keys tried, in order: the path itself, path + ".html",
// path + "/index.html", "/index.html" (each with one leading "/").
std::vector<std::string> lookup_keys(std::string_view url_path);

// The response's content type, from the served key's file name.
std::string content_type_for(std::string_view key);

}  // namespace qv::frontend
