// quorvend-invoke: runs host commands without a window, through the same
// dispatcher, keychain and settings as the app.
//
// Each line of standard input is one request:
//   {"id": <any JSON>, "cmd": <command name>, "args": <JSON value; absent means {}>}
// Each answer is one line on standard output, in completion order (nothing
// else is written there; progress lines go to standard error):
//   {"id": <same>, "ok": <value>}   or   {"id": <same>, "err": <error text>}
// where the id is written as the request wrote it (white space between its
// tokens left out).
// An event the host would push to window `main` prints as
//   {"event": <name>, "payload": <value>}
// A line that is not such a request answers {"id": null, "err": <text>}; the
// driver goes on. At end of input it waits for every outstanding request and
// exits with status 0.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/all_commands.h"
#include "commands/host_services.h"
#include "core/dispatcher.h"
#include "core/json.h"
#include "core/json_reader.h"
#include "core/runtime.h"
#include "input_lines.h"

namespace {

// Answers and events come from many worker threads; each line is written
// whole and flushed at once so a reader sees it as soon as it exists.
// A line is written from its pieces, so a large answer is never copied
// into a line of its own, and a byte answer is formatted a block at a time
// into memory kept for the next one.
class OutputLines {
public:
    void write(std::initializer_list<std::string_view> pieces) {
        std::lock_guard lock(m_mutex);
        for (const auto piece : pieces)
            put(piece);
        end_line();
    }
    void write(std::string_view line) { write({line}); }

    // {"id":<id>,"ok":<value>}
    void write_answer(std::string_view id_text, const qv::core::Reply& reply) {
        std::lock_guard lock(m_mutex);
        for (const auto piece : {std::string_view("{\"id\":"), id_text, std::string_view(",\"ok\":")})
            put(piece);
        qv::core::write_value_text(reply, m_block, [](std::string_view piece) { put(piece); });
        put("}");
        end_line();
    }

private:
    // A block of a byte answer (about 1 MiB) goes to the descriptor in one
    // write, after what the stream holds; through the stream it would be
    // cut at the stream's buffer into three writes.
    static constexpr std::size_t kWrittenDirectly = 64 * 1024;

    static void put(std::string_view piece) {
        if (piece.size() < kWrittenDirectly) {
            std::fwrite(piece.data(), 1, piece.size(), stdout);
            return;
        }
        std::fflush(stdout);
        write_all(STDOUT_FILENO, piece);
    }
    // Writes all of `text`, waiting for room where the descriptor does not
    // block; on a failure the rest is lost, as with the stream.
    static void write_all(int fd, std::string_view text) {
        while (!text.empty()) {
            const ssize_t written = ::write(fd, text.data(), text.size());
            if (written > 0) {
                text.remove_prefix(static_cast<std::size_t>(written));
            } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd room{fd, POLLOUT, 0};
                ::poll(&room, 1, -1);
            } else if (!(written < 0 && errno == EINTR)) {
                return;
            }
        }
    }
    static void end_line() {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    std::mutex m_mutex;
    std::string m_block;
};

class PrintingEventSink final : public qv::core::EventSink {
public:
    explicit PrintingEventSink(OutputLines& out) : m_out(out) {}

    void emit(std::string_view window_label, std::string_view event, const qv::core::Json& payload) override {
        // Only window `main` exists; events for any other window reach nobody.
        if (window_label != "main")
            return;
        qv::core::Json line = qv::core::Json::object();
        line["event"] = std::string(event);
        line["payload"] = payload;
        m_out.write(qv::core::to_json_text(line));
    }

    void focus(std::string_view) override {}

private:
    OutputLines& m_out;
};

// Counts requests whose answer has not been written yet.
class Outstanding {
public:
    void add() {
        std::lock_guard lock(m_mutex);
        ++m_count;
    }
    void done() {
        std::lock_guard lock(m_mutex);
        if (--m_count == 0)
            m_idle.notify_all();
    }
    void wait_idle() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_count == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_count = 0;
};

std::string error_line(const std::string& id_text, const std::string& message) {
    return "{\"id\":" + id_text + ",\"err\":" + qv::core::to_json_text(qv::core::Json(message)) + "}";
}

struct Request {
    std::string id_text;  // the id as the line wrote it
    std::string command;
    qv::core::Json args;
};

// Reads one input line as a request, or answers why it is not one.
qv::Result<Request> read_request(qv::core::CallText line) {
    // The id is echoed in its own spelling: read back as a number it could
    // lose its sign ("-0") or its digits (beyond 2^64). Its text is taken
    // before the line's bytes move into the value read.
    auto id_text = qv::core::member_text(line, "id");
    QV_TRY_CONTEXT(qv::core::Json parsed, qv::core::read_call_json(line), "Invalid request line");
    if (!parsed.is_object())
        return qv::make_error("Invalid request line: expected a JSON object with \"id\" and \"cmd\"");
    const auto id = parsed.find("id");
    if (id == parsed.end())
        return qv::make_error("Invalid request line: missing \"id\"");
    const auto command = parsed.find("cmd");
    if (command == parsed.end() || !command->is_string())
        return qv::make_error("Invalid request line: \"cmd\" must be a command name (a JSON string)");
    if (!id_text)
        return qv::make_error("Invalid request line: missing \"id\"");
    const auto args = parsed.find("args");
    return Request{std::move(*id_text), std::move(command->get_ref<std::string&>()),
                   args == parsed.end() ? qv::core::Json::object() : std::move(*args)};
}

}  // namespace

int main() {
    // A reader that goes away must not kill the driver in the middle of a
    // command; a failed write is simply lost.
    std::signal(SIGPIPE, SIG_IGN);
    // Standard output carries only answers and events. What the host's parts
    // report on the C++ standard stream (the token vault's progress lines,
    // which the app shows on its standard output) goes to standard error.
    std::cout.rdbuf(std::cerr.rdbuf());
    // A pipe holds 64 KiB unless asked for more: a 70 MB answer would wait
    // for its reader thousands of times. Only a wish, as for the input.
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);

    OutputLines out;
    PrintingEventSink events(out);
    qv::commands::HostServices services(events);
    const qv::core::CommandTable table = qv::commands::build_command_table();
    qv::core::Runtime runtime;
    qv::core::Dispatcher dispatcher(table, services.context(), runtime);
    Outstanding outstanding;

    qv::tools::InputLines input(STDIN_FILENO);
    while (const auto line = input.next()) {
        auto request = read_request(*line);
        if (!request) {
            out.write(error_line("null", request.error().message));
            continue;
        }
        const std::string& id_text = request->id_text;
        outstanding.add();
        const bool taken = dispatcher.dispatch_command(
            request->command, qv::core::Payload(std::move(request->args)),
            [&out, &outstanding, id_text](qv::core::Reply reply) {
                if (reply.ok)
                    out.write_answer(id_text, reply);
                else
                    out.write(error_line(id_text, reply.text));
                outstanding.done();
            });
        if (!taken) {
            out.write(error_line(id_text, qv::core::command_not_found_text(request->command)));
            outstanding.done();
        }
    }

    outstanding.wait_idle();
    std::fflush(stdout);
    std::fflush(stderr);
    // Every answer is out. Background work that outlives the answers (a
    // detached opener being reaped) must not race static destruction.
    std::_Exit(0);
}
