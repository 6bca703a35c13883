#pragma once
// Forwards log events to other sinks on a worker thread of its own.

#include "logger/Logger.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kvra::logging::impl {

class AsyncSink : public ISink {
public:
    /// Starts the worker and registers the sink with the process-wide joiner, which stops every
    /// running sink when the process exits.
    explicit AsyncSink(std::vector<SinkEntry> targets);
    ~AsyncSink() override;

    /// Queues a copy of the event; never waits for the targets.
    void write(const LogEvent& event) override;

    /// Stops the worker after it has delivered what is queued; reports events that could not be
    /// delivered. A second call does nothing. Never throws.
    void stop() noexcept;

    std::size_t targetCount() const { return targets_.size(); }

    /// Keeps the running asynchronous sinks of the process and stops them at exit.
    class thread_joiner;

private:
    void async_write() noexcept;
    void deliver(const LogEvent& event);

    std::deque<LogEvent> queue_;
    std::mutex queueMutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    std::thread worker_;
    std::vector<SinkEntry> targets_;
    std::atomic<bool> finished_{false};
    std::mutex stopMutex_;
};

}  // namespace kvra::logging::impl
