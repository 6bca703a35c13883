#pragma once
// Worker threads that run the encoding of upcoming spectra while the conversion's thread writes earlier
// ones. A task's exception is kept in its future and raised where the writer waits for it; nothing thrown in
// a task leaves its worker.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace KVRA::MRV {

class EncodePool {
public:
    /// Starts `threads` workers (none for 0: Submit then runs the task at once on the caller's thread). Where the
    /// system gives fewer threads, the workers that started take the tasks, or the caller's thread without any; no
    /// memory for a thread's state raises std::bad_alloc.
    explicit EncodePool(unsigned threads);
    /// Drops the tasks not begun and waits for the running ones.
    ~EncodePool();
    EncodePool(const EncodePool&) = delete;
    EncodePool& operator=(const EncodePool&) = delete;

    /// Queues the task; its result or exception arrives through the future.
    std::future<void> Submit(std::function<void()> task);

private:
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

}  // namespace KVRA::MRV
