#include "tqflib/TqfTransformatorCache.h"

#include "qadotesting/LinearTestTransformator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace transformator_cache_test {

using KVRA::QADO::TQF::CTransformatorCache;
using kvra::calibration::ICalibrationTransformatorPtr;

struct Counting {
    int made = 0;
    ICalibrationTransformatorPtr operator()()
    {
        ++made;
        return std::make_shared<KVRA::QADO::TESTING::LinearTestTransformator>(0.0, static_cast<double>(made));
    }
};

// Consecutive spectra with the same calibration bytes share one transformator; other bytes get their own, and a
// blob met again among the last few is not parsed again.
TEST(TransformatorCache, SameBytesAreParsedOnce)
{
    CTransformatorCache cache;
    Counting make;
    const std::vector<std::uint8_t> a{1, 2, 3};
    const std::vector<std::uint8_t> b{1, 2, 4};
    const std::vector<std::uint8_t> prefix{1, 2};

    const auto first = cache.Get(a, std::ref(make));
    EXPECT_EQ(cache.Get(a, std::ref(make)), first);
    EXPECT_EQ(make.made, 1);
    const auto other = cache.Get(b, std::ref(make));
    EXPECT_NE(other, first);
    EXPECT_NE(cache.Get(prefix, std::ref(make)), first);
    EXPECT_EQ(make.made, 3);
    EXPECT_EQ(cache.Get(a, std::ref(make)), first);
    EXPECT_EQ(make.made, 3);

    // Once more blobs than it keeps came by, the oldest is parsed anew.
    for (std::uint8_t k = 10; k < 10 + CTransformatorCache::kEntries; ++k) {
        cache.Get(std::vector<std::uint8_t>{k}, std::ref(make));
    }
    const int before = make.made;
    EXPECT_NE(cache.Get(a, std::ref(make)), first);
    EXPECT_EQ(make.made, before + 1);
}

// A blob that cannot be parsed leaves nothing behind: the next request tries again.
TEST(TransformatorCache, AFailedParseIsNotKept)
{
    CTransformatorCache cache;
    const std::vector<std::uint8_t> bytes{7};
    EXPECT_THROW(cache.Get(bytes, []() -> ICalibrationTransformatorPtr { throw std::runtime_error("damaged"); }),
                 std::runtime_error);
    Counting make;
    EXPECT_NE(cache.Get(bytes, std::ref(make)), nullptr);
    EXPECT_EQ(make.made, 1);
}

}  // namespace transformator_cache_test
