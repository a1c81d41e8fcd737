// The dispatcher: exact name matching, one answer per call, slow blocking
// commands that never hold up quick ones, and the catch-all that keeps an
// exception from escaping a command.
#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "commands/all_commands.h"
#include "commands/host_services.h"
#include "support/no_events.h"

namespace qv::core {
namespace {

using namespace std::chrono_literals;

// Released once; waiters block until then (or the time limit).
class Gate {
public:
    // The flag is set under the mutex before notifying, so a waiter cannot check the predicate,
    // miss the notification and then sleep until the limit.
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Returns true once opened, or false if `limit` passes first; the predicate also absorbs
    // spurious wakeups, and once open, every later wait returns at once.
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// `m_events` is declared before `m_services`, which is built from it, so it is constructed first;
// each test builds its own `Dispatcher` over these services and `m_runtime`.
class DispatcherTest : public testing::Test {
protected:
    // Dispatches and waits for the one answer.
    Reply call(Dispatcher& dispatcher, const std::string& name, Payload payload = Json::object()) {
        // The promise is shared with the callback so that an answer arriving after the 60 s wait
        // has given up still sets a live promise, not one destroyed with this frame.
        auto answer = std::make_shared<std::promise<Reply>>();
        auto future = answer->get_future();
        const bool taken = dispatcher.dispatch_command(name, std::move(payload),
                                                       [answer](Reply reply) { answer->set_value(std::move(reply)); });
        // A name that is not taken is never answered through the callback, so the not-found reply
        // is built here for comparison.
        if (!taken)
            return Reply{false, command_not_found_text(name)};
        // Bounds a hung command; "no answer" then fails whatever equality the test checks.
        if (future.wait_for(60s) != std::future_status::ready)
            return Reply{false, "no answer"};
        return future.get();
    }

    test::NoEvents m_events;
    commands::HostServices m_services{m_events};
    Runtime m_runtime;
};

// Every near miss is refused: wrong case, leading or trailing space, a cut name, a trailing
// newline, camelCase and the empty name. The `answered` flag checks that a refused call never
// reaches its callback.
TEST_F(DispatcherTest, NamesMatchExactlyOrAreNotTaken) {
    const CommandTable table = commands::build_command_table();
    Dispatcher dispatcher(table, m_services.context(), m_runtime);
    for (const std::string name : {"Get_app_config", "GET_APP_CONFIG", "get_app_config ", " get_app_config",
                                   "get_app_confi", "get_app_config\n", "getAppConfig", ""}) {
        SCOPED_TRACE("[" + name + "]");
        std::atomic<bool> answered{false};
        EXPECT_FALSE(dispatcher.dispatch_command(name, Json::object(), [&](Reply) { answered = true; }));
        EXPECT_FALSE(answered.load());
    }
    // The name is inserted verbatim, so the trailing space shows up as two spaces before "not
    // found".
    EXPECT_EQ(command_not_found_text("get_app_config "), "Command get_app_config  not found");
    // The synchronous `run_now` path answers an unknown name with the same not-found text.
    EXPECT_EQ(dispatcher.run_now("Shell_open", Json::object()).text, "Command Shell_open not found");
}

// The expected text has `zeta` before `alpha`, so the JSON object keeps insertion order rather
// than sorting keys, and is written with no spaces.
TEST_F(DispatcherTest, SuccessIsCompactJsonInRecordOrderAndFailureIsTheBareText) {
    CommandTable table;
    table.add("record", Pool::Quick, {}, [](const Context&, const Args&) -> Result<Json> {
        Json out = Json::object();
        out["zeta"] = 1;
        out["alpha"] = Json::array({"x", nullptr});
        return out;
    });
    // A null result is still a success, written as the text `null`.
    table.add("nothing", Pool::Quick, {}, [](const Context&, const Args&) -> Result<Json> { return Json(nullptr); });
    // A failing command's message becomes the reply text with no prefix added.
    table.add("fails", Pool::Quick, {}, [](const Context&, const Args&) -> Result<Json> {
        return make_error("Failed to do it: because");
    });
    Dispatcher dispatcher(table, m_services.context(), m_runtime);

    const Reply record = call(dispatcher, "record");
    EXPECT_TRUE(record.ok);
    EXPECT_EQ(record.text, R"({"zeta":1,"alpha":["x",null]})");
    EXPECT_EQ(call(dispatcher, "nothing").text, "null");
    const Reply failed = call(dispatcher, "fails");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.text, "Failed to do it: because");
}

// A byte sequence comes back as bytes, written as the array of its numbers
// only when the answer is written.
TEST_F(DispatcherTest, ByteAnswersStayBytesUntilWritten) {
    CommandTable table;
    table.add("bytes", Pool::Quick, {}, [](const Context&, const Args&) -> Result<Json> {
        // `as_json` wraps the byte vector so the reply keeps it as bytes rather than as a JSON
        // array.
        return as_json(Result<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{137, 80, 0}));
    });
    Dispatcher dispatcher(table, m_services.context(), m_runtime);
    // Streams a reply through `write_value_text`, which hands the text over in pieces; `block` is
    // scratch space passed in by the caller.
    const auto written = [](const Reply& reply) {
        std::string block, text;
        write_value_text(reply, block, [&text](std::string_view piece) { text.append(piece); });
        return text;
    };

    const Reply bytes = call(dispatcher, "bytes");
    EXPECT_TRUE(bytes.ok);
    // The bytes travel in `reply.bytes` and the text stays empty until the reply is written.
    EXPECT_TRUE(bytes.text.empty());
    ASSERT_TRUE(bytes.bytes);
    EXPECT_EQ(written(bytes), "[137,80,0]");
    // A text reply is written exactly as its text.
    EXPECT_EQ(written(Reply{true, R"({"a":1})"}), R"({"a":1})");
}

// The entry declares `path`. When it is missing, the argument failure text comes back and `bodies`
// stays 0, since the counter is bumped only after the read succeeds. The extra `extra` member does
// not make the call fail.
TEST_F(DispatcherTest, ArgumentFailureStopsTheCallBeforeTheBody) {
    std::atomic<int> bodies{0};
    CommandTable table;
    table.add("needs_path", Pool::Quick, {"path"}, [&](const Context&, const Args& args) -> Result<Json> {
        QV_TRY(const std::string path, args.text("path"));
        ++bodies;
        return Json(path);
    });
    Dispatcher dispatcher(table, m_services.context(), m_runtime);
    EXPECT_EQ(call(dispatcher, "needs_path", Json::parse(R"({"url":"https://x.test/"})")).text,
              "invalid args `path` for command `needs_path`: command needs_path missing required key path");
    EXPECT_EQ(bodies.load(), 0);
    // A string result is written as a JSON string, quotes included.
    EXPECT_EQ(call(dispatcher, "needs_path", Json::parse(R"({"path":"p","extra":[1]})")).text, R"("p")");
    EXPECT_EQ(bodies.load(), 1);
}

// A command reads only the keys its table entry declares (the page's client
// is checked against that list): reading another one is a fault of ours,
// answered as an internal error whether or not the page sent the key.
TEST_F(DispatcherTest, AKeyTheEntryDoesNotDeclareIsAnInternalError) {
    // The entry declares only `path`, but the body also reads `width`. The two calls below show
    // the internal error whether or not the page sent `width`.
    CommandTable table;
    table.add("reads_more", Pool::Quick, {"path"}, [](const Context&, const Args& args) -> Result<Json> {
        QV_TRY(const std::string path, args.text("path"));
        QV_TRY(const auto width, args.optional_int("width"));
        return Json(path + std::to_string(width.value_or(0)));
    });
    Dispatcher dispatcher(table, m_services.context(), m_runtime);
    const std::string undeclared = "Internal error in command reads_more: it reads the undeclared argument width";
    EXPECT_EQ(call(dispatcher, "reads_more", Json::parse(R"({"path":"p","width":3})")).text, undeclared);
    EXPECT_EQ(call(dispatcher, "reads_more", Json::parse(R"({"path":"p"})")).text, undeclared);
}

// Three kinds of throw: a `std::exception` adds its message after a colon, a non-exception throw
// gives the bare prefix, and the JSON library's own throw on `.at("absent")` is only checked to be
// a failure.
TEST_F(DispatcherTest, CatchAllTurnsAThrowingCommandIntoOneErrorText) {
    CommandTable table;
    table.add("throws", Pool::Blocking, {},
              [](const Context&, const Args&) -> Result<Json> { throw std::runtime_error("boom"); });
    table.add("throws_other", Pool::Quick, {}, [](const Context&, const Args&) -> Result<Json> { throw 42; });
    table.add("json_throws", Pool::Quick, {}, [](const Context&, const Args&) -> Result<Json> {
        return Json(Json::object().at("absent"));
    });
    Dispatcher dispatcher(table, m_services.context(), m_runtime);

    std::atomic<int> answers{0};
    std::promise<Reply> first;
    // The callback counts every invocation but sets the promise only the first time, because a
    // second `set_value` would throw `std::future_error`.
    ASSERT_TRUE(dispatcher.dispatch_command("throws", Json::object(), [&](Reply reply) {
        if (answers++ == 0)
            first.set_value(std::move(reply));
    }));
    auto future = first.get_future();
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    const Reply reply = future.get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "Internal error in command throws: boom");
    EXPECT_EQ(call(dispatcher, "throws_other").text, "Internal error in command throws_other");
    EXPECT_FALSE(call(dispatcher, "json_throws").ok);
    // Leaves time for a second, wrong answer to arrive before the count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(answers.load(), 1);
}

// Proves that blocking commands get a thread each: if they shared a fixed pool sized to the cores,
// the slow ones would fill it and starve later calls.
TEST_F(DispatcherTest, SlowBlockingCommandsDoNotDelayQuickOrOtherBlockingOnes) {
    Gate gate;
    std::atomic<int> slow_started{0};
    CommandTable table;
    table.add("slow", Pool::Blocking, {}, [&](const Context&, const Args&) -> Result<Json> {
        ++slow_started;
        gate.wait(120s);
        return Json("slow done");
    });
    table.add("quick", Pool::Quick, {}, [](const Context&, const Args&) -> Result<Json> { return Json("quick"); });
    table.add("short_blocking", Pool::Blocking, {},
              [](const Context&, const Args&) -> Result<Json> { return Json("short"); });
    Dispatcher dispatcher(table, m_services.context(), m_runtime);

    // One finished call first: its thread now waits idle, and an idle thread
    // must not stand in for every task queued after it.
    EXPECT_EQ(call(dispatcher, "short_blocking").text, R"("short")");

    // More slow calls than the machine has cores: a fixed pool would be full.
    const int slow_calls = static_cast<int>(std::thread::hardware_concurrency()) + 8;
    // Counts answers; none may come while the gate is closed.
    std::atomic<int> slow_answers{0};
    for (int i = 0; i < slow_calls; ++i)
        ASSERT_TRUE(dispatcher.dispatch_command("slow", Json::object(), [&](Reply) { ++slow_answers; }));

    // The quick and short blocking calls must finish while every slow call still waits on the
    // gate.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call(dispatcher, "quick").text, R"("quick")");
    EXPECT_EQ(call(dispatcher, "short_blocking").text, R"("short")");
    // The bound is loose, to tolerate slow machines, but far below the slow calls' 120 s wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);  // the slow calls are held for 120 s
    EXPECT_EQ(slow_answers.load(), 0);
    // And every slow call is running, each on a thread of its own.
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         slow_started.load() < slow_calls && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    // Every slow call running at once can only happen if each has its own thread.
    EXPECT_EQ(slow_started.load(), slow_calls);

    // Releases all slow calls at once; each should then answer exactly once.
    gate.open();
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         slow_answers.load() < slow_calls && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(slow_answers.load(), slow_calls);
    EXPECT_EQ(slow_started.load(), slow_calls);
}

// Answers are delivered as commands finish, not in dispatch order: `waits` is dispatched first but
// must answer second.
TEST_F(DispatcherTest, CallsAnswerInCompletionOrder) {
    Gate gate;
    CommandTable table;
    table.add("waits", Pool::Blocking, {}, [&](const Context&, const Args&) -> Result<Json> {
        gate.wait(120s);
        return Json("waited");
    });
    table.add("quick", Pool::Quick, {}, [](const Context&, const Args&) -> Result<Json> { return Json("quick"); });
    Dispatcher dispatcher(table, m_services.context(), m_runtime);

    std::mutex mutex;
    std::vector<std::string> order;
    std::promise<void> both;
    // Called on dispatcher threads, hence the mutex; the promise is set when the second answer
    // arrives.
    auto record = [&](Reply reply) {
        std::lock_guard lock(mutex);
        order.push_back(reply.text);
        if (order.size() == 2)
            both.set_value();
    };
    ASSERT_TRUE(dispatcher.dispatch_command("waits", Json::object(), record));
    ASSERT_TRUE(dispatcher.dispatch_command("quick", Json::object(), record));
    // Opens the gate only after the quick answer is recorded, so the expected order does not
    // depend on timing; if nothing arrives within 60 s, the gate opens anyway and the order check
    // fails.
    for (const auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
        {
            std::lock_guard lock(mutex);
            if (!order.empty())
                break;
        }
        std::this_thread::sleep_for(10ms);
    }
    gate.open();
    ASSERT_EQ(both.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<std::string>{R"("quick")", R"("waited")"}));
}

}  // namespace
}  // namespace qv::core
