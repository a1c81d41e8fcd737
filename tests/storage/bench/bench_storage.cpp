// Storage benchmark (not a test): small requests, list_blobs_detailed over a
// 5,000-blob container and uploads of 0.2, 2 and 20 MB against azurite, each
// with the time per request and, where there is one, a bare reference run in
// the same process beside it (ours / reference as a ratio); then uploads of
// 20 and 100 MB and a 20 MB read through the command driver (bytes as a JSON
// array, as the page sends and receives them) and from a page in a real
// window through the script bridge, each beside `curl` doing the same
// request. Run it inside the test services (the window needs their display):
//   scripts/with-test-services.sh build/bench_storage
// QV_BENCH_ONLY=driver runs only the driver's rows, =read only the driver's
// 20 MB read (of a blob curl puts first), =bytes the driver's and the
// window's, =listing the small read and the listing.
//
// Every measured path prints one row, a line of its own in the form
//   | path | ours | reference | ratio | target |
// (ours / reference medians of runs taken in turns, so both see the same
// load; a memory row has the driver's peak as ours and the allowed peak as
// reference; target "-" where none is set). Other lines are details. The
// machine's load average is printed before and after the rows. The ratios
// are read, never checked: the benchmark fails only when a request does.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/asset_scheme.h"
#include "app_rules/bridge_message.h"
#include "app/main_window.h"
#include "commands/all_commands.h"
#include "commands/host_services.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "storage/commands.h"
#include "storage/listing_parser.h"
#include "storage/listings.h"
#include "storage/reads.h"
#include "storage/uploads.h"
#include "storage_fixture.h"
#include "support/child_process.h"
#include "support/no_events.h"
#include "support/temp_folder.h"
#include "window_harness.h"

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

// The machine's load average (1, 5, 15 minutes) and its cores.
void print_load(const char* when) {
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    file >> one >> five >> fifteen;
    std::printf("load average %s: %.2f %.2f %.2f (%u cores)\n", when, one, five, fifteen,
                std::thread::hardware_concurrency());
}

// One row: | path | ours | reference | ratio | target |
void print_row(const std::string& path, const std::string& ours, const std::string& reference, double ratio,
               const std::string& target) {
    std::printf("| %s | %s | %s | %.2fx | %s |\n", path.c_str(), ours.c_str(), reference.c_str(), ratio,
                target.c_str());
    std::fflush(stdout);
}

std::string with_unit(double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

// Ours beside a reference, run in turns so both see the same machine load;
// prints the row of both medians and ours / reference.
void compare(const std::string& label, const std::string& reference_label, int runs, const std::function<bool()>& ours,
             const std::function<bool()>& reference, const std::string& target = "-") {
    Times mine, theirs;
    for (int i = 0; i < runs; ++i) {
        for (auto [step, into] : {std::pair{&ours, &mine}, std::pair{&reference, &theirs}}) {
            const auto start = Clock::now();
            if (!(*step)()) {
                std::printf("| %s | FAILED | %s | - | %s |\n", label.c_str(), reference_label.c_str(), target.c_str());
                return;
            }
            into->values.push_back(milliseconds_since(start));
        }
    }
    std::sort(mine.values.begin(), mine.values.end());
    std::sort(theirs.values.begin(), theirs.values.end());
    print_row(label + " (" + std::to_string(runs) + " runs)", with_unit(mine.median(), "ms"),
              with_unit(theirs.median(), "ms") + " " + reference_label, mine.median() / theirs.median(), target);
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
        grow(std::size_t{128} << 20);
    }
    ~DriverSession() {
        close(m_in);
        close(m_out);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }

    // Writes the line and reads the answer line (without "\n"; valid until
    // the next call); empty when the driver went away. The memory it is read
    // into is kept from call to call, as a client reading many answers would,
    // and is written once before the first call: the reader's own first
    // touch of fresh pages (costly on this kind of machine) and the copies of
    // a growing buffer are no part of the driver's time.
    std::string_view call(const std::string& line) {
        if (m_consumed > 0) {
            std::memmove(m_buffer.get(), m_buffer.get() + m_consumed, m_length - m_consumed);
            m_length -= m_consumed;
            m_consumed = 0;
        }
        if (!write_all(line) || !write_all("\n"))
            return {};
        std::size_t scanned = 0;
        while (true) {
            if (const void* newline = std::memchr(m_buffer.get() + scanned, '\n', m_length - scanned)) {
                const auto at = static_cast<std::size_t>(static_cast<const char*>(newline) - m_buffer.get());
                m_consumed = at + 1;
                return std::string_view(m_buffer.get(), at);
            }
            scanned = m_length;
            constexpr std::size_t kBlock = std::size_t{1} << 20;
            if (m_capacity - m_length < kBlock)
                grow(m_capacity * 2);
            const ssize_t got = read(m_out, m_buffer.get() + m_length, kBlock);
            if (got <= 0)
                return {};
            m_length += static_cast<std::size_t>(got);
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

    // Room for `capacity` bytes, the text read so far kept, every page
    // written once.
    void grow(std::size_t capacity) {
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
        if (m_length > 0)
            std::memcpy(bigger.get(), m_buffer.get(), m_length);
        std::memset(bigger.get() + m_length, 0, capacity - m_length);
        m_buffer = std::move(bigger);
        m_capacity = capacity;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    // The answers read: the 20 MB read's text fits without growing.
    std::size_t m_capacity = 0;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_length = 0;
    std::size_t m_consumed = 0;  // the part already answered
};

// `size` bytes of every byte value in one blob of the bench container, with
// curl doing the references: the same PUT from a file, a plain GET into
// nothing.
struct BlobPayload {
    static constexpr int kRuns = 5;
    // The 20 MB read and the 100 MB upload take a tenth of a second and
    // about a second and a half a turn, beside a reference a third faster:
    // their medians need more turns to settle than the rows around them.
    static constexpr int kReadRuns = 11;
    static constexpr int kLargeUploadRuns = 5;

    BlobPayload(const std::string& bench_container, const std::string& bench_sas, std::size_t size,
                std::string blob_name)
        : container(bench_container), sas(bench_sas), blob(std::move(blob_name)), data(size), files("qv-bench-") {
        // The page makes the same numbers (window_page_script).
        std::uint32_t state = 12345;
        for (auto& byte : data) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(state >> 24);  // every value, so the text is as long as real images give
        }
        files.write("data.bin", std::string(data.begin(), data.end()));
    }

    std::string url() const {
        return "https://" + std::string(qv::test::kAzuriteAccount) + "." + qv::test::kTestBlobDomain + "/" + container +
               "/" + blob + "?" + sas;
    }
    std::function<bool()> curl(std::vector<std::string> request) const {
        std::vector<std::string> argv = {"curl", "-sS", "-f", "--cacert", qv::test::required_env("QV_TEST_CA_FILE"),
                                         "--connect-to", qv::test::azurite_connect_to(), "-o", "/dev/null"};
        argv.insert(argv.end(), request.begin(), request.end());
        return [argv] { return qv::test::run_child(argv).exit_code == 0; };
    }
    std::function<bool()> curl_put() const {
        return curl({"-X", "PUT", "-H", "x-ms-blob-type: BlockBlob", "-H", "x-ms-version: 2025-11-05", "-H",
                     "Content-Type: application/octet-stream", "--data-binary", "@" + files.path() + "/data.bin", url()});
    }
    std::function<bool()> curl_get() const { return curl({url()}); }

    std::string container;
    std::string sas;
    std::string blob;
    std::vector<std::uint8_t> data;
    qv::test::TempFolder files;
};

using TwentyMegabytes = BlobPayload;

// What the storage commands need to reach azurite under the production URL
// forms, as the driver's environment or this process's own.
std::vector<std::pair<std::string, std::string>> storage_environment() {
    return {{"QUORVEND_BLOB_ENDPOINT_DOMAIN", qv::test::kTestBlobDomain},
            {"QUORVEND_CONNECT_TO", qv::test::azurite_connect_to()},
            {"QUORVEND_CA_FILE", qv::test::required_env("QV_TEST_CA_FILE")}};
}

// An upload through the driver beside curl doing the same PUT, and the
// driver's peak memory over those uploads beside the most it may take
// (twice the payload and 100 MiB). `program` is the driver to run (another
// build's, to compare two in one run).
void measure_driver_upload(const BlobPayload& bytes, int runs, const std::string& program,
                           const std::string& label_suffix) {
    using namespace qv;
    const std::string size = std::to_string(bytes.data.size() / 1'000'000) + " MB";
    // The line as the page writes it (JSON.stringify of an array of numbers).
    std::string upload_line = "{\"id\":1,\"cmd\":\"upload_blob_rest\",\"args\":{\"storageAccount\":\"" +
                              std::string(test::kAzuriteAccount) + "\",\"containerName\":\"" + bytes.container +
                              "\",\"blobName\":\"" + bytes.blob + "\",\"data\":";
    upload_line += core::to_json_text(core::Json::binary(bytes.data));
    upload_line += ",\"sasToken\":\"" + bytes.sas + "\",\"contentType\":\"application/octet-stream\"}}";
    DriverSession driver(program, storage_environment());
    compare("upload " + size + " through the driver" + label_suffix, "curl --data-binary, same PUT", runs,
            [&] {
                const std::string_view answer = driver.call(upload_line);
                if (answer.find("\"ok\":\"Successfully uploaded blob: ") == std::string::npos) {
                    std::fprintf(stderr, "upload through the driver: %s\n", std::string(answer.substr(0, 300)).c_str());
                    return false;
                }
                return true;
            },
            bytes.curl_put(), "<= 1.5x");
    const double payload_mib = static_cast<double>(bytes.data.size()) / (1 << 20);
    const double allowed = 2 * payload_mib + 100;
    const double peak = driver.peak_mib();
    print_row("upload " + size + " through the driver" + label_suffix + ", peak memory", with_unit(peak, "MiB"),
              with_unit(allowed, "MiB") + " (2x the payload + 100 MiB)", peak / allowed, "<= 1.00x");
}

// The 20 MB read through the driver beside curl's plain GET of the blob.
void measure_driver_read(const BlobPayload& bytes, const std::string& program, const std::string& label_suffix) {
    using namespace qv;
    const std::string data_text = core::to_json_text(core::Json::binary(bytes.data));
    const std::string read_line = core::to_json_text(core::Json{
        {"id", 2}, {"cmd", "fetch_azure_blob_bytes"},
        {"args", {{"args", {{"storageAccount", test::kAzuriteAccount}, {"containerName", bytes.container}, {"blobName", bytes.blob}, {"sasToken", bytes.sas}}}}}});
    DriverSession driver(program, storage_environment());
    compare("read " + std::to_string(bytes.data.size() / 1'000'000) + " MB through the driver" + label_suffix,
            "curl, plain GET of the blob", BlobPayload::kReadRuns,
            [&] {
                // {"id":2,"ok":<the array>}
                const std::string_view answer = driver.call(read_line);
                if (answer.size() != data_text.size() + 14 || answer.compare(13, data_text.size(), data_text) != 0) {
                    std::fprintf(stderr, "read through the driver: %s\n", std::string(answer.substr(0, 300)).c_str());
                    return false;
                }
                return true;
            },
            bytes.curl_get(), "<= 1.5x");
    std::printf("  (driver's peak memory over %d reads: %.0f MiB)\n", BlobPayload::kReadRuns, driver.peak_mib());
}

// The driver's rows: uploads of 20 and 100 MB and the 20 MB read (which
// reads the blob the 20 MB upload wrote).
void measure_driver_bytes(const BlobPayload& twenty, const std::string& program, const std::string& label_suffix) {
    std::printf("\nbytes through the driver%s: %s\n", label_suffix.c_str(), program.c_str());
    measure_driver_upload(twenty, BlobPayload::kRuns, program, label_suffix);
    {
        const BlobPayload hundred(twenty.container, twenty.sas, 100'000'000, "bytes-100mb.bin");
        measure_driver_upload(hundred, BlobPayload::kLargeUploadRuns, program, label_suffix);
    }
    measure_driver_read(twenty, program, label_suffix);
}

// The 20 MB upload and read from a page in a real window, as the front-end
// makes them: the page turns its bytes into an array of numbers and calls
// `upload_blob_rest` through the script bridge; it reads them back with
// `download_blob_bytes` into a Uint8Array. The window, its bridge, the
// dispatcher and the host's command table are the app's own; the times are
// the page's, from the call until its promise settles.
void measure_window_bytes(const TwentyMegabytes& bytes) {
    using namespace qv;
    std::printf("\n20 MB of bytes from a page in the window, through the script bridge\n");
    if (!test::start_gtk()) {
        std::printf("  no display: run through scripts/with-test-services.sh\n");
        return;
    }
    for (const auto& [name, value] : storage_environment())
        ::setenv(name.c_str(), value.c_str(), 1);
    test::NoEvents events;
    commands::HostServices services(events);
    const core::CommandTable table = commands::build_command_table();
    core::Runtime runtime;
    core::Dispatcher dispatcher(table, services.context(), runtime);

    auto assets = std::make_shared<test::TestAssets>();
    assets->add("/", "<!doctype html><html><head><title>bench</title></head><body>bench</body></html>");
    WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
    app::register_asset_scheme(web_context, assets);
    app::BridgeRoutes routes{[&dispatcher](std::string name, core::Payload payload, core::Responder responder) {
                                 return dispatcher.dispatch_command(std::move(name), std::move(payload),
                                                                    std::move(responder));
                             },
                             nullptr, "main"};
    {
        app::MainWindow window(web_context, frontend::WindowConfig{}, false,
                               app::NavigationRule(std::vector<std::string>{std::string(app::kAppOrigin)}),
                               std::move(routes), [](app::MainWindow&) {});
        bool loaded = false;
        g_signal_connect(window.web_view(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                             if (event == WEBKIT_LOAD_FINISHED)
                                 *static_cast<bool*>(flag) = true;
                         }),
                         &loaded);
        webkit_web_view_load_uri(window.web_view(), (std::string(app::kAppOrigin) + "/").c_str());
        if (!test::spin_until([&loaded] { return loaded; })) {
            std::printf("  FAILED: the page did not load\n");
            return;
        }
        const auto run = [&window](const std::string& body) {
            return test::run_page_function(window.web_view(), body, std::chrono::seconds(120));
        };
        // The same numbers as TwentyMegabytes, made by the page itself.
        const auto made = run("const size = " + std::to_string(bytes.data.size()) + R"JS(;
            const data = new Uint8Array(size);
            let state = 12345;
            for (let i = 0; i < size; ++i) {
              state = (Math.imul(state, 1103515245) + 12345) >>> 0;
              data[i] = state >>> 24;
            }
            window.benchBytes = data;
            // The same bytes as the array of numbers a page may hold instead.
            window.benchNumbers = Array.from(data);
            return data[0] + ',' + data[size - 1];)JS");
        const std::string expected_ends =
            std::to_string(bytes.data.front()) + "," + std::to_string(bytes.data.back());
        if (!made.ok || made.text != expected_ends) {
            std::printf("  FAILED: the page's bytes are not the bench's (%s)\n", made.text.c_str());
            return;
        }
        const core::Json blob = {{"storageAccount", test::kAzuriteAccount},
                                 {"containerName", bytes.container},
                                 {"blobName", bytes.blob},
                                 {"sasToken", bytes.sas}};
        const std::string blob_args = core::to_json_text(blob);
        const auto step = [&run](const std::string& body, const std::string& wanted) {
            return [&run, body, wanted] {
                const auto result = run(body);
                if (!result.ok || result.text.rfind(wanted, 0) != 0) {
                    std::fprintf(stderr, "from the page: %s\n", result.text.substr(0, 300).c_str());
                    return false;
                }
                return true;
            };
        };
        // The front-end hands its Uint8Array to the bridge; a page may also
        // pass an array of numbers it holds, as the command's JSON form has it.
        const std::string upload = "const args = " + blob_args + R"JS(;
            args.contentType = 'application/octet-stream';
            args.data = )JS";
        const std::string sent = R"JS(;
            return await window.__QUORVEND__.invoke('upload_blob_rest', args);)JS";
        compare("upload_blob_rest 20 MB, page, Uint8Array", "curl --data-binary, same PUT", TwentyMegabytes::kRuns,
                step(upload + "window.benchBytes" + sent, "Successfully uploaded blob: "), bytes.curl_put());
        compare("upload_blob_rest 20 MB, page, array of numbers", "curl --data-binary, same PUT",
                TwentyMegabytes::kRuns, step(upload + "window.benchNumbers" + sent, "Successfully uploaded blob: "),
                bytes.curl_put());
        // Read back as the front-end reads it (bytes asked for as bytes), and
        // as the array of numbers of the command's JSON form.
        const std::string check = R"JS(
            const want = window.benchBytes;
            if (read.length !== want.length) return 'read ' + read.length + ' bytes';
            for (let i = 0; i < want.length; i += 4099)
              if (read[i] !== want[i]) return 'differs at ' + i;
            return 'same';)JS";
        compare("download_blob_bytes 20 MB, page, as bytes", "curl, plain GET of the blob", TwentyMegabytes::kRuns,
                step("const read = await window.__QUORVEND__.invoke('download_blob_bytes', " + blob_args +
                         ", { bytesAnswer: true });" + check,
                     "same"),
                bytes.curl_get());
        compare("download_blob_bytes 20 MB, page, array of numbers", "curl, plain GET of the blob",
                TwentyMegabytes::kRuns,
                step("const read = Uint8Array.from(await window.__QUORVEND__.invoke('download_blob_bytes', " + blob_args +
                         "));" + check,
                     "same"),
                bytes.curl_get());
    }
    g_object_unref(web_context);
}

// The small read, the 5,000-blob listing and its parse, and the uploads by
// typed call and from a JSON array.
int measure_requests(qv::test::StorageContext& context, qv::test::Seeder& seed, const std::string& container,
                     const std::string& sas) {
    using namespace qv;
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
    compare("listing of 5,000 blobs (list_blobs_detailed)", "curl program, same page", 9, [&] {
        auto entries = storage::list_blobs_detailed(*context, {test::kAzuriteAccount, container, sas, std::nullopt});
        if (!entries) {
            std::fprintf(stderr, "%s\n", entries.error().message.c_str());
            return false;
        }
        listed = entries->size();
        return true;
    }, [&] { return test::run_child(curl_argv).exit_code == 0; }, "<= 1.05x");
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

    return 0;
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

    const std::string only = test::env("QV_BENCH_ONLY").value_or("");
    print_load("before");
    std::printf("| path | ours | reference | ratio | target |\n|---|---|---|---|---|\n");
    if (only.empty() || only == "listing")
        if (const int failed = measure_requests(context, seed, container, sas); failed != 0)
            return failed;
    if (only == "read") {
        const BlobPayload bytes(container, sas, 20'000'000, "bytes-20mb.bin");
        if (!bytes.curl_put()()) {
            std::fprintf(stderr, "could not put the blob to read\n");
            return 1;
        }
        measure_driver_read(bytes, test::build_dir() + "/quorvend-invoke", "");
        if (const auto baseline = test::env("QV_BENCH_BASELINE_DRIVER"); baseline && !baseline->empty())
            measure_driver_read(bytes, *baseline, " (baseline)");
    } else if (only != "listing") {
        const BlobPayload bytes(container, sas, 20'000'000, "bytes-20mb.bin");
        measure_driver_bytes(bytes, test::build_dir() + "/quorvend-invoke", "");
        // QV_BENCH_BASELINE_DRIVER: a driver of another build, measured the
        // same way in the same run.
        if (const auto baseline = test::env("QV_BENCH_BASELINE_DRIVER"); baseline && !baseline->empty())
            measure_driver_bytes(bytes, *baseline, " (baseline)");
        if (only != "driver")
            measure_window_bytes(bytes);
    }
    print_load("after");
    return 0;
}
