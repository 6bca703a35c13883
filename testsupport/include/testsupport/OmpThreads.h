#pragma once
// Runs the enclosed code with a fixed OpenMP thread count (dynamic adjustment off) and restores the former count.
// Only for suites built with OpenMP.

#include <omp.h>

namespace testsupport {

class OmpThreads {
public:
    explicit OmpThreads(int threads) : m_previous(omp_get_max_threads())
    {
        omp_set_dynamic(0);
        omp_set_num_threads(threads);
    }
    ~OmpThreads() { omp_set_num_threads(m_previous); }
    OmpThreads(const OmpThreads&) = delete;
    OmpThreads& operator=(const OmpThreads&) = delete;

private:
    int m_previous;
};

}  // namespace testsupport
