// The storage commands through build/quorvend-invoke: the dispatcher's
// argument reading (loose keys, records, bytes) and a real round trip to
// azurite with the settings taken from the environment.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/dispatcher.h"
#include "core/json_reader.h"
#include "storage/commands.h"
#include "storage_fixture.h"
#include "support/invoke_client.h"
#include "support/stub_server.h"

namespace qv::storage {
namespace {

using test::invoke_one;

// One case for the argument table: the command name, the raw JSON text of its whole argument
// object, and the exact error text the driver must answer with.
struct ArgumentCase {
    const char* command;
    const char* args;
    const char* error;
};

// Each case goes through the driver as one request and must fail with exactly its text. The cases
// cover several kinds of failure. Inside an `args` record, camelCase and snake_case name the same
// field: `folderUrl` plus `folder_url` is a duplicate, and a missing field is named in snake_case.
// Tuple arrays that are too short or too long fail, as do byte values outside 0-255. The last
// cases are refusals that come only after the arguments have been read.
TEST(StorageThroughDriver, ArgumentReadingErrors) {
    // Top-level commands name the failing key itself, as in `data` or `contentType`. Commands that
    // take one `args` value name `args` whatever field inside it failed.
    const ArgumentCase cases[] = {
        {"upload_bytes_to_azure", R"({"args":{"filename":"a.png","sasToken":"s","data":[]}})",
         "invalid args `args` for command `upload_bytes_to_azure`: missing field `folder_url`"},
        {"upload_bytes_to_azure", R"({"args":{"folderUrl":"a","folder_url":"b","filename":"f","sas_token":"s","data":[]}})",
         "invalid args `args` for command `upload_bytes_to_azure`: duplicate field `folder_url`"},
        {"upload_bytes_to_azure", R"({"args":{"folderUrl":1}})",
         "invalid args `args` for command `upload_bytes_to_azure`: invalid type: integer `1`, expected a string"},
        {"list_blobs_detailed", R"({"args":["a","c","s"]})",
         "invalid args `args` for command `list_blobs_detailed`: invalid length 3, expected struct "
         "ListBlobsDetailedArgs with 4 elements"},
        {"list_blobs_detailed", R"({"args":["a","c","s",null,"x"]})",
         "invalid args `args` for command `list_blobs_detailed`: invalid length 5, expected fewer elements in array"},
        {"fetch_azure_blob_content", R"({"args":"abc"})",
         "invalid args `args` for command `fetch_azure_blob_content`: invalid type: string \"abc\", expected struct "
         "FetchAzureBlobContentArgs"},
        {"upload_blob_rest", R"({"storageAccount":"a","containerName":"c","blobName":"b","data":[1,256],"sasToken":"s"})",
         "invalid args `data` for command `upload_blob_rest`: invalid value: integer `256`, expected u8"},
        {"upload_blob_rest", R"({"storageAccount":"a","containerName":"c","blobName":"b","data":"x","sasToken":"s"})",
         "invalid args `data` for command `upload_blob_rest`: invalid type: string \"x\", expected a sequence"},
        {"upload_blob_rest", R"({"storageAccount":"a","containerName":"c","blobName":"b","data":[],"sasToken":"s","contentType":5})",
         "invalid args `contentType` for command `upload_blob_rest`: invalid type: integer `5`, expected a string"},
        {"upload_blob_sdk", R"({"account":"a","key":"k","container":"c","blobName":"b","data":[],"contentType":null})",
         "Azure SDK upload temporarily disabled. Use upload_blob_rest instead."},
        {"upload_blob_sdk", R"({"account":"a","key":"k","container":"c","blobName":"b","data":[]})",
         "Azure SDK upload temporarily disabled. Use upload_blob_rest instead."},
        {"list_blobs_with_sdk", R"({"account":"a","key":"k","container":"c"})",
         "Azure SDK integration temporarily disabled. Use list_blobs_detailed instead."},
        {"fetch_blob", R"({"url":"http://localhost/x"})", "URL domain not allowed: localhost"},
        {"upload_blob_rest", R"({"storageAccount":"a","containerName":"c","blobName":"x/../y","data":[],"sasToken":"s"})",
         "Path traversal not allowed"},
    };
    // Streaming the command and argument text into each expectation tells which table row failed,
    // since one test runs them all.
    for (const auto& c : cases) {
        // invoke_one runs the driver for a single request and hands back ok, error and value; no
        // environment is given here because every case fails before any network use.
        auto answer = invoke_one(c.command, core::Json::parse(c.args));
        EXPECT_FALSE(answer.ok) << c.command << " " << c.args;
        EXPECT_EQ(answer.error, c.error) << c.command << " " << c.args;
    }
}

// When several required keys are absent, only the first in the command's parameter order is named.
// For example, upload_blob_rest given storageAccount and blobName reports containerName, not data
// or sasToken. Keys are matched exactly, so "URL" does not stand for "url" and snake_case
// top-level keys count as unknown.
TEST(StorageThroughDriver, MissingKeysAreNamedInParameterOrder) {
    const struct {
        const char* command;
        const char* args;
        const char* key;
    } cases[] = {
        // snake_case at the top level is an unknown key: the camelCase one is missing.
        {"delete_blob", R"({"storage_account":"a","container_name":"c","blob_name":"b","sas_token":"s"})", "storageAccount"},
        {"upload_blob_rest", R"({"storageAccount":"a","blobName":"b"})", "containerName"},
        {"copy_blob", R"({"storageAccount":"a","sourceContainer":"c","sourceBlob":"b","destContainer":"d","sasToken":"s"})",
         "destBlob"},
        {"upload_blob_sdk", R"({"account":"a","container":"c","blobName":"b","data":[]})", "key"},
        {"list_blobs_detailed", R"({})", "args"},
        {"fetch_blob", R"({"URL":"https://a.blob.quorvend.test/"})", "url"},
    };
    // The error is checked by substring, so text the driver adds around the "command X missing
    // required key K" phrase does not break the match.
    for (const auto& c : cases) {
        auto answer = invoke_one(c.command, core::Json::parse(c.args));
        EXPECT_FALSE(answer.ok) << c.command;
        const std::string expected = std::string("command ") + c.command + " missing required key " + c.key;
        EXPECT_NE(answer.error.find(expected), std::string::npos) << c.command << ": " << answer.error;
    }
}

// Full round trip against the emulator, in order: create a container, upload two bytes, list them,
// read them back as bytes, then create the same container again. Each step depends on the previous
// one, so each is an ASSERT. The final step must answer 409.
TEST(StorageThroughDriver, RoundTripToTheEmulator) {
    // These three variables point the driver at the emulator: the blob domain its URLs use, where
    // to actually connect, and the CA file. The CA file comes from QV_TEST_CA_FILE, which the test
    // requires to be set.
    const test::EnvOverrides env{{"QUORVEND_BLOB_ENDPOINT_DOMAIN", test::kTestBlobDomain},
                                 {"QUORVEND_CONNECT_TO", test::azurite_connect_to()},
                                 {"QUORVEND_CA_FILE", test::required_env("QV_TEST_CA_FILE")}};
    const std::string sas = test::account_sas();
    // The listing below expects exactly one blob, so the container must start empty; its name
    // comes from unique_container with this test's label.
    const std::string container = test::unique_container("driver");
    const core::Json account = test::kAzuriteAccount;

    auto created = invoke_one("create_container", {{"storageAccount", account}, {"containerName", container}, {"sasToken", sas}}, env);
    ASSERT_TRUE(created.ok) << created.error;
    EXPECT_EQ(created.value, "Successfully created container: " + container);

    // The SAS goes in with a leading "?" to show one such mark is dropped before the URL is built.
    // The blob name contains '&', which must reach the emulator percent-encoded. A null
    // contentType is accepted as absent.
    auto uploaded = invoke_one("upload_blob_rest",
                               {{"storageAccount", account},
                                {"containerName", container},
                                {"blobName", "r&d/x.json"},
                                {"data", core::Json::array({123, 125})},
                                {"sasToken", "?" + sas},
                                {"contentType", nullptr}},
                               env);
    ASSERT_TRUE(uploaded.ok) << uploaded.error;
    EXPECT_EQ(uploaded.value, "Successfully uploaded blob: r&d/x.json");

    // Inside `args`, the snake_case container_name is read like containerName, and a null listUrl
    // is read as no value.
    auto listed = invoke_one("list_blobs_detailed",
                             {{"args", {{"storageAccount", account}, {"container_name", container}, {"sasToken", sas}, {"listUrl", nullptr}}}},
                             env);
    ASSERT_TRUE(listed.ok) << listed.error;
    ASSERT_EQ(listed.value.size(), 1u);
    EXPECT_EQ(listed.value[0]["name"], "r&d/x.json");
    // The size is 2 because the data array [123,125] is two bytes, not the length of its JSON
    // text.
    EXPECT_EQ(listed.value[0]["size"], 2);
    // With contentType null, the stored blob carries the generic binary type.
    EXPECT_EQ(listed.value[0]["contentType"], "application/octet-stream");

    // Tuple form: account, container, blob name, SAS, in that order; the bytes come back as a JSON
    // array of integers.
    auto bytes = invoke_one("fetch_azure_blob_bytes",
                            {{"args", core::Json::array({account, container, "r&d/x.json", sas})}}, env);
    ASSERT_TRUE(bytes.ok) << bytes.error;
    EXPECT_EQ(bytes.value, core::Json::array({123, 125}));

    auto conflict = invoke_one("create_container", {{"storageAccount", account}, {"containerName", container}, {"sasToken", sas}}, env);
    ASSERT_FALSE(conflict.ok);
    // rfind with position 0 is a starts-with test; only the prefix of the 409 text is fixed, and
    // whatever follows the dash may vary.
    EXPECT_EQ(conflict.error.rfind("HTTP 409 Conflict: Failed to create container - ", 0), 0u) << conflict.error;
}

// Names are percent-encoded in every URL the host builds: a blob named with
// "#", "?", "%", a blank or non-ASCII letters is that blob, in each command
// and in the URL a listing gives for it.
TEST(StorageThroughDriver, OddBlobNamesRoundTripThroughTheEmulator) {
    // Same emulator settings as the round-trip test; each test builds its own EnvOverrides.
    const test::EnvOverrides env{{"QUORVEND_BLOB_ENDPOINT_DOMAIN", test::kTestBlobDomain},
                                 {"QUORVEND_CONNECT_TO", test::azurite_connect_to()},
                                 {"QUORVEND_CA_FILE", test::required_env("QV_TEST_CA_FILE")}};
    const std::string sas = test::account_sas();
    const std::string container = test::unique_container("names");
    const core::Json account = test::kAzuriteAccount;
    // Every later upload needs this container, so its creation is asserted.
    ASSERT_TRUE(invoke_one("create_container",
                           {{"storageAccount", account}, {"containerName", container}, {"sasToken", sas}}, env)
                    .ok);

    // Each name contains a character that has a meaning inside a URL, or bytes outside ASCII.
    // "50%25 off%.png" holds a literal "%25", which must be stored as those three characters and
    // not read as an escape.
    const std::vector<std::string> names = {"a#b.png", "q?x=1&y.png", "50%25 off%.png", "a b.png",
                                            "dir/\xC3\xBC\xE2\x82\xAC.png"};
    // Blob i holds the single byte i, so a command that reached a differently encoded name would
    // read back a different byte, or nothing.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto uploaded = invoke_one("upload_blob_rest",
                                         {{"storageAccount", account},
                                          {"containerName", container},
                                          {"blobName", names[i]},
                                          {"data", core::Json::array({static_cast<int>(i)})},
                                          {"sasToken", sas},
                                          {"contentType", nullptr}},
                                         env);
        ASSERT_TRUE(uploaded.ok) << names[i] << ": " << uploaded.error;
    }
    // The folder form with a file name of letters and a blank.
    const std::string folder = "https://" + account.get<std::string>() + "." + test::kTestBlobDomain + "/" + container + "/up";
    const auto bytes_upload = invoke_one(
        "upload_bytes_to_azure",
        {{"args", {{"folderUrl", folder}, {"filename", "Gr\xC3\xBC\xC3\x9F" "e 1.png"}, {"sasToken", sas}, {"data", {9}}}}}, env);
    ASSERT_TRUE(bytes_upload.ok) << bytes_upload.error;
    // The success text shows the file name as given, unencoded, appended to the folder URL.
    EXPECT_EQ(bytes_upload.value, "Successfully uploaded to: " + folder + "/Gr\xC3\xBC\xC3\x9F" "e 1.png");

    const auto listed = invoke_one(
        "list_blobs_detailed", {{"args", {{"storageAccount", account}, {"containerName", container}, {"sasToken", sas}}}}, env);
    ASSERT_TRUE(listed.ok) << listed.error;
    // The map is keyed by blob name. Two listing entries with the same name would merge, and the
    // size check right after would catch it.
    std::map<std::string, core::Json> entries;
    for (const auto& entry : listed.value)
        entries[entry["name"].get<std::string>()] = entry;
    // 5 names plus the folder upload give 6 entries.
    ASSERT_EQ(entries.size(), names.size() + 1) << listed.value.dump();
    EXPECT_TRUE(entries.count("up/Gr\xC3\xBC\xC3\x9F" "e 1.png")) << listed.value.dump();

    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(entries.count(names[i])) << listed.value.dump();
        const core::Json expected = core::Json::array({static_cast<int>(i)});
        // The listing's URL names the blob.
        const auto by_url = invoke_one("fetch_blob", {{"url", entries[names[i]]["url"]}}, env);
        ASSERT_TRUE(by_url.ok) << by_url.error;
        // fetch_blob answers with text: one character whose code is i.
        EXPECT_EQ(by_url.value, std::string(1, static_cast<char>(i)));
        // The tuple-form and record-form byte commands both read the same blob; each must return
        // [i].
        const auto bytes = invoke_one("fetch_azure_blob_bytes",
                                      {{"args", core::Json::array({account, container, names[i], sas})}}, env);
        ASSERT_TRUE(bytes.ok) << bytes.error;
        EXPECT_EQ(bytes.value, expected);
        const auto downloaded = invoke_one(
            "download_blob_bytes",
            {{"storageAccount", account}, {"containerName", container}, {"blobName", names[i]}, {"sasToken", sas}}, env);
        ASSERT_TRUE(downloaded.ok) << downloaded.error;
        EXPECT_EQ(downloaded.value, expected);
        // Deleting inside the loop lets the final listing show that each delete removed exactly
        // its named blob.
        const auto removed = invoke_one(
            "delete_blob",
            {{"storageAccount", account}, {"containerName", container}, {"blobName", names[i]}, {"sasToken", sas}}, env);
        EXPECT_TRUE(removed.ok) << removed.error;
    }
    const auto after = invoke_one(
        "list_blobs_detailed", {{"args", {{"storageAccount", account}, {"containerName", container}, {"sasToken", sas}}}}, env);
    ASSERT_TRUE(after.ok) << after.error;
    // After five deletes, only the folder upload remains; any leftover or wrongly deleted entry
    // shows in the dump.
    ASSERT_EQ(after.value.size(), 1u) << after.value.dump();
    EXPECT_EQ(after.value[0]["name"], "up/Gr\xC3\xBC\xC3\x9F" "e 1.png");
}

// The driver reads a plain array of integers 0-255 straight into bytes and
// leaves anything else to the JSON reader: every case answers exactly what
// the command says for the same arguments read as a JSON tree (run here in
// the test, as every call was read before).
TEST(StorageThroughDriver, BytesReadStraightFromTheTextAnswerAsTheJsonTreeDoes) {
    // huge holds a million comma-terminated values i%256, so it is an open array waiting for a
    // last element. The cases below finish it: "7]" is valid, "256]" and "1.5]" fail only at the
    // very end, and a bare "]" leaves a trailing comma that is not JSON.
    std::string huge = "[";
    // A million elements makes the array long enough that a byte reader working directly on the
    // text has to handle it, not only short arrays.
    for (int i = 0; i < 1'000'000; ++i)
        huge += std::to_string(i % 256) + ",";
    // Each text goes into the line as written. A text that is no JSON fails as
    // the line's reading, with the plain reader's text and positions.
    const std::vector<std::string> data = {
        "[]", "[0,255]", "[256]", "[-1]", "[1.0]", "[1,\"2\"]", "[1,[2]]", "[[1,2]]", " [ 1 ,\t2\t,\r3 ] ",
        "[1e2]", "[1000]", "null", "\"[1,2]\"", "{\"0\":1}",
        huge + "7]", huge + "256]", huge + "\"x\"]", huge + "1.5]",
        "[0255]", "[1,,2]", "[1 2]", huge + "]",
    };
    // Each reading fails before anything is sent: a blob name the path
    // guard refuses, a folder address the storage rule refuses.
    std::vector<std::pair<std::string, std::string>> calls;
    // Each data text is tried in four argument shapes. The first is a top-level record whose blob
    // name the path guard refuses. The second and third are the `args` record and the five-element
    // tuple, both with a folder on a domain the storage rule refuses. The fourth is
    // upload_blob_sdk, which refuses in every case above.
    for (const auto& d : data) {
        calls.emplace_back("upload_blob_rest",
                           R"({"storageAccount":"a","containerName":"c","blobName":"x/../y","data":)" + d +
                               R"(,"sasToken":"s","contentType":null})");
        calls.emplace_back("upload_bytes_to_azure",
                           R"({"args":{"folderUrl":"https://a.example.test/c","filename":"f.png","sasToken":"s","data":)" + d + "}}");
        calls.emplace_back("upload_bytes_to_azure", R"({"args":["https://a.example.test/c","f.png","s",)" + d + ",null]}");
        calls.emplace_back("upload_blob_sdk", R"({"account":"a","key":"k","container":"c","blobName":"b","data":)" + d + "}");
    }
    // Each line's id is the index of its call, which lets run.answer(i) look up call i directly.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < calls.size(); ++i)
        lines.push_back(R"({"id":)" + std::to_string(i) + R"(,"cmd":")" + calls[i].first + R"(","args":)" + calls[i].second + "}");
    // All lines go to one driver run, so a bad line must not stop the lines after it.
    const auto run = test::invoke_lines(lines);
    // The process exits with 0 even though every request fails, because failures are answered per
    // line.
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    // Lines that are not requests answer with a null id, in input order.
    std::vector<const core::Json*> refused_lines;
    // Answers with a null id come from lines the driver could not read as requests. They are kept
    // in output order so they can be matched one by one against the calls whose arguments are not
    // JSON.
    for (const auto& line : run.lines)
        if (line.contains("id") && line.at("id").is_null())
            refused_lines.push_back(&line);

    // The dispatcher built here in the test is the reference: the same command table, run on a
    // JSON tree parsed in advance, shows what each command answers when it gets its arguments the
    // ordinary way.
    test::TempBase base;
    test::StorageContext context("::127.0.0.1:1", base.executable().string());
    core::CommandTable table;
    register_commands(table);
    core::Runtime runtime;
    const core::Dispatcher dispatcher(table, *context, runtime);
    // refused counts the unreadable lines matched so far, and indexes refused_lines.
    std::size_t refused = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].first + " " + lines[i].substr(0, 160));
        // If the argument text is not JSON, the whole line is not either. The expected answer is
        // then the plain reader's error for that line, with "Invalid request line: " in front, and
        // no answer carries id i.
        if (!core::Json::accept(calls[i].second)) {
            const auto plain = core::read_json(lines[i]);
            ASSERT_FALSE(plain);
            // This guards the index: the driver must have produced at least as many null-id
            // answers as there are unreadable lines.
            ASSERT_LT(refused, refused_lines.size());
            EXPECT_EQ(refused_lines[refused++]->value("err", std::string()), "Invalid request line: " + plain.error().message);
            EXPECT_EQ(run.answer(static_cast<int>(i)), nullptr);
            continue;
        }
        const core::Json* answer = run.answer(static_cast<int>(i));
        ASSERT_NE(answer, nullptr);
        // Every call must fail both ways, and the driver's err must match the reference text
        // character for character.
        const core::Reply expected = dispatcher.run_now(calls[i].first, core::Json::parse(calls[i].second));
        ASSERT_FALSE(expected.ok);
        EXPECT_EQ(answer->value("err", std::string("(no error)")), expected.text);
    }
    // Equality here means there were no extra null-id answers beyond the unreadable lines.
    EXPECT_EQ(refused, refused_lines.size());
    // What a byte array that reads well runs into next.
    EXPECT_EQ(run.answer(4)->at("err"), "Path traversal not allowed");
}

// Bytes of every value go up as the page's JSON array and come back the same
// from both read commands.
TEST(StorageThroughDriver, MegabytesOfBytesRoundTripThroughTheEmulator) {
    // The driver is pointed at the emulator the same way as in the other round-trip tests.
    const test::EnvOverrides env{{"QUORVEND_BLOB_ENDPOINT_DOMAIN", test::kTestBlobDomain},
                                 {"QUORVEND_CONNECT_TO", test::azurite_connect_to()},
                                 {"QUORVEND_CA_FILE", test::required_env("QV_TEST_CA_FILE")}};
    const std::string sas = test::account_sas();
    const std::string container = test::unique_container("driver-bytes");
    const core::Json account = test::kAzuriteAccount;
    ASSERT_TRUE(invoke_one("create_container", {{"storageAccount", account}, {"containerName", container}, {"sasToken", sas}}, env).ok);
    // Three million bytes are made by a fixed-seed recurrence, so the data is the same on every
    // run. state >> 24 keeps the top 8 of its 32 bits, so every value lies in 0-255 and all byte
    // values can appear.
    core::Json data = core::Json::array();
    for (std::uint32_t i = 0, state = 1; i < 3'000'000; ++i) {
        state = state * 1103515245u + 12345u;
        data.push_back(state >> 24);
    }
    // Tuple form: folder URL (the container itself), file name, SAS, data, and a null last
    // element.
    const auto uploaded = invoke_one("upload_bytes_to_azure",
                                     {{"args", core::Json::array({"https://" + account.get<std::string>() + "." +
                                                                test::kTestBlobDomain + "/" + container,
                                                            "big.bin", sas, data, nullptr})}},
                                     env);
    // Error texts are cut to 300 characters, because a failure could echo megabytes of arguments.
    ASSERT_TRUE(uploaded.ok) << uploaded.error.substr(0, 300);
    const auto fetched = invoke_one("fetch_azure_blob_bytes", {{"args", core::Json::array({account, container, "big.bin", sas})}}, env);
    ASSERT_TRUE(fetched.ok) << fetched.error.substr(0, 300);
    // EXPECT_TRUE on the comparison stops gtest from printing both three-million-element arrays
    // when it fails.
    EXPECT_TRUE(fetched.value == data);
    const auto downloaded = invoke_one(
        "download_blob_bytes", {{"storageAccount", account}, {"containerName", container}, {"blobName", "big.bin"}, {"sasToken", sas}}, env);
    ASSERT_TRUE(downloaded.ok) << downloaded.error.substr(0, 300);
    EXPECT_TRUE(downloaded.value == data);
}

// A long array is read into bytes while its line arrives, a block at a
// time: the bytes that reach the emulator are the array's, from both upload
// commands, when white space in the middle leaves the rest of it text.
TEST(StorageThroughDriver, LongArraysReadAsTheLineArrivesUploadTheirBytes) {
    const test::EnvOverrides env{{"QUORVEND_BLOB_ENDPOINT_DOMAIN", test::kTestBlobDomain},
                                 {"QUORVEND_CONNECT_TO", test::azurite_connect_to()},
                                 {"QUORVEND_CA_FILE", test::required_env("QV_TEST_CA_FILE")}};
    const std::string sas = test::account_sas();
    const std::string container = test::unique_container("driver-stream");
    // Here the account is held as a std::string, because it is pasted into raw request text, not a
    // JSON tree.
    const std::string account = test::kAzuriteAccount;
    ASSERT_TRUE(invoke_one("create_container", {{"storageAccount", account}, {"containerName", container}, {"sasToken", sas}}, env).ok);
    core::Json bytes = core::Json::array();
    std::string data = "[";
    // The JSON tree and the request text are built from the same values. At i == 1,000,000 the
    // separator is " , ", so the white space sits in the middle of the array, past the first block
    // of text.
    for (std::uint32_t i = 0, state = 7; i < 2'000'000; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(state >> 24);
        data += std::to_string(state >> 24) + (i == 1'000'000 ? " , " : ",");
    }
    // Every value is followed by a separator, so the final comma is replaced by ']' to close the
    // array.
    data.back() = ']';
    const std::string folder = "https://" + account + "." + test::kTestBlobDomain + "/" + container;
    test::InvokeOptions options;
    options.env = env;
    // The request lines are written by hand, not from a JSON tree, so the driver reads the array
    // from text exactly as built above. Id 1 is the record form and id 2 is the tuple form.
    const auto run = test::invoke_lines(
        {R"({"id":1,"cmd":"upload_blob_rest","args":{"storageAccount":")" + account + R"(","containerName":")" +
             container + R"(","blobName":"rest.bin","data":)" + data + R"(,"sasToken":")" + sas + "\"}}",
         R"({"id":2,"cmd":"upload_bytes_to_azure","args":{"args":[")" + folder + R"(","bytes.bin",")" + sas + "\"," +
             data + ",null]}}"},
        options);
    for (const int id : {1, 2}) {
        const core::Json* answer = run.answer(id);
        ASSERT_NE(answer, nullptr) << run.standard_error;
        // Only the presence of "ok" is checked; the content is checked by reading the blobs back.
        EXPECT_TRUE(answer->contains("ok")) << answer->dump().substr(0, 300);
    }
    for (const char* blob : {"rest.bin", "bytes.bin"}) {
        // Both blobs must hold exactly the two million bytes, whichever upload command wrote them.
        const auto fetched = invoke_one("fetch_azure_blob_bytes", {{"args", core::Json::array({account, container, blob, sas})}}, env);
        ASSERT_TRUE(fetched.ok) << fetched.error.substr(0, 300);
        EXPECT_TRUE(fetched.value == bytes) << blob;
    }
}

TEST(StorageThroughDriver, ScreenshotUploadReadsOnlyTheDriversScreenshotsFolder) {
    // A copy of the driver in a folder of our own: its screenshots folder is
    // base/functional/screenshots.
    test::TempBase base;
    // The driver's screenshots folder depends on where the program file sits, so a copy is run
    // from the temporary base.
    const auto driver = base.base() / "quorvend-invoke";
    std::filesystem::copy_file(std::filesystem::path(test::build_dir()) / "quorvend-invoke", driver);
    // The name has a blank; the success text and the blob path below keep it as given.
    const auto shot = base.screenshots() / "capture 1.png";
    std::ofstream(shot, std::ios::binary) << "PNG";
    // This file lies in the base but outside the screenshots folder; the second request names it.
    const auto outside = base.base() / "outside.png";
    std::ofstream(outside, std::ios::binary) << "NOT A SCREENSHOT";

    // The container is made by the Seeder directly, so this test depends on no driver command
    // other than the ones under test; 201 is the HTTP status for a created resource.
    test::Seeder seed;
    const std::string sas = test::account_sas();
    const std::string container = test::unique_container("driver-shot");
    ASSERT_EQ(seed.create_container(container, sas), 201);
    const std::string folder = "https://" + std::string(test::kAzuriteAccount) + "." + test::kTestBlobDomain + "/" + container + "/u";

    test::InvokeOptions options;
    // Both requests run in the copy, not the driver in the build folder.
    options.program = driver.string();
    options.env = {{"QUORVEND_BLOB_ENDPOINT_DOMAIN", test::kTestBlobDomain},
                   {"QUORVEND_CONNECT_TO", test::azurite_connect_to()},
                   {"QUORVEND_CA_FILE", test::required_env("QV_TEST_CA_FILE")}};
    // The first request uses camelCase keys and the second snake_case; both spellings are read
    // inside `args`, so the second fails only because of its path.
    const auto run = test::invoke_requests(
        {test::request(1, "upload_screenshot_to_azure",
                       {{"args", {{"screenshotPath", shot.string()}, {"folderUrl", folder}, {"sasToken", sas}}}}),
         test::request(2, "upload_screenshot_to_azure",
                       {{"args", {{"screenshot_path", outside.string()}, {"folder_url", folder}, {"sas_token", sas}}}})},
        options);
    const core::Json* uploaded = run.answer(1);
    const core::Json* refused = run.answer(2);
    ASSERT_TRUE(uploaded && refused) << run.transcript();
    EXPECT_EQ(uploaded->value("ok", core::Json()), "Successfully uploaded screenshot to: " + folder + "/capture 1.png")
        << run.transcript();
    // Only the start of the refusal text is fixed (starts-with via rfind at 0).
    EXPECT_EQ(refused->value("err", std::string()).rfind("Failed to read screenshot file: ", 0), 0u) << run.transcript();

    // Reading the blob through a different command confirms that the screenshot file's bytes were
    // uploaded under "u/" with the file name unchanged.
    auto content = invoke_one("fetch_azure_blob_content",
                              {{"args", {{"storageAccount", test::kAzuriteAccount}, {"containerName", container},
                                         {"blobName", "u/capture 1.png"}, {"sasToken", sas}}}},
                              options.env);
    ASSERT_TRUE(content.ok) << content.error;
    EXPECT_EQ(content.value, "PNG");
}

TEST(StorageThroughDriver, EveryRequestEndsWithinTheLimitsOfTheEnvironment) {
    // A local TLS stub stands in for the storage service; its replies are set per case.
    test::StubServer server(test::StubServer::Mode::Tls);
    // Each case's limits differ from the other limit by 10x or more, and from
    // the trickle's pauses far more, so a busy machine that pauses the driver
    // or the server cannot make the other limit end the request first.
    const auto env_with = [&](const char* stall, const char* total) {
        return test::EnvOverrides{{"QUORVEND_BLOB_ENDPOINT_DOMAIN", test::kTestBlobDomain},
                                  {"QUORVEND_CONNECT_TO", server.connect_to()},
                                  {"QUORVEND_CA_FILE", test::required_env("QV_TEST_CA_FILE")},
                                  {"QUORVEND_HTTP_STALL_SECONDS", stall},
                                  {"QUORVEND_HTTP_TOTAL_SECONDS", total},
                                  {"QUORVEND_HTTP_MAX_ANSWER_BYTES", "1000"}};
    };
    // One record serves the two download cases; its values only have to pass reading and the
    // guards so that a request reaches the stub.
    const core::Json blob = {
        {"storageAccount", "acct"}, {"containerName", "c"}, {"blobName", "b.png"}, {"sasToken", "sig=1"}};
    // 1000 bytes 40 ms apart: done only after 40 s, never a 30 s stall.
    test::StubReply trickle{"HTTP/1.1 200 OK", {}, std::string(1000, 'x')};
    // 1000 bytes × 40 ms is about 40 s in all, while no gap between bytes is longer than 40 ms.
    trickle.pause_between_bytes = std::chrono::milliseconds(40);
    const struct {
        // Per case: the stub's reply, both limits as environment texts, the command with its
        // arguments, and the exact error expected.
        test::StubReply reply;
        const char* stall;
        const char* total;
        const char* command;
        core::Json args;
        const char* error;
    } cases[] = {
        {test::StubReply::held(), "1", "60", "download_blob_bytes", blob,
         "Network error: the server sent nothing for 1 s"},
        {{"HTTP/1.1 200 OK", {}, std::string(1001, 'x')}, "1", "60", "download_blob_bytes", blob,
         "Failed to read blob data: the answer is larger than 1000 bytes"},
        {trickle, "30", "3", "fetch_blob", {{"url", "https://acct." + std::string(test::kTestBlobDomain) + "/c/b.png"}},
         "Read error: the exchange did not end within 3 s"},
    };
    for (const auto& c : cases) {
        // The reply is set before each call, so each call meets its own case's server behaviour.
        server.reply(c.reply);
        const auto answer = invoke_one(c.command, c.args, env_with(c.stall, c.total));
        EXPECT_FALSE(answer.ok) << c.command;
        EXPECT_EQ(answer.error, c.error) << c.command;
    }
}

// A server that answers every request with the request itself, as some
// proxies and error pages do: plainly, XML-escaped and percent-encoded.
test::StubReply echo_of(const test::StubRequest& request) {
    // plain is the request as received: the request line's method and target, then each header
    // line, each ending in a newline.
    std::string plain = request.method + " " + request.target + "\n";
    for (const auto& line : request.header_lines)
        plain += line + "\n";
    std::string xml, encoded;
    // Only '&' is escaped in the XML copy, so a "sig=" in the target shows there unchanged next to
    // "&amp;".
    for (const char c : plain)
        xml += c == '&' ? std::string("&amp;") : std::string(1, c);
    static const char* const kHex = "0123456789ABCDEF";
    // Each byte of the target that is not a letter or digit becomes '%' plus two uppercase hex
    // digits. For example, '=' is 0x3D: c >> 4 is 3 and c & 15 is 13, so it becomes "%3D" and
    // "sig=" turns into "sig%3D".
    for (const unsigned char c : request.target) {
        if (std::isalnum(c) != 0) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    // 403 with all three copies in the body: XML-wrapped, plain, then "back=" with the encoded
    // target.
    return {"HTTP/1.1 403 Forbidden",
            {"Content-Type: text/plain"},
            "<Error><Request>" + xml + "</Request></Error>\n" + plain + "back=" + encoded};
}

TEST(StorageThroughDriver, ErrorTextsCarryNoSignatureWhenTheServerEchoesTheRequest) {
    // Every request the stub receives is answered by echo_of.
    test::StubServer server(test::StubServer::Mode::Tls);
    server.on_request(echo_of);
    const test::EnvOverrides env{{"QUORVEND_BLOB_ENDPOINT_DOMAIN", test::kTestBlobDomain},
                                 {"QUORVEND_CONNECT_TO", server.connect_to()},
                                 {"QUORVEND_CA_FILE", test::required_env("QV_TEST_CA_FILE")}};
    // The signature value itself holds percent escapes; the check further down expects them to
    // reach the server unchanged.
    const std::string sas = "sv=2025-11-05&sp=rw&sig=SeCrEt%2BsIgNaTuRe%3D&se=2030-01-01";
    const core::Json blob_record = {
        {"storageAccount", "acct"}, {"containerName", "c"}, {"blobName", "b.png"}, {"sasToken", sas}};
    const struct {
        const char* command;
        core::Json args;
    } cases[] = {
        {"fetch_azure_blob_content", {{"args", blob_record}}},
        {"fetch_blob", {{"url", "https://acct." + std::string(test::kTestBlobDomain) + "/c/b.png?" + sas}}},
        {"upload_blob_rest",
         {{"storageAccount", "acct"}, {"containerName", "c"}, {"blobName", "b.png"}, {"data", core::Json::array({1})},
          {"sasToken", sas}, {"contentType", nullptr}}},
        {"create_container", {{"storageAccount", "acct"}, {"containerName", "c"}, {"sasToken", sas}}},
        // The copy source (with the SAS) travels in a header as well.
        {"copy_blob",
         {{"storageAccount", "acct"}, {"sourceContainer", "c"}, {"sourceBlob", "a.png"}, {"destContainer", "d"},
          {"destBlob", "b.png"}, {"sasToken", sas}}},
    };
    // Each case sends the SAS in a different place: a record, a full URL, an upload, a container
    // URL, and a copy with its source header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto answer = invoke_one(c.command, c.args, env);
        ASSERT_FALSE(answer.ok);
        // The echo reached the text, with every signature in it redacted.
        EXPECT_NE(answer.error.find("sig=REDACTED"), std::string::npos) << answer.error;
        // This form can only come from the percent-encoded echo, where '=' became %3D.
        EXPECT_NE(answer.error.find("sig%3DREDACTED"), std::string::npos) << answer.error;
        // Both searches run on a lowercased copy, so the signature's letters are found in any
        // letter case the echo produced.
        EXPECT_EQ(platform::ascii_lower(answer.error).find("secret"), std::string::npos) << answer.error;
        EXPECT_EQ(platform::ascii_lower(answer.error).find("signature"), std::string::npos) << answer.error;
    }
    // At least one request per case reached the stub, so every error text above came from an
    // actual echo.
    ASSERT_GE(server.requests().size(), 5u);
    // What was sent kept its signature: only the texts handed back lose it.
    EXPECT_NE(server.requests()[0].target.find("sig=SeCrEt%2BsIgNaTuRe%3D"), std::string::npos);
}

}  // namespace
}  // namespace qv::storage
