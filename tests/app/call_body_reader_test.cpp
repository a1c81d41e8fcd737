// The byte channel's body reading against a real GIO stream that records
// how it is read: on which thread, how far, and whether the main loop ran
// another source while each read was under way. A call from another origin
// is refused unread; a message line that fails its checks stops the
// reading; an admitted large body is read without blocking the main loop.
#include "app/call_body_reader.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app_rules/bridge_message.h"

namespace qv::app {
namespace {

// What the stream saw. Reads come on GIO's worker threads or, from a reader
// that blocks, on the main thread itself.
struct ReadLog {
    std::mutex lock;
    std::condition_variable beat;
    std::thread::id main_thread;
    std::string body;
    std::size_t handed_out = 0;
    int reads = 0;
    int reads_on_main_thread = 0;
    // Reads during which a source the stream put on the main loop ran.
    int reads_with_main_loop_running = 0;
    int beats = 0;
};

struct RecordingStream {
    GInputStream parent;
    ReadLog* log;
};
struct RecordingStreamClass {
    GInputStreamClass parent_class;
};

gboolean count_beat(gpointer data) {
    auto* log = static_cast<ReadLog*>(data);
    std::lock_guard<std::mutex> guard(log->lock);
    ++log->beats;
    log->beat.notify_all();
    return G_SOURCE_REMOVE;
}

// A read off the main thread waits until the main loop has run a source of
// its own: proof that the loop is free while the body is read. A read on the
// main thread cannot wait for that and is only counted.
gssize recording_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
    ReadLog* log = reinterpret_cast<RecordingStream*>(stream)->log;
    std::unique_lock<std::mutex> guard(log->lock);
    ++log->reads;
    if (std::this_thread::get_id() == log->main_thread) {
        ++log->reads_on_main_thread;
    } else {
        const int seen = log->beats;
        g_idle_add(count_beat, log);
        log->beat.wait(guard, [log, seen] { return log->beats > seen; });
        ++log->reads_with_main_loop_running;
    }
    const gsize size = std::min<gsize>(count, log->body.size() - log->handed_out);
    std::memcpy(buffer, log->body.data() + log->handed_out, size);
    log->handed_out += size;
    return static_cast<gssize>(size);
}

GType recording_stream_type() {
    static const GType type = g_type_register_static_simple(
        G_TYPE_INPUT_STREAM, "QvRecordingStream", sizeof(RecordingStreamClass),
        [](gpointer klass, gpointer) { static_cast<GInputStreamClass*>(klass)->read_fn = recording_read; },
        sizeof(RecordingStream), nullptr, GTypeFlags{});
    return type;
}

GInputStream* recording_stream_new(ReadLog* log) {
    auto* stream = static_cast<RecordingStream*>(g_object_new(recording_stream_type(), nullptr));
    stream->log = log;
    return G_INPUT_STREAM(stream);
}

constexpr const char* kAppPage = "quorvend://localhost/";
const std::string kKey(64, 'a');

std::string message_line(const std::string& key) {
    return R"({"key":")" + key + R"(","cmd":"save","args":{"data":null},"bytes":[{"at":["data"],"length":0}]})";
}

struct Outcome {
    std::optional<Result<std::string>> read;
};

// Reads `body` as the channel does for a caller at `caller_uri`, running the
// main loop until the reader gives its one outcome.
Outcome read_body(ReadLog& log, const std::string& caller_uri, std::string body,
                  std::size_t limit = kMaxBridgeCallBytes) {
    log.main_thread = std::this_thread::get_id();
    log.body = std::move(body);
    GInputStream* stream = recording_stream_new(&log);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Outcome outcome;
    read_call_body(
        caller_uri, stream, limit,
        [](std::string_view head) { return check_bridge_call_head(kAppPage, head, kKey); },
        [&outcome, loop](Result<std::string> read) {
            outcome.read.emplace(std::move(read));
            g_main_loop_quit(loop);
        });
    g_object_unref(stream);
    if (!outcome.read)
        g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return outcome;
}

constexpr std::size_t kLargeBody = std::size_t{24} << 20;

TEST(CallBodyReader, ACallerOfAnotherOriginIsRefusedBeforeItsBodyIsRead) {
    struct Case {
        const char* caller;
        const char* refusal;
    };
    const Case cases[] = {
        {"https://login.example.test/authorize?x=1",
         "Refused a bridge call from https://login.example.test: only the application's own page may call the host"},
        {"about:blank", "Refused a bridge call from a page without an origin: only the application's own page may call the host"},
        {"quorvend://other/", "Refused a bridge call from quorvend://other: only the application's own page may call the host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller);
        ReadLog log;
        // Even the right key and a well-formed body do not get it read.
        const Outcome outcome = read_body(log, c.caller, message_line(kKey) + "\n");
        ASSERT_TRUE(outcome.read.has_value());
        ASSERT_FALSE(*outcome.read);
        EXPECT_EQ(outcome.read->error().message, c.refusal);
        EXPECT_EQ(log.reads, 0);
        EXPECT_EQ(log.handed_out, 0u);
    }
}

TEST(CallBodyReader, ABodyWhoseMessageLineFailsItsChecksIsNotReadOn) {
    struct Case {
        std::string line;
        const char* refusal;
    };
    const Case cases[] = {
        {message_line(std::string(64, 'b')), "Refused a bridge call: it did not come from the application's main frame"},
        {R"({"cmd":"save","args":{}})", "Refused a bridge call: the message has no command"},
        {"not json", "Refused a bridge call: the message is not JSON text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ReadLog log;
        const Outcome outcome = read_body(log, kAppPage, c.line + "\n" + std::string(kLargeBody, 'x'));
        ASSERT_TRUE(outcome.read.has_value());
        ASSERT_FALSE(*outcome.read);
        EXPECT_EQ(outcome.read->error().message, c.refusal);
        EXPECT_GE(log.handed_out, c.line.size() + 1);
        // The rest of the body stays unread.
        EXPECT_LT(log.handed_out, log.body.size() / 2);
    }
}

TEST(CallBodyReader, AnAdmittedLargeBodyIsReadInBlocksWithoutBlockingTheMainLoop) {
    ReadLog log;
    std::string body = message_line(kKey) + "\n";
    for (std::size_t i = 0; body.size() < kLargeBody; ++i)
        body.push_back(static_cast<char>(i * 7));
    const std::string sent = body;
    const Outcome outcome = read_body(log, kAppPage, std::move(body));
    ASSERT_TRUE(outcome.read.has_value());
    ASSERT_TRUE(*outcome.read) << outcome.read->error().message;
    EXPECT_TRUE(outcome.read->value() == sent);
    EXPECT_EQ(log.reads_on_main_thread, 0) << "a read blocked the main loop";
    // In blocks: the main loop ran between them, not once for the whole body.
    EXPECT_GT(log.reads_with_main_loop_running, 2);
    EXPECT_EQ(log.reads_with_main_loop_running, log.reads);
}

TEST(CallBodyReader, ABodyLargerThanTheLimitIsNotReadOn) {
    ReadLog log;
    const Outcome outcome =
        read_body(log, kAppPage, message_line(kKey) + "\n" + std::string(kLargeBody, 'x'), std::size_t{2} << 20);
    ASSERT_TRUE(outcome.read.has_value());
    ASSERT_FALSE(*outcome.read);
    EXPECT_EQ(outcome.read->error().message,
              "Refused a bridge call: its body could not be read, or is larger than 1 GiB");
    EXPECT_LT(log.handed_out, log.body.size() / 2);
}

}  // namespace
}  // namespace qv::app
