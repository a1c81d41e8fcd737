/*
 * Reads a bridge call's request body asynchronously on the main loop. read_call_body checks the
 * caller's origin first, then hands the stream to a heap BodyReader that asks for 1 MiB blocks one
 * after another. Each block is appended and the size limit enforced. Once the first newline or the
 * end arrives, the head check runs on the text before it. The reader reports one outcome through
 * `done` and then deletes itself, holding its own stream reference until then.
 */
#include "app/call_body_reader.h"

#include <gio/gio.h>

#include "app_rules/bridge_message.h"
#include "app/thread_check.h"

namespace qv::app {

namespace {

constexpr const char* kUnreadable = "Refused a bridge call: its body could not be read, or is larger than 1 GiB";

// One body being read; it deletes itself once `done` has run.
class BodyReader {
public:
    BodyReader(GInputStream* stream, std::size_t limit, CallHeadCheck check_head, CallBodyDone done)
        : m_stream(G_INPUT_STREAM(g_object_ref(stream))), m_limit(limit), m_check_head(std::move(check_head)),
          m_done(std::move(done)) {}
    ~BodyReader() {
        QV_MAIN_THREAD_ONLY();
        g_object_unref(m_stream);
    }
    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;

    void read_next() {
        g_input_stream_read_bytes_async(m_stream, kBlock, G_PRIORITY_DEFAULT, nullptr, &BodyReader::on_read, this);
    }

private:
    // 1 MiB per read: a 3.5 MiB body takes four data reads plus an empty one that marks the end.
    static constexpr std::size_t kBlock = std::size_t{1} << 20;

    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
        QV_MAIN_THREAD_ONLY();
        auto* reader = static_cast<BodyReader*>(data);
        GError* error = nullptr;
        GBytes* block = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (block == nullptr) {
            g_clear_error(&error);
            reader->finish(make_error(kUnreadable));
            return;
        }
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(block, &size));
        // A zero-length block is GIO's end of stream.
        const bool ended = size == 0;
        // Checked before appending, so the buffer never grows past the limit. With a 1 GiB limit,
        // the block that would cross it is refused whole.
        if (reader->m_body.size() + size > reader->m_limit) {
            g_bytes_unref(block);
            reader->finish(make_error(kUnreadable));
            return;
        }
        // Only the newly appended bytes are searched for the newline, which keeps the scan linear
        // over many blocks.
        const std::size_t searched = reader->m_body.size();
        reader->m_body.append(bytes, size);
        g_bytes_unref(block);
        if (!reader->m_head_checked) {
            const auto line_end = reader->m_body.find('\n', searched);
            if (line_end != std::string::npos || ended) {
                reader->m_head_checked = true;
                // When the stream ended with no newline, line_end is npos and the whole body
                // becomes the head.
                const std::string_view head = std::string_view(reader->m_body).substr(0, line_end);
                if (auto checked = reader->m_check_head(head); !checked) {
                    reader->finish(std::move(checked).error());
                    return;
                }
            }
        }
        if (ended)
            reader->finish(std::move(reader->m_body));
        else
            reader->read_next();
    }

    // m_done runs before the delete, and nothing may touch the reader after finish returns.
    void finish(Result<std::string> outcome) {
        m_done(std::move(outcome));
        delete this;
    }

    GInputStream* m_stream;
    std::size_t m_limit;
    CallHeadCheck m_check_head;
    CallBodyDone m_done;
    std::string m_body;
    bool m_head_checked = false;
};

}  // namespace

void read_call_body(std::string_view caller_uri, GInputStream* stream, std::size_t limit, CallHeadCheck check_head,
                    CallBodyDone done) {
    QV_MAIN_THREAD_ONLY();
    // A page of another origin is refused before a byte of its body is read.
    if (auto caller = check_bridge_caller(caller_uri); !caller) {
        done(std::move(caller).error());
        return;
    }
    // A null stream counts as an empty body. The head check does not run for it, and done runs
    // before read_call_body returns.
    if (stream == nullptr) {
        done(std::string());
        return;
    }
    (new BodyReader(stream, limit, std::move(check_head), std::move(done)))->read_next();
}

}  // namespace qv::app
