// The storage argument records: both spellings, the array form, and the
// exact reading errors that the page sees after "invalid args `args` ...".
#include <gtest/gtest.h>

#include <functional>

#include "storage/argument_records.h"
#include "support/case_name.h"

namespace qv::storage {
namespace {

core::Json parse(const char* text) { return core::Json::parse(text); }

struct ReadingCase {
    const char* name;
    std::function<Result<bool>(const core::Json&)> read;  // ok -> true
    const char* input;
    const char* error;  // nullptr: reads
};

void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

template <typename Reader>
std::function<Result<bool>(const core::Json&)> reads_with(Reader reader) {
    return [reader](const core::Json& value) -> Result<bool> {
        auto result = reader(value);
        if (!result)
            return std::move(result).error();
        return true;
    };
}

class RecordReadingTest : public testing::TestWithParam<ReadingCase> {};

TEST_P(RecordReadingTest, ReadsOrNamesTheFirstFault) {
    const auto& c = GetParam();
    auto result = c.read(parse(c.input));
    if (c.error == nullptr) {
        EXPECT_TRUE(result.ok()) << result.error().message;
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.error);
    }
}

const auto upload_bytes = reads_with(read_upload_bytes_args);
const auto upload_screenshot = reads_with(read_upload_screenshot_args);
const auto list_detailed = reads_with(read_list_blobs_detailed_args);
const auto list_containers = reads_with(read_list_azure_containers_args);
const auto container_files = reads_with(read_fetch_azure_container_files_args);
const auto blob_bytes = reads_with(read_fetch_azure_blob_bytes_args);
const auto blob_content = reads_with(read_fetch_azure_blob_content_args);

INSTANTIATE_TEST_SUITE_P(
    Records, RecordReadingTest,
    testing::Values(
        ReadingCase{"snake case", upload_bytes,
                    R"({"folder_url":"f","filename":"n","sas_token":"s","data":[1,2],"content_type":"t"})", nullptr},
        ReadingCase{"camel case", upload_bytes, R"({"folderUrl":"f","filename":"n","sasToken":"s","data":[]})",
                    nullptr},
        ReadingCase{"both spellings", upload_bytes,
                    R"({"folderUrl":"f","folder_url":"g","filename":"n","sas_token":"s","data":[]})",
                    "duplicate field `folder_url`"},
        ReadingCase{"both spellings of an optional field after null", upload_bytes,
                    R"({"contentType":null,"content_type":"x","folder_url":"f","filename":"n","sas_token":"s","data":[]})",
                    "duplicate field `content_type`"},
        ReadingCase{"no data", upload_bytes, R"({"folder_url":"f","filename":"n","sas_token":"s"})",
                    "missing field `data`"},
        ReadingCase{"no filename nor sas", upload_bytes, R"({"folder_url":"f","data":[]})",
                    "missing field `filename`"},
        ReadingCase{"empty object", upload_bytes, "{}", "missing field `folder_url`"},
        ReadingCase{"entries before missing fields", upload_bytes, R"({"folderUrl":5})",
                    "invalid type: integer `5`, expected a string"},
        // Keys are examined in byte order: "data" (d) comes before "folderUrl" (f).
        ReadingCase{"first bad key in byte order", upload_bytes, R"({"folderUrl":5,"data":"x"})",
                    "invalid type: string \"x\", expected a sequence"},
        ReadingCase{"byte out of range", upload_bytes,
                    R"({"folder_url":"f","filename":"n","sas_token":"s","data":[1,256]})",
                    "invalid value: integer `256`, expected u8"},
        ReadingCase{"negative byte", upload_bytes,
                    R"({"folder_url":"f","filename":"n","sas_token":"s","data":[-1]})",
                    "invalid value: integer `-1`, expected u8"},
        ReadingCase{"fractional byte", upload_bytes,
                    R"({"folder_url":"f","filename":"n","sas_token":"s","data":[1.5]})",
                    "invalid type: floating point `1.5`, expected u8"},
        ReadingCase{"filename has no alias", upload_bytes,
                    R"({"folder_url":"f","fileName":"n","sas_token":"s","data":[]})", "missing field `filename`"},
        ReadingCase{"content type number", upload_bytes,
                    R"({"folder_url":"f","filename":"n","sas_token":"s","data":[],"contentType":1})",
                    "invalid type: integer `1`, expected a string"},
        ReadingCase{"text field null", upload_screenshot,
                    R"({"screenshot_path":null,"folder_url":"f","sas_token":"s"})",
                    "invalid type: null, expected a string"},
        ReadingCase{"camel required, null optional, unknown number", list_detailed,
                    R"({"storageAccount":"a","containerName":"c","sasToken":"s","listUrl":null,"other":7})", nullptr},
        ReadingCase{"array of three", list_detailed, R"(["a","c","s"])",
                    "invalid length 3, expected struct ListBlobsDetailedArgs with 4 elements"},
        ReadingCase{"array with null", list_detailed, R"(["a","c","s",null])", nullptr},
        ReadingCase{"array of five", list_detailed, R"(["a","c","s",null,"x"])",
                    "invalid length 5, expected fewer elements in array"},
        ReadingCase{"array element of wrong type", list_detailed, R"(["a",1])",
                    "invalid type: integer `1`, expected a string"},
        ReadingCase{"string instead of record", blob_content, R"("abc")",
                    "invalid type: string \"abc\", expected struct FetchAzureBlobContentArgs"},
        ReadingCase{"number instead of record", blob_bytes, "5",
                    "invalid type: integer `5`, expected struct FetchAzureBlobBytesArgs"},
        ReadingCase{"empty array", list_containers, "[]",
                    "invalid length 0, expected struct ListAzureContainersArgs with 2 elements"},
        ReadingCase{"short array", container_files, R"(["a"])",
                    "invalid length 1, expected struct FetchAzureContainerFilesArgs with 3 elements"},
        ReadingCase{"short screenshot array", upload_screenshot, R"(["p","f"])",
                    "invalid length 2, expected struct UploadScreenshotArgs with 3 elements"},
        ReadingCase{"short bytes array", upload_bytes, R"(["f","n","s",[]])",
                    "invalid length 4, expected struct UploadBytesArgs with 5 elements"},
        ReadingCase{"null instead of record", container_files, "null",
                    "invalid type: null, expected struct FetchAzureContainerFilesArgs"},
        ReadingCase{"blob name missing", blob_content, R"({"storage_account":"a","container_name":"c","sas_token":"s"})",
                    "missing field `blob_name`"}),
    test::CaseName());

TEST(RecordValues, ObjectAndArrayFormsGiveTheSameRecord) {
    auto from_object = read_upload_bytes_args(
        parse(R"({"content_type":"","data":[0,255],"filename":"a.png","folderUrl":"f","sasToken":"?s"})"));
    auto from_array = read_upload_bytes_args(parse(R"(["f","a.png","?s",[0,255],""])"));
    ASSERT_TRUE(from_object.ok());
    ASSERT_TRUE(from_array.ok());
    for (const auto* record : {&from_object.value(), &from_array.value()}) {
        EXPECT_EQ(record->folder_url, "f");
        EXPECT_EQ(record->filename, "a.png");
        EXPECT_EQ(record->sas_token, "?s");
        EXPECT_EQ(record->data, (Bytes{0, 255}));
        // A given empty text is given, not absent.
        ASSERT_TRUE(record->content_type.has_value());
        EXPECT_EQ(*record->content_type, "");
    }
}

TEST(RecordValues, AbsentAndNullOptionalFieldsAreNotGiven) {
    auto absent = read_list_blobs_detailed_args(parse(R"({"storage_account":"a","container_name":"c","sas_token":"s"})"));
    auto null = read_list_blobs_detailed_args(parse(R"(["a","c","s",null])"));
    auto given = read_list_blobs_detailed_args(parse(R"(["a","c","s",""])"));
    ASSERT_TRUE(absent.ok() && null.ok() && given.ok());
    EXPECT_FALSE(absent->list_url.has_value());
    EXPECT_FALSE(null->list_url.has_value());
    ASSERT_TRUE(given->list_url.has_value());
    EXPECT_EQ(*given->list_url, "");
}

TEST(RecordValues, FieldsLandInTheirPlaces) {
    auto read = read_fetch_azure_blob_content_args(
        parse(R"({"blobName":"b/c.json","sas_token":"s","containerName":"c","storage_account":"a"})"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->storage_account, "a");
    EXPECT_EQ(read->container_name, "c");
    EXPECT_EQ(read->blob_name, "b/c.json");
    EXPECT_EQ(read->sas_token, "s");
}

}  // namespace
}  // namespace qv::storage
