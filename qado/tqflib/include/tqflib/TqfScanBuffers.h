#pragma once
// The value arrays of loaded scan spectra, handed back when a spectrum is let go, for the next spectrum to load
// into. A long spectrum's array (megabytes) freed at the top of the heap makes the allocator give its pages back
// to the system, and the next spectrum of the same length faults them in again; kept here, they are reused. The
// opened analysis owns the arrays kept (never anything that outlives it), at most kKept of each value type, so
// what it holds is bounded by its largest spectra, not by the length of the run.

#include <array>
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
        Kept<T>& kept = KeptOf<T>();
        if (kept.size == 0) {
            return {};
        }
        std::size_t chosen = 0;
        for (std::size_t i = 1; i < kept.size; ++i) {
            const std::size_t room = kept.arrays[i].capacity();
            const std::size_t best = kept.arrays[chosen].capacity();
            const bool fits = room >= count;
            const bool bestFits = best >= count;
            if ((fits && (!bestFits || room < best)) || (!fits && !bestFits && room > best)) {
                chosen = i;
            }
        }
        std::vector<T> values = std::move(kept.arrays[chosen]);
        if (chosen != --kept.size) {
            kept.arrays[chosen] = std::move(kept.arrays[kept.size]);
        }
        values.clear();
        return values;
    }

    /// Keeps the room of `values` for a later Take. With kKept arrays kept already, the one with the least room
    /// among them and `values` is let go. Allocates nothing: it is called as a spectrum is let go.
    template <class T>
    void Give(std::vector<T>&& values)
    {
        if (values.capacity() == 0) {
            return;
        }
        std::vector<T> dropped = std::move(values);  // freed after the lock is left
        std::lock_guard lock(m_mutex);
        Kept<T>& kept = KeptOf<T>();
        if (kept.size < kKept) {
            kept.arrays[kept.size++] = std::move(dropped);
            return;
        }
        std::size_t smallest = 0;
        for (std::size_t i = 1; i < kept.size; ++i) {
            if (kept.arrays[i].capacity() < kept.arrays[smallest].capacity()) {
                smallest = i;
            }
        }
        if (kept.arrays[smallest].capacity() < dropped.capacity()) {
            std::swap(kept.arrays[smallest], dropped);
        }
    }

private:
    /// The arrays kept of one value type: the first `size` of them.
    template <class T>
    struct Kept {
        std::array<std::vector<T>, kKept> arrays;
        std::size_t size = 0;
    };

    template <class T>
    Kept<T>& KeptOf()
    {
        return std::get<Kept<T>>(m_kept);
    }

    std::mutex m_mutex;
    std::tuple<Kept<std::uint8_t>, Kept<std::int32_t>, Kept<std::uint32_t>, Kept<std::int64_t>, Kept<float>,
               Kept<double>>
        m_kept;
};

}  // namespace KVRA::QADO::TQF
