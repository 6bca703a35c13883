#pragma once
// Per-thread search positions of function objects.
//
// A function object remembers, separately for every thread, where its last lookup ended, so that the next lookup
// of a nearby x starts there. The positions live in a small table per thread and kind of object, keyed by an id
// that no other object ever receives (a copy gets a new one); a destroyed object's entries are simply never found
// again and make room for others. A position is only a hint: its user checks it against its own sizes before use,
// and a missing or evicted entry starts from the beginning.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvra::math::detail {

/// An identity never handed out twice in the process: a copy receives a new one, an assignment keeps its own.
class ObjectId {
public:
    ObjectId() noexcept : m_value(next()) {}
    ObjectId(const ObjectId&) noexcept : m_value(next()) {}
    ObjectId& operator=(const ObjectId&) noexcept { return *this; }

    std::uint64_t value() const noexcept { return m_value; }

private:
    static std::uint64_t next() noexcept;

    std::uint64_t m_value;
};

/// The calling thread's entries of type T for objects of kind Owner, at most Slots of them; the least recently
/// used entry gives way to a new object.
template <class Owner, class T, std::size_t Slots = 8>
class ThreadPositions {
public:
    /// The calling thread's entry of the object; a value-initialised T when the thread has none (yet or any more).
    /// The reference stays valid until the same thread asks for another object of the same kind.
    static T& entry(const ObjectId& id)
    {
        thread_local Table table;
        return table.find(id.value());
    }

private:
    struct Table {
        std::array<std::uint64_t, Slots> ids{};
        std::array<std::uint64_t, Slots> lastUse{};
        std::array<T, Slots> values{};
        std::uint64_t clock = 0;

        T& find(std::uint64_t id)
        {
            ++clock;
            std::size_t oldest = 0;
            for (std::size_t i = 0; i < Slots; ++i) {
                if (ids[i] == id) {
                    lastUse[i] = clock;
                    return values[i];
                }
                if (lastUse[i] < lastUse[oldest]) {
                    oldest = i;
                }
            }
            ids[oldest] = id;
            lastUse[oldest] = clock;
            values[oldest] = T{};
            return values[oldest];
        }
    };
};

}  // namespace kvra::math::detail
