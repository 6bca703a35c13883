#include "EncodePool.h"

#include <system_error>

namespace KVRA::MRV {

EncodePool::EncodePool(unsigned threads)
{
    m_workers.reserve(threads);
    try {
        for (unsigned i = 0; i < threads; ++i) {
            m_workers.emplace_back([this] { Work(); });
        }
    } catch (const std::system_error&) {
        // The system gives no further thread: the workers there are take the tasks, or, without any, the caller
        // runs each as it is submitted.
    } catch (...) {
        // No memory for a thread's state: stop those that run, the caller sees the error.
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& worker : m_workers) {
            worker.join();
        }
        throw;
    }
}

EncodePool::~EncodePool()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers) {
        worker.join();
    }
}

std::future<void> EncodePool::Submit(std::function<void()> task)
{
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> result = packaged.get_future();
    if (m_workers.empty()) {
        packaged();
        return result;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(packaged));
    }
    m_wake.notify_one();
    return result;
}

void EncodePool::Work()
{
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // The task's own exception goes to its future; nothing else can be thrown here.
        try {
            task();
        } catch (...) {
        }
    }
}

}  // namespace KVRA::MRV
