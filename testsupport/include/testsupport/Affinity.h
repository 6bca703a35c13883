#pragma once
// The processors the calling thread may run on, narrowed for a scope (as taskset or a one-processor container
// leaves a program) and restored when the scope ends.

#include <sched.h>

#include <cstddef>
#include <vector>

namespace testsupport {

class Affinity {
public:
    Affinity() { m_saved = ::sched_getaffinity(0, sizeof m_mask, &m_mask) == 0; }
    ~Affinity()
    {
        if (m_saved) {
            ::sched_setaffinity(0, sizeof m_mask, &m_mask);
        }
    }
    Affinity(const Affinity&) = delete;
    Affinity& operator=(const Affinity&) = delete;

    /// The processors allowed when the object was made.
    std::vector<int> Allowed() const
    {
        std::vector<int> cpus;
        for (int cpu = 0; m_saved && cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_mask)) {
                cpus.push_back(cpu);
            }
        }
        return cpus;
    }

    /// Allows the first `count` of them only; false when there are fewer or the mask cannot be set.
    bool Narrow(std::size_t count) const
    {
        const std::vector<int> allowed = Allowed();
        if (allowed.size() < count) {
            return false;
        }
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (std::size_t k = 0; k < count; ++k) {
            CPU_SET(allowed[k], &mask);
        }
        return ::sched_setaffinity(0, sizeof mask, &mask) == 0;
    }

private:
    cpu_set_t m_mask{};
    bool m_saved = false;
};

}  // namespace testsupport
