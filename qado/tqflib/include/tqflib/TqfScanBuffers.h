#pragma once
// The value arrays of loaded scan spectra, handed back when a spectrum is let go, for the next spectrum to load
// into. A long spectrum's array (megabytes) freed at the top of the heap makes the allocator give its pages back
// to the system, and the next spectrum of the same length faults them in again; kept here, they are reused. The
// opened analysis owns the arrays kept (never anything that outlives it), at most kKept of each value type, so
// what it holds is bounded by its largest spectra, not by the length of the run.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <tuple>
#include <vector>

namespace KVRA::QADO::TQF {

class CScanBuffers {
public:
    /// Arrays kept of each value type.
    static constexpr std::size_t kKept = 4;

    /// An empty array: the kept one with the least room that holds `count` values, else the one with the most
    /// room (grown by its user), else a new one.
    template <class T>
    std::vector<T> Take(std::size_t count)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::vector<T>>& kept = Kept<T>();
        if (kept.empty()) {
            return {};
        }
        std::size_t chosen = 0;
        for (std::size_t i = 1; i < kept.size(); ++i) {
            const std::size_t room = kept[i].capacity();
            const std::size_t best = kept[chosen].capacity();
            const bool fits = room >= count;
            const bool bestFits = best >= count;
            if ((fits && (!bestFits || room < best)) || (!fits && !bestFits && room > best)) {
                chosen = i;
            }
        }
        std::vector<T> values = std::move(kept[chosen]);
        kept[chosen] = std::move(kept.back());
        kept.pop_back();
        values.clear();
        return values;
    }

    /// Keeps the room of `values` for a later Take. With kKept arrays kept already, the one with the least room
    /// among them and `values` is let go.
    template <class T>
    void Give(std::vector<T>&& values)
    {
        if (values.capacity() == 0) {
            return;
        }
        std::vector<T> dropped = std::move(values);  // freed after the lock is left
        std::lock_guard lock(m_mutex);
        std::vector<std::vector<T>>& kept = Kept<T>();
        if (kept.size() < kKept) {
            kept.reserve(kKept);
            kept.push_back(std::move(dropped));
            return;
        }
        std::size_t smallest = 0;
        for (std::size_t i = 1; i < kept.size(); ++i) {
            if (kept[i].capacity() < kept[smallest].capacity()) {
                smallest = i;
            }
        }
        if (kept[smallest].capacity() < dropped.capacity()) {
            std::swap(kept[smallest], dropped);
        }
    }

private:
    template <class T>
    std::vector<std::vector<T>>& Kept()
    {
        return std::get<std::vector<std::vector<T>>>(m_kept);
    }

    std::mutex m_mutex;
    std::tuple<std::vector<std::vector<std::uint8_t>>, std::vector<std::vector<std::int32_t>>,
               std::vector<std::vector<std::uint32_t>>, std::vector<std::vector<std::int64_t>>,
               std::vector<std::vector<float>>, std::vector<std::vector<double>>>
        m_kept;
};

}  // namespace KVRA::QADO::TQF
