/*
 * Hands out process-wide unique ids from one relaxed atomic counter, starting at one.
 */
#include "math/ThreadPositions.h"

#include <atomic>

namespace kvra::math::detail {

std::uint64_t ObjectId::next() noexcept
{
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace kvra::math::detail
