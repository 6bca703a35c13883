/*
 * Passes each event from the writing thread to a worker thread through a mutex-guarded queue, and
 * the worker delivers events to the target sinks in arrival order, filtered by each target's
 * threshold. write only appends and signals, async_write drains the queue, and stop sets the stop
 * flag, joins the worker once the queue is empty and clears the targets. Every live sink is
 * registered with the process-wide thread_joiner, which stops the ones still running when it is
 * destroyed at exit.
 */
#include "logger/AsyncSink.h"

#include "logger/InternalError.h"
#include "sysutils/SysUtils.h"

#include <cstdio>
#include <set>

namespace kvra::logging::impl {

/// The running asynchronous sinks of the process. Its one instance lives until process exit and
/// then stops every sink still registered, so queued events reach their targets before the end.
class AsyncSink::thread_joiner {
public:
    static thread_joiner& instance()
    {
        static thread_joiner joiner;
        return joiner;
    }

    void add(AsyncSink* sink)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sinks_.insert(sink);
    }

    void remove(AsyncSink* sink)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sinks_.erase(sink);
    }

    ~thread_joiner()
    {
        // The pointer is taken under the lock but stop runs outside it, because stop calls remove,
        // which takes the same mutex. Erasing afterwards also ends the loop for a sink whose stop
        // returned early and left its registration in place.
        while (true) {
            AsyncSink* sink = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (sinks_.empty()) {
                    break;
                }
                sink = *sinks_.begin();
            }
            sink->stop();  // removes itself
            std::lock_guard<std::mutex> lock(mutex_);
            sinks_.erase(sink);
        }
    }

private:
    thread_joiner() = default;

    std::mutex mutex_;
    std::set<AsyncSink*> sinks_;
};

AsyncSink::AsyncSink(std::vector<SinkEntry> targets) : targets_(std::move(targets))
{
    thread_joiner& joiner = thread_joiner::instance();  // exists before the first worker runs
    joiner.add(this);
    // If the thread cannot be started, the registration is undone so the joiner never calls stop
    // on a half-built sink.
    try {
        worker_ = std::thread([this] { async_write(); });
    } catch (...) {
        joiner.remove(this);
        throw;
    }
}

AsyncSink::~AsyncSink()
{
    stop();
}

void AsyncSink::write(const LogEvent& event)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.push_back(event);
    }
    wake_.notify_one();
}

void AsyncSink::deliver(const LogEvent& event)
{
    // A target gets the event only when its threshold is at most the event's level: with threshold
    // WARN (3), an INFO (2) event is skipped.
    for (const auto& target : targets_) {
        if (target.threshold <= event.level) {
            target.sink->write(event);
        }
    }
}

void AsyncSink::async_write() noexcept
{
    try {
        // After a stop request the events still queued are delivered before the worker ends.
        while (true) {
            std::unique_lock<std::mutex> lock(queueMutex_);
            wake_.wait(lock, [this] { return stopRequested_ || !queue_.empty(); });
            // The wait ended, so an empty queue here means a stop was requested and every queued
            // event has been delivered.
            if (queue_.empty()) {
                break;
            }
            LogEvent event = std::move(queue_.front());
            queue_.pop_front();
            // The lock is released before delivery so that write is not held up while slow targets
            // run.
            lock.unlock();
            deliver(event);
        }
    } catch (...) {
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "[tid=%llu] Worker thread exception\n",
                      static_cast<unsigned long long>(sys::threadId()));
        KVRA_LOG_INTERNAL_EXCEPTION(prefix);
    }
    finished_.store(true, std::memory_order_release);
}

void AsyncSink::stop() noexcept
{
    // stopMutex_ keeps a stop from the destructor and one from the joiner from running at the same
    // time; after the join the thread is no longer joinable, so later calls return at once.
    std::lock_guard<std::mutex> stopLock(stopMutex_);
    if (!worker_.joinable()) {
        return;
    }
    thread_joiner::instance().remove(this);
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    worker_.join();

    std::size_t remaining = 0;
    if (!finished_.load(std::memory_order_acquire)) {
        KVRA_LOG_INTERNAL(INTERNAL_WARN, "Irregular worker thread join, some logging events might got lost!\n");
        remaining = queue_.size();
    } else {
        std::lock_guard<std::mutex> lock(queueMutex_);
        remaining = queue_.size();
    }
    if (remaining > 0) {
        KVRA_LOG_INTERNAL_F(INTERNAL_ERROR, "There are %lu remaining events\n", static_cast<unsigned long>(remaining));
    }
    targets_.clear();
}

}  // namespace kvra::logging::impl
