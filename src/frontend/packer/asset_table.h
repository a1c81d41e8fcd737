#pragma once

// The packed front-end: every file of the static export under its absolute
// path ("/index.html", "/sample-images/google 1.svg"), identical contents
// stored once, Brotli-compressed, plus the script hashes the served
// content-security policy admits.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::frontend::packer {

struct PackedContent {
    std::string_view compressed;
    std::size_t size = 0;  // uncompressed
};

struct AssetEntry {
    std::string key;
    std::size_t content = 0;  // index into AssetTable::contents
};

struct AssetTable {
    std::vector<AssetEntry> entries;  // sorted by key
    std::vector<PackedContent> contents;
    // One "'sha256-…'" source per JavaScript file of the table.
    std::vector<std::string> global_script_hashes;
    // Per HTML document: one source per script element, in document order
    // (the hash of the empty text for an element with a src attribute).
    std::map<std::string, std::vector<std::string>, std::less<>> document_script_hashes;
    // Owns the compressed bytes when the table was packed at run time (tests);
    // the compiled-in table points into static storage and leaves it empty.
    std::shared_ptr<const void> storage;
};

// The table compiled into the executable by the build.
const AssetTable& packed_front_end();

// The manifest's configuration files and the default window icon, compiled
// in beside the table.
struct CompiledManifest {
    std::string_view app_config;    // manifest/app.json
    std::string_view capabilities;  // manifest/capabilities/main.json
    std::string_view icon_rgba;     // manifest/icons/32x32.png as RGBA pixels
    unsigned icon_width = 0;
    unsigned icon_height = 0;
};
const CompiledManifest& compiled_manifest();

}  // namespace qv::frontend::packer
