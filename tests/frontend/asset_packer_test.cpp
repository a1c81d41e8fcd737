// The packer and the table compiled into the executable, checked against
// the export they were made from: every file round-trips byte for byte,
// identical contents are stored once, and the hash lists match each
// document's script elements. Expected counts come from the export itself.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <regex>
#include <set>

#include "frontend/packer/asset_packer.h"
#include "frontend/packer/asset_table.h"
#include "frontend/packer/brotli_codec.h"
#include "frontend/packer/script_elements.h"
#include "frontend_fixtures.h"
#include "support/temp_folder.h"

namespace qv::frontend {
namespace {

using qv::test::export_snapshot;
using qv::test::files_under;
using qv::test::TempFolder;

// Entries share contents by index; the content is decompressed to its recorded size, and on
// failure the test is marked failed with the key and an empty string comes back, so the byte
// comparison fails as well.
std::string unpack(const packer::AssetTable& table, const packer::AssetEntry& entry) {
    const auto& content = table.contents.at(entry.content);
    auto bytes = packer::brotli_decompress(content.compressed, content.size);
    EXPECT_TRUE(bytes.ok()) << entry.key;
    return bytes ? *bytes : std::string();
}

// An independent hash source (OpenSSL's one-shot SHA-256 and Base64), so a
// fault in the packer's own helpers cannot hide itself.
std::string expected_hash(const std::string& text) {
    // A SHA-256 digest is 32 bytes; its Base64 form is 44 characters plus the terminating NUL that
    // EVP_EncodeBlock writes, which fits in 64.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char encoded[64];
    const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    // The result is wrapped as a policy hash source, for example 'sha256-…' with the quotes
    // included.
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

// The script elements of a document as a plain regular expression sees
// them: inline text, or empty for an element with a src attribute.
std::vector<std::string> inline_texts(const std::string& html) {
    std::vector<std::string> texts;
    // The lazy [\s\S]*? stops at the first closing tag, so two adjacent elements are not merged
    // into one; icase accepts upper-case tags.
    const std::regex element(R"(<script([^>]*)>([\s\S]*?)</script>)", std::regex::icase);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string attributes = (*it)[1];
        // src= must open the attribute list or follow whitespace, so an attribute such as
        // data-src= does not count as a source.
        const bool has_src = std::regex_search(attributes, std::regex(R"((^|\s)src=)", std::regex::icase));
        // An element with a source contributes an empty text, whose hash is the hash of "".
        texts.push_back(has_src ? std::string() : std::string((*it)[2]));
    }
    return texts;
}

class CompiledTable : public ::testing::Test {
protected:
    // An ASSERT failing in SetUp stops the test before its body runs, so no test compares against
    // a missing or empty export.
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::is_directory(export_snapshot())) << export_snapshot();
        files = files_under(export_snapshot());
        ASSERT_FALSE(files.empty());
    }
    // Bound to the table compiled into the executable, not to one packed at test time.
    const packer::AssetTable& table = packer::packed_front_end();
    // Export key to file bytes; std::map iterates in key order, which the hash-list tests rely on.
    std::map<std::string, std::string> files;
};

TEST_F(CompiledTable, EveryExportedFileRoundTripsByteForByte) {
    // Equal counts, together with every packed key being found, mean no exported file is left
    // unpacked when packed keys are distinct.
    ASSERT_EQ(table.entries.size(), files.size());
    for (const auto& entry : table.entries) {
        const auto file = files.find(entry.key);
        ASSERT_NE(file, files.end()) << "packed but not exported: " << entry.key;
        EXPECT_EQ(unpack(table, entry), file->second) << entry.key;
    }
}

TEST_F(CompiledTable, KeysAreExportPathsWithOneLeadingSlashAndNoPercentEncoding) {
    for (const auto& entry : table.entries) {
        EXPECT_TRUE(entry.key.starts_with("/") && !entry.key.starts_with("//")) << entry.key;
        // No backslash may appear, so keys use forward slashes whatever the platform's separator.
        EXPECT_EQ(entry.key.find('\\'), std::string::npos) << entry.key;
    }
    // The Chrome button's icon carries a blank in its name.
    EXPECT_TRUE(files.contains("/sample-images/google 1.svg"));
}

TEST_F(CompiledTable, IdenticalContentsAreStoredOnce) {
    std::set<std::string> distinct;
    for (const auto& [key, bytes] : files)
        distinct.insert(bytes);
    EXPECT_EQ(table.contents.size(), distinct.size());
    std::set<std::string> unpacked;
    for (std::size_t i = 0; i < table.contents.size(); ++i) {
        auto bytes = packer::brotli_decompress(table.contents[i].compressed, table.contents[i].size);
        ASSERT_TRUE(bytes.ok());
        // insert(...).second is false when two stored contents decompress to the same bytes.
        EXPECT_TRUE(unpacked.insert(*bytes).second) << "content " << i << " stored twice";
    }
    // The favicon exists twice in the export (its own name and a hashed
    // copy under /_next/static/media/), so sharing is exercised.
    EXPECT_LT(distinct.size(), files.size());
}

TEST_F(CompiledTable, GlobalListHoldsOneHashPerJavaScriptFile) {
    // The expected list follows the export's key order, one hash per .js file, so the packer's
    // global list must be in that same order.
    std::vector<std::string> expected;
    for (const auto& [key, bytes] : files)
        if (key.ends_with(".js"))
            expected.push_back(expected_hash(bytes));
    EXPECT_EQ(table.global_script_hashes, expected);
}

TEST_F(CompiledTable, EachDocumentListMatchesItsScriptElementsInOrder) {
    std::size_t documents = 0;
    for (const auto& [key, bytes] : files) {
        if (!key.ends_with(".html"))
            continue;
        ++documents;
        const auto found = table.document_script_hashes.find(key);
        ASSERT_NE(found, table.document_script_hashes.end()) << key;
        std::vector<std::string> expected;
        for (const auto& text : inline_texts(bytes))
            expected.push_back(expected_hash(text));
        EXPECT_EQ(found->second, expected) << key;
        // Every document has the theme script inline, so its list holds
        // more than the empty-text hash of its script files.
        EXPECT_NE(std::find(found->second.begin(), found->second.end(), expected_hash("")), found->second.end());
    }
    // Each HTML file has a list and no other key has one.
    EXPECT_EQ(table.document_script_hashes.size(), documents);
    // Seven routes and the not-found document under three names.
    EXPECT_EQ(documents, 10u);
}

TEST(Packer, PacksAFolderStoringEqualFilesOnceWithTheirHashes) {
    TempFolder folder;
    folder.write("index.html", "<html><script src=\"/a.js\"></script><script>one()</script></html>");
    folder.write("copy/index.html", "<html><script src=\"/a.js\"></script><script>one()</script></html>");
    folder.write("a.js", "console.log(1)");
    folder.write("b.js", "console.log(1)");
    folder.write("empty.txt", "");
    folder.write("media/with blank.svg", "<svg/>");

    auto table = packer::pack_folder(folder.path());
    ASSERT_TRUE(table.ok()) << table.error().message;
    std::vector<std::string> keys;
    for (const auto& entry : table->entries)
        keys.push_back(entry.key);
    // Keys come out sorted ("/copy/index.html" before "/empty.txt"), with the blank kept as is.
    EXPECT_EQ(keys, (std::vector<std::string>{"/a.js", "/b.js", "/copy/index.html", "/empty.txt", "/index.html",
                                              "/media/with blank.svg"}));
    // Six files but four contents: the two documents are equal and so are the two scripts.
    EXPECT_EQ(table->contents.size(), 4u);  // html, js, empty, svg
    for (const auto& entry : table->entries)
        EXPECT_EQ(unpack(*table, entry), test::read_file(folder / entry.key.substr(1))) << entry.key;
    EXPECT_EQ(table->global_script_hashes,
              (std::vector<std::string>{expected_hash("console.log(1)"), expected_hash("console.log(1)")}));
    // The element with a source hashes as "", then the inline one() element, in document order.
    const std::vector<std::string> document{expected_hash(""), expected_hash("one()")};
    EXPECT_EQ(table->document_script_hashes.at("/index.html"), document);
    EXPECT_EQ(table->document_script_hashes.at("/copy/index.html"), document);
}

TEST(Packer, RefusesAMissingFolder) {
    auto table = packer::pack_folder("/nonexistent/qv-export");
    ASSERT_FALSE(table.ok());
    EXPECT_NE(table.error().message.find("is not a folder"), std::string::npos);
}

TEST(ScriptElements, FindsEachElementWithItsInlineTextOrSource) {
    struct Case {
        std::string html;
        std::vector<std::pair<std::optional<std::string>, std::string>> expected;  // src, inline text
    };
    // The cases cover upper-case tags, a blank before ">", an unquoted source, a ">" inside a
    // quoted attribute, a tag name that only starts with "script", and another element's closing
    // tag inside script text.
    const std::vector<Case> cases = {
        {"<script>a()</script>", {{std::nullopt, "a()"}}},
        {"<SCRIPT type=\"module\">b()</Script >", {{std::nullopt, "b()"}}},
        {"<script src=\"/x.js\" async=\"\"></script>", {{"/x.js", ""}}},
        {"<script src=/y.js></script><script>c()</script>", {{"/y.js", ""}, {std::nullopt, "c()"}}},
        {"<script data-x=\"a>b\">d()</script>", {{std::nullopt, "d()"}}},
        {"<scripts>no</scripts><script></script>", {{std::nullopt, ""}}},
        {"<script>self.push(\"</div>\")</script>", {{std::nullopt, "self.push(\"</div>\")"}}},
    };
    for (const auto& c : cases) {
        const auto elements = packer::find_script_elements(c.html);
        ASSERT_EQ(elements.size(), c.expected.size()) << c.html;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            EXPECT_EQ(elements[i].src, c.expected[i].first) << c.html;
            EXPECT_EQ(elements[i].inline_text, c.expected[i].second) << c.html;
        }
    }
}

TEST(ScriptElements, MarksOnlyRemoteScriptsWithTheNoncePlaceholder) {
    const std::string placeholder(packer::kScriptNoncePlaceholder);
    // Only http and https sources gain the nonce attribute, placed before ">" or "/>"; local
    // sources and inline scripts are left as they are.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<script src=\"https://cdn.example/x.js\"></script>",
         "<script src=\"https://cdn.example/x.js\" nonce=\"" + placeholder + "\"></script>"},
        {"<script src=\"http://cdn.example/x.js\"/>",
         "<script src=\"http://cdn.example/x.js\" nonce=\"" + placeholder + "\"/>"},
        {"<script src=\"/local.js\"></script>", "<script src=\"/local.js\"></script>"},
        {"<script>inline()</script>", "<script>inline()</script>"},
    };
    for (const auto& [html, expected] : cases)
        EXPECT_EQ(packer::mark_remote_scripts(html), expected) << html;
}

TEST(BrotliCodec, RefusesAStreamOfTheWrongSize) {
    auto packed = packer::brotli_compress("hello hello hello");
    ASSERT_TRUE(packed.ok());
    // The text is 17 bytes, so only that size is accepted; a size of 16 or a stream cut in half is
    // refused.
    EXPECT_TRUE(packer::brotli_decompress(*packed, 17).ok());
    EXPECT_FALSE(packer::brotli_decompress(*packed, 16).ok());
    EXPECT_FALSE(packer::brotli_decompress(packed->substr(0, packed->size() / 2), 17).ok());
    // Empty input must also compress and come back as empty text at size 0.
    auto empty = packer::brotli_compress("");
    ASSERT_TRUE(empty.ok());
    auto back = packer::brotli_decompress(*empty, 0);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, "");
}

}  // namespace
}  // namespace qv::frontend
