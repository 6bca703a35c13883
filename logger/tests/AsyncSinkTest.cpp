/*
 * Tests the asynchronous sink, which queues events for a worker thread that fans them out to
 * target sinks, each with its own level threshold. The tests check four things: stop() or
 * destruction drains the queue in write order; each writer thread keeps its own order under
 * concurrent writes; a throwing target ends the worker, and stop() reports how many events were
 * left; and a forked process that exits without destroying its registry still gets every queued
 * line into the file. Delivery happens on another thread, so the tests read what targets received
 * only after stop(), destruction or process exit.
 */
#include "testsupport/LoggerCapture.h"
#include "testsupport/TempDir.h"

#include "logger/AsyncSink.h"
#include "logger/LoggerSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace async_sink_test {

using namespace kvra::logging;
using testsupport::CapturingSink;
using testsupport::ReportCapture;
using ::testing::HasSubstr;

namespace {

// Ten thousand events go to a TRACE target and a WARN target. Every tenth event (i = 0, 10, …,
// 9990) is WARN, so the WARN target must get exactly 1000 while the TRACE target gets all 10000 in
// order.
TEST(AsyncSinkTest, DeliversEveryEventInOrderBeforeStopping)
{
    auto all = std::make_shared<CapturingSink>();
    auto warnings = std::make_shared<CapturingSink>();
    impl::AsyncSink sink({{all, Level::TRACE}, {warnings, Level::WARN}});
    for (int i = 0; i < 10000; ++i) {
        sink.write({"event " + std::to_string(i) + "\n", i % 10 == 0 ? Level::WARN : Level::DEBUG});
    }
    // The assertions rely on stop() returning only after the queue is drained; otherwise the
    // counts below would race the worker.
    sink.stop();
    const auto events = all->events();
    ASSERT_EQ(events.size(), 10000U);
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(events[static_cast<std::size_t>(i)].text, "event " + std::to_string(i) + "\n");
    }
    EXPECT_EQ(warnings->events().size(), 1000U);
}

// Four threads write 2000 events each, tagged "thread index". Only per-thread order is checked,
// because the interleaving between threads is not fixed.
TEST(AsyncSinkTest, KeepsEachThreadsOrderWithManyWriters)
{
    auto target = std::make_shared<CapturingSink>();
    {
        impl::AsyncSink sink({{target, Level::TRACE}});
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&sink, t] {
                for (int i = 0; i < 2000; ++i) {
                    sink.write({std::to_string(t) + " " + std::to_string(i), Level::INFO});
                }
            });
        }
        for (auto& writer : writers) {
            writer.join();
        }
    }  // destruction stops and drains
    // next[t] is the index expected next from thread t. Each parsed event must carry exactly that
    // index, so any loss or reordering within one thread fails.
    int next[4] = {};
    const auto events = target->events();
    ASSERT_EQ(events.size(), 8000U);
    for (const auto& event : events) {
        std::istringstream fields(event.text);
        int thread = 0;
        int index = 0;
        fields >> thread >> index;
        ASSERT_EQ(index, next[thread]++);
    }
}

// Blocks on its first event until released, then throws.
class FailingSink : public impl::ISink {
public:
    // Signals entry first so the test knows the worker is inside this target, then waits under the
    // same mutex until release(). The throw that follows reaches the worker while later events are
    // still queued.
    void write(const impl::LogEvent&) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        throw std::runtime_error("target broke");
    }
    // Returns once write() has set entered_; the predicate covers a notification sent before this
    // wait began.
    void waitUntilEntered()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    // The flag is set under the lock before notifying, so the waiting write() cannot miss the
    // wake-up between its predicate check and its wait.
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

// The first event parks the worker in FailingSink, so the five later writes stay queued. After
// release the target throws and the worker ends. stop() must then report the exception with a
// thread id and count the 5 undelivered events.
TEST(AsyncSinkTest, ThrowingTargetEndsWorkerAndStopCountsWhatIsLeft)
{
    ReportCapture reports;
    auto failing = std::make_shared<FailingSink>();
    impl::AsyncSink sink({{failing, Level::TRACE}});
    sink.write({"first\n", Level::INFO});
    // Waiting here ensures the first event was taken off the queue before the five are written,
    // making the remaining count exactly 5 rather than 6.
    failing->waitUntilEntered();
    for (int i = 0; i < 5; ++i) {
        sink.write({"queued\n", Level::INFO});
    }
    failing->release();
    sink.stop();
    const std::string text = reports.all();
    EXPECT_THAT(text, ::testing::ContainsRegex("\\[tid=[0-9]+\\] Worker thread exception\n"));
    EXPECT_THAT(text, HasSubstr("target broke"));
    EXPECT_THAT(text, HasSubstr("There are 5 remaining events\n"));

    // The report count is taken before the second stop, so any new internal message from it would
    // show up as a size change.
    const auto before = reports.reports().size();
    sink.stop();  // a second stop is silent
    EXPECT_EQ(reports.reports().size(), before);
}

// A forked child logs 10000 INFO lines through an AsyncSink wrapping a RollingFileSink and exits
// with its registry still alive. The parent then requires the file to hold every line in order,
// showing that process exit drains the queue into the file.
TEST(AsyncSinkTest, QueuedEventsReachTheFileWhenTheProcessExits)
{
    testsupport::TempDir dir;
    const auto file = dir.Path() / "async.log";
    std::fflush(nullptr);  // nothing buffered may be written twice
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The registry is never destroyed here: only the exit of the process stops the worker.
        auto* registry = new LoggerRegistry{
            "<kvra-logconf><sink name=\"file\" class=\"kvra.logging.RollingFileSink\"><file-path>" + file.string() +
            "</file-path><max-file-size>0</max-file-size></sink>"
            "<sink name=\"async\" class=\"kvra.logging.AsyncSink\"><sink ref=\"file\"/></sink>"
            "<root level=\"INFO\"><sink ref=\"async\"/></root></kvra-logconf>"};
        const Logger logger = registry->getLogger("kvra.test.exit");
        for (int i = 0; i < 10000; ++i) {
            logger.log(Level::INFO, "event " + std::to_string(i));
        }
        // Exit code 3 marks a document that fell back to the built-in console, which lets the
        // parent tell a bad configuration apart from lost lines. std::exit runs the exit-time
        // cleanup that the child relies on to stop the worker.
        std::exit(registry->fellBackToDefault() ? 3 : 0);
    }
    int status = 0;
    // The child must exit normally with status 0; a fallback (3) or a crash fails here, before the
    // file is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::istringstream lines(testsupport::ReadFile(file));
    std::string line;
    int expected = 0;
    while (std::getline(lines, line)) {
        // Each line must end with the logger name and the next expected index, so gaps, duplicates
        // or reordering all fail.
        ASSERT_THAT(line, ::testing::EndsWith("kvra.test.exit: event " + std::to_string(expected)));
        ++expected;
    }
    EXPECT_EQ(expected, 10000);
}

}  // namespace

}  // namespace async_sink_test
