#pragma once

// The script elements of an exported HTML document, as the content-security
// policy sees them: in document order, each with its inline text (empty for
// an element with a src attribute) and its source address.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::frontend::packer {

struct ScriptElement {
    std::size_t start = 0;      // offset of "<script"
    std::size_t tag_end = 0;    // offset just past the start tag's ">"
    std::optional<std::string> src;
    std::string inline_text;
};

std::vector<ScriptElement> find_script_elements(std::string_view html);

// The placeholder the packer writes into the nonce attribute of every script
// element loaded from a remote http(s) address; the asset server replaces
// each occurrence with a fresh number when it serves the document.
inline constexpr std::string_view kScriptNoncePlaceholder = "__QUORVEND_SCRIPT_NONCE__";

// The document with a nonce="<placeholder>" attribute added to every script
// element whose src is a remote http(s) address (unchanged when it has none).
std::string mark_remote_scripts(std::string_view html);

// "'sha256-<Base64 of the SHA-256 digest>'", the form of a CSP hash source.
std::string csp_sha256_source(std::string_view text);

}  // namespace qv::frontend::packer
