// Storage benchmark (not a test): list_blobs_detailed over a 5,000-blob
// container and uploads of 0.2, 2 and 20 MB against azurite, with the time
// per request. Run it inside the test services:
//   scripts/with-test-services.sh build/bench_storage
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "storage/listings.h"
#include "storage/storage_commands.h"
#include "storage/uploads.h"
#include "storage_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs `step` `runs` times (after `prepare`, which is not timed); prints
// min / median / max per request.
void measure(const char* label, int runs, const std::function<bool()>& step,
             const std::function<void()>& prepare = [] {}) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = Clock::now();
        if (!step()) {
            std::printf("%-44s FAILED\n", label);
            return;
        }
        times.push_back(milliseconds_since(start));
    }
    std::sort(times.begin(), times.end());
    std::printf("%-44s %3d runs  min %9.1f ms  median %9.1f ms  max %9.1f ms\n", label, runs, times.front(),
                times[times.size() / 2], times.back());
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

    std::size_t listed = 0;
    measure("list_blobs_detailed, 5,000 blobs", 5, [&] {
        auto entries = storage::list_blobs_detailed(*context, {test::kAzuriteAccount, container, sas, std::nullopt});
        if (!entries) {
            std::fprintf(stderr, "%s\n", entries.error().message.c_str());
            return false;
        }
        listed = entries->size();
        return true;
    });
    std::printf("  (entries per listing: %zu)\n", listed);
    // For scale: the emulator producing the same page for a reused plain
    // connection, without our client or parser.
    measure("  emulator alone, same listing (raw GET)", 5, [&] {
        return seed.send("GET", "/" + container + "?restype=container&comp=list&" + sas) == 200;
    });

    CommandTable table;
    storage::register_commands(table);
    const CommandEntry* upload_command = table.find("upload_blob_rest");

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
        Json args = {{"storageAccount", test::kAzuriteAccount}, {"containerName", container},
                     {"blobName", "upload.bin"}, {"data", Json::array()}, {"sasToken", sas}, {"contentType", "image/png"}};
        for (const auto byte : data)
            args["data"].push_back(byte);
        // The dispatcher moves the payload into the command; the copy for
        // each run is made before the clock starts.
        Json payload;
        measure((std::string("upload_blob_rest ") + label + " (JSON array args)").c_str(), runs, [&] {
            auto result = upload_command->run(*context, Args("upload_blob_rest", std::move(payload)));
            if (!result)
                std::fprintf(stderr, "%s\n", result.error().message.c_str());
            return result.ok();
        }, [&] { payload = args; });
    }
    return 0;
}
