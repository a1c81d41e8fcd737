// Storage benchmark (not a test): small requests, list_blobs_detailed over a
// 5,000-blob container and uploads of 0.2, 2 and 20 MB against azurite, each
// with the time per request and, where there is one, a bare reference run in
// the same process beside it (ours / reference as a ratio); then a 20 MB
// upload and read through the command driver (bytes as a JSON array, as the
// page sends and receives them) beside `curl` doing the same request. Run it
// inside the test services:
//   scripts/with-test-services.sh build/bench_storage
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "storage/commands.h"
#include "storage/listing_parser.h"
#include "storage/listings.h"
#include "storage/reads.h"
#include "storage/uploads.h"
#include "storage_fixture.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Times {
    std::vector<double> values;
    double median() const { return values[values.size() / 2]; }
};

// Runs `step` `runs` times (after `prepare`, which is not timed); nothing
// when a run fails.
std::optional<Times> time_runs(int runs, const std::function<bool()>& step,
                               const std::function<void()>& prepare = [] {}) {
    Times times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = Clock::now();
        if (!step())
            return std::nullopt;
        times.values.push_back(milliseconds_since(start));
    }
    std::sort(times.values.begin(), times.values.end());
    return times;
}

// Prints min / median / max per request.
void measure(const char* label, int runs, const std::function<bool()>& step,
             const std::function<void()>& prepare = [] {}) {
    const auto times = time_runs(runs, step, prepare);
    if (!times) {
        std::printf("%-52s FAILED\n", label);
        return;
    }
    std::printf("%-52s %3d runs  min %9.2f ms  median %9.2f ms  max %9.2f ms\n", label, runs,
                times->values.front(), times->median(), times->values.back());
}

// Ours beside a reference, run in turns so both see the same machine load;
// prints both medians and ours / reference.
void compare(const char* label, const char* reference_label, int runs, const std::function<bool()>& ours,
             const std::function<bool()>& reference) {
    Times mine, theirs;
    for (int i = 0; i < runs; ++i) {
        for (auto [step, into] : {std::pair{&ours, &mine}, std::pair{&reference, &theirs}}) {
            const auto start = Clock::now();
            if (!(*step)()) {
                std::printf("%-52s FAILED\n", label);
                return;
            }
            into->values.push_back(milliseconds_since(start));
        }
    }
    std::sort(mine.values.begin(), mine.values.end());
    std::sort(theirs.values.begin(), theirs.values.end());
    std::printf("%-52s %3d runs  median %9.2f ms | %-34s %9.2f ms | ratio %5.2fx\n", label, runs, mine.median(),
                reference_label, theirs.median(), mine.median() / theirs.median());
}

// A running quorvend-invoke: one request line in, its answer line out.
class DriverSession {
public:
    DriverSession(const std::string& program, const std::vector<std::pair<std::string, std::string>>& env) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        qv::test::ChildOptions options;
        options.env = env;
        if (qv::test::spawn_child({program}, options, in[0], out[1], STDERR_FILENO, m_pid) != 0)
            m_pid = -1;
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~DriverSession() {
        close(m_in);
        close(m_out);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }

    // Writes the line and reads the answer line (without "\n"; valid until
    // the next call); empty when the driver went away. The memory it is read
    // into is kept from call to call, as a client reading many answers would.
    std::string_view call(const std::string& line) {
        m_pending.erase(0, m_consumed);
        m_consumed = 0;
        if (!write_all(line) || !write_all("\n"))
            return {};
        std::size_t scanned = 0;
        while (true) {
            if (const auto newline = m_pending.find('\n', scanned); newline != std::string::npos) {
                m_consumed = newline + 1;
                return std::string_view(m_pending).substr(0, newline);
            }
            scanned = m_pending.size();
            constexpr std::size_t kBlock = 1 << 20;
            m_pending.resize(scanned + kBlock);
            const ssize_t got = read(m_out, m_pending.data() + scanned, kBlock);
            m_pending.resize(scanned + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            if (got <= 0)
                return {};
        }
    }

    // The driver's peak resident memory so far, in MiB.
    double peak_mib() const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stod(line.substr(6)) / 1024.0;
        return -1;
    }

private:
    bool write_all(std::string_view text) {
        while (!text.empty()) {
            const ssize_t put = write(m_in, text.data(), text.size());
            if (put <= 0)
                return false;
            text.remove_prefix(static_cast<std::size_t>(put));
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
    std::size_t m_consumed = 0;  // the part of m_pending already answered
};

// The 20 MB upload and read through the driver, each beside curl doing the
// same request from a file / into nothing. `program` is the driver to run
// (another build's, to compare two in one run).
void measure_driver_bytes(const std::string& container, const std::string& sas, const std::string& program,
                          const std::string& label_suffix) {
    using namespace qv;
    std::printf("\n20 MB of bytes through the driver%s: %s\n", label_suffix.c_str(), program.c_str());
    constexpr std::size_t kSize = 20'000'000;
    constexpr int kRuns = 5;
    std::vector<std::uint8_t> data(kSize);
    std::uint32_t state = 12345;
    for (auto& byte : data) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);  // every value, so the text is as long as real images give
    }
    const std::string blob = "driver-20mb.bin";
    // The line as the page writes it (JSON.stringify of an array of numbers).
    const std::string data_text = core::to_json_text(core::Json::binary(data));
    const std::string upload_line = "{\"id\":1,\"cmd\":\"upload_blob_rest\",\"args\":{\"storageAccount\":\"" +
                                    std::string(test::kAzuriteAccount) + "\",\"containerName\":\"" + container +
                                    "\",\"blobName\":\"" + blob + "\",\"data\":" + data_text + ",\"sasToken\":\"" + sas +
                                    "\",\"contentType\":\"application/octet-stream\"}}";
    const std::vector<std::pair<std::string, std::string>> env = {
        {"QUORVEND_BLOB_ENDPOINT_DOMAIN", test::kTestBlobDomain},
        {"QUORVEND_CONNECT_TO", test::azurite_connect_to()},
        {"QUORVEND_CA_FILE", test::required_env("QV_TEST_CA_FILE")}};

    test::TempFolder files("qv-bench-");
    const std::string file = files.path() + "/data.bin";
    files.write("data.bin", std::string(data.begin(), data.end()));
    const std::string url = "https://" + std::string(test::kAzuriteAccount) + "." + test::kTestBlobDomain + "/" +
                            container + "/" + blob + "?" + sas;
    std::vector<std::string> curl = {"curl", "-sS", "-f", "--cacert", test::required_env("QV_TEST_CA_FILE"),
                                     "--connect-to", test::azurite_connect_to(), "-o", "/dev/null"};
    auto curl_with = [&](std::vector<std::string> extra) {
        std::vector<std::string> argv = curl;
        argv.insert(argv.end(), extra.begin(), extra.end());
        return [argv] { return test::run_child(argv).exit_code == 0; };
    };

    {
        DriverSession driver(program, env);
        compare(("upload_blob_rest 20 MB, driver" + label_suffix).c_str(), "curl --data-binary, same PUT", kRuns,
                [&] {
                    const std::string_view answer = driver.call(upload_line);
                    if (answer.find("\"ok\":\"Successfully uploaded blob: ") == std::string::npos) {
                        std::fprintf(stderr, "upload through the driver: %s\n", std::string(answer.substr(0, 300)).c_str());
                        return false;
                    }
                    return true;
                },
                curl_with({"-X", "PUT", "-H", "x-ms-blob-type: BlockBlob", "-H", "x-ms-version: 2025-11-05", "-H",
                           "Content-Type: application/octet-stream", "--data-binary", "@" + file, url}));
        std::printf("  (driver's peak memory over %d uploads: %.0f MiB)\n", kRuns, driver.peak_mib());
    }

    const std::string read_line = core::to_json_text(core::Json{
        {"id", 2}, {"cmd", "fetch_azure_blob_bytes"},
        {"args", {{"args", {{"storageAccount", test::kAzuriteAccount}, {"containerName", container}, {"blobName", blob}, {"sasToken", sas}}}}}});
    {
        DriverSession driver(program, env);
        compare(("fetch_azure_blob_bytes 20 MB, driver" + label_suffix).c_str(), "curl, plain GET of the blob", kRuns,
                [&] {
                    // {"id":2,"ok":<the array>}
                    const std::string_view answer = driver.call(read_line);
                    if (answer.size() != data_text.size() + 14 || answer.compare(13, data_text.size(), data_text) != 0) {
                        std::fprintf(stderr, "read through the driver: %s\n", std::string(answer.substr(0, 300)).c_str());
                        return false;
                    }
                    return true;
                },
                curl_with({url}));
        std::printf("  (driver's peak memory over %d reads: %.0f MiB)\n", kRuns, driver.peak_mib());
    }
}

}  // namespace

int main() {
    using namespace qv;
    for (const char* name : {"QV_TEST_AZURITE_PORT", "QV_TEST_CA_FILE"}) {
        if (!test::env(name) || test::env(name)->empty()) {
            std::fprintf(stderr, "%s is not set: run through scripts/with-test-services.sh\n", name);
            return 2;
        }
    }
    test::TempBase base;
    test::StorageContext context(test::azurite_connect_to(), base.executable().string());
    test::Seeder seed;
    const std::string sas = test::account_sas();
    const std::string container = test::unique_container("bench");
    if (seed.create_container(container, sas) != 201) {
        std::fprintf(stderr, "could not create the container\n");
        return 1;
    }

    constexpr int kBlobs = 5000;
    const auto seeding = Clock::now();
    for (int i = 0; i < kBlobs; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "user-%02d/frame-%05d.png", i % 17, i);
        if (seed.put_blob(container, name, "x", sas, "image/png") != 201) {
            std::fprintf(stderr, "seeding failed at %d\n", i);
            return 1;
        }
    }
    std::printf("seeded %d blobs in %.1f s (one reused connection, not the client under test)\n", kBlobs,
                milliseconds_since(seeding) / 1000.0);

    // Small requests: a 1-byte blob read by the command, beside one reused
    // libcurl handle reading the same blob.
    // In a container of its own, so the listing below stays one page.
    const std::string small_container = test::unique_container("bench-small");
    if (seed.create_container(small_container, sas) != 201 ||
        seed.put_blob(small_container, "small.json", "x", sas, "application/json") != 201) {
        std::fprintf(stderr, "could not write the small blob\n");
        return 1;
    }
    std::printf("\nsmall requests\n");
    compare("fetch_azure_blob_content, 1-byte blob", "reused libcurl handle, same GET", 200,
            [&] { return storage::fetch_azure_blob_content(*context, {test::kAzuriteAccount, small_container, "small.json", sas}).ok(); },
            [&] { return seed.send("GET", "/" + small_container + "/small.json?" + sas) == 200; });

    // The listing: the command beside the curl program fetching the same
    // page, and the parse of that page alone.
    std::printf("\nlisting of %d blobs\n", kBlobs);
    std::size_t listed = 0;
    const std::string listing_url = "https://" + std::string(test::kAzuriteAccount) + "." + test::kTestBlobDomain +
                                    "/" + container + "?restype=container&comp=list&" + sas;
    const std::vector<std::string> curl_argv = {"curl", "-sS", "-o", "/dev/null", "--cacert", test::required_env("QV_TEST_CA_FILE"),
                                                "--connect-to", test::azurite_connect_to(), listing_url};
    compare("list_blobs_detailed", "curl program, same page", 9, [&] {
        auto entries = storage::list_blobs_detailed(*context, {test::kAzuriteAccount, container, sas, std::nullopt});
        if (!entries) {
            std::fprintf(stderr, "%s\n", entries.error().message.c_str());
            return false;
        }
        listed = entries->size();
        return true;
    }, [&] { return test::run_child(curl_argv).exit_code == 0; });
    std::printf("  (entries per listing: %zu)\n", listed);
    auto page = test::run_child({"curl", "-sS", "--cacert", test::required_env("QV_TEST_CA_FILE"), "--connect-to",
                                 test::azurite_connect_to(), listing_url});
    std::printf("  (one page: %.2f MB)\n", page.standard_output.size() / 1e6);
    measure("parse_detailed_blob_listing alone, same page", 21, [&] {
        auto parsed = storage::parse_detailed_blob_listing(page.standard_output);
        return parsed.ok() && parsed->entries.size() == static_cast<std::size_t>(kBlobs);
    });

    std::printf("\nuploads\n");
    core::CommandTable table;
    storage::register_commands(table);
    const core::CommandEntry* upload_command = table.find("upload_blob_rest");

    for (const auto& [label, size, runs] : std::vector<std::tuple<const char*, std::size_t, int>>{
             {"0.2 MB", 200'000, 10}, {"2 MB", 2'000'000, 5}, {"20 MB", 20'000'000, 3}}) {
        storage::Bytes data(size);
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<std::uint8_t>(i * 31 + 7);
        measure((std::string("upload_blob_rest ") + label + " (typed call)").c_str(), runs, [&] {
            auto result = storage::upload_blob_rest(*context, {test::kAzuriteAccount, container, "upload.bin", data, sas, "image/png"});
            if (!result)
                std::fprintf(stderr, "%s\n", result.error().message.c_str());
            return result.ok();
        });
        // As the page sends it: the bytes as a JSON array of numbers, read
        // by the command bridge first.
        core::Json args = {{"storageAccount", test::kAzuriteAccount}, {"containerName", container},
                           {"blobName", "upload.bin"},
                           {"data", core::Json::array()},
                           {"sasToken", sas},
                           {"contentType", "image/png"}};
        for (const auto byte : data)
            args["data"].push_back(byte);
        // The dispatcher moves the payload into the command; the copy for
        // each run is made before the clock starts.
        core::Json payload;
        measure((std::string("upload_blob_rest ") + label + " (JSON array args)").c_str(), runs, [&] {
            auto result = upload_command->run(*context, core::Args("upload_blob_rest", std::move(payload)));
            if (!result)
                std::fprintf(stderr, "%s\n", result.error().message.c_str());
            return result.ok();
        }, [&] { payload = args; });
    }

    measure_driver_bytes(container, sas, test::build_dir() + "/quorvend-invoke", "");
    // QV_BENCH_BASELINE_DRIVER: a driver of another build, measured the same
    // way in the same run.
    if (const auto baseline = test::env("QV_BENCH_BASELINE_DRIVER"); baseline && !baseline->empty())
        measure_driver_bytes(container, sas, *baseline, " (baseline)");
    return 0;
}
