/*
 * Checks the external write and size handlers against an in-memory device. Each written record
 * carries the spectrum and segment numbers passed in, each plus one. A device that refuses a write
 * makes the handler throw a content exception. The size handler reports record and quick-info
 * sizes, and 0 for null input.
 */
#include "tqflib/TqfExternalWrite.h"

#include "TqfTestSupport.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/TestSerializationFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace external_write_test {

using namespace tqftest;
using KVRA::QADO::TESTING::LinearTestTransformator;

namespace {

// Collects every written byte in `received`. With `refuse` set, Write stores nothing and returns
// false, which drives the handler's failure path.
class MemoryDevice : public IWriteDevice {
public:
    bool Write(const void* bytes, std::uint32_t count) override
    {
        if (refuse) {
            return false;
        }
        const auto* data = static_cast<const std::uint8_t*>(bytes);
        received.insert(received.end(), data, data + count);
        return true;
    }
    std::vector<std::uint8_t> received;
    bool refuse = false;
};

}  // namespace

TEST(TqfExternalWrite, RecordsAreNumberedAsTheCallerSays)
{
    CExternalWriteHandler handler;
    auto extension = std::make_shared<CExtensionDataImpl>();
    ParameterValueCollectionEx<double> values;
    values.Add(7, 2.5);
    extension->AddExtension(values);

    MemoryDevice plain;
    // The same extension is written twice, once per value of the last argument, so the two byte
    // streams can be compared field by field.
    handler.WriteExtension(&plain, extension, 4, 2, false);
    MemoryDevice quick;
    handler.WriteExtension(&quick, extension, 4, 2, true);
    ASSERT_GE(plain.received.size(), 28u);
    ASSERT_EQ(28u, quick.received.size());  // the quick-info list is empty
    // The words at offsets 12, 16 and 20 must not depend on the quick-info flag.
    for (const std::size_t offset : {12u, 16u, 20u}) {
        EXPECT_EQ(U32At(plain.received, offset), U32At(quick.received, offset)) << offset;
    }
    EXPECT_EQ(0x2002u, U16At(quick.received, 12));
    // The passed 4 and 2 come back as 5 and 3, each plus one.
    EXPECT_EQ(5u, U32At(quick.received, 16));
    EXPECT_EQ(3u, U32At(quick.received, 20));
    // The count at offset 24 is 0 in the quick-info form, and 1 in the plain form for the one
    // extension added above.
    EXPECT_EQ(0u, U32At(quick.received, 24));
    EXPECT_EQ(1u, U32At(plain.received, 24));

    MemoryDevice device;
    auto scan = std::make_shared<CScanSpectrumImpl>();
    scan->SetIntensities(std::vector<float>{1.0f, 2.0f});
    handler.WriteScanSpectrum(&device, scan, 6, 0);
    // A 44-byte record plus 8 bytes for the two float intensities; 6 and 0 are stored as 7 and 1.
    EXPECT_EQ(44u + 8u, device.received.size());
    EXPECT_EQ(7u, U32At(device.received, 12));
    EXPECT_EQ(1u, U32At(device.received, 16));

    // A refused write becomes a CQADOContentException, while a null device returns without
    // throwing.
    device.refuse = true;
    EXPECT_THROW(handler.WriteScanSpectrum(&device, scan, 6, 0), CQADOContentException);
    handler.WriteScanSpectrum(nullptr, scan, 6, 0);  // nothing happens
}

TEST(TqfExternalWrite, SizesOfRecordsAndQuickInfoEntries)
{
    // The test serialization factory fixes the blob size that the quick-info size includes for the
    // calibration.
    KVRA::QADO::TESTING::InstallTestSerializationFactory();
    CExternalSizeHandler sizes;
    auto condition = std::make_shared<CSpectrumConditionImpl>();
    condition->SetCalibration(LinearTestTransformator::Create(1.0, 1.0));
    condition->SetParentMasses({300.0f, 200.0f});
    // 60, plus 8 for the two parent masses at 4 bytes each, plus the calibration blob less 4
    // bytes.
    EXPECT_EQ(60u + 8u + KVRA::QADO::TESTING::TestSerializationFactory::kBlobSize - 4u,
              sizes.GetQuickInfoSize(condition, nullptr, nullptr));
    EXPECT_EQ(0u, sizes.GetQuickInfoSize(nullptr, nullptr, nullptr));
    EXPECT_EQ(condition->Size(), sizes.GetSpectrumConditionSize(condition));
    auto line = std::make_shared<CLineSpectrumImpl>(kvra::calibration::ICalibrationTransformatorPtr{});
    // A line spectrum without a transformator sizes to 52 bytes.
    EXPECT_EQ(52u, sizes.GetLineSpectrumSize(line));
    EXPECT_EQ(0u, sizes.GetScanSpectrumSize(nullptr));
}

}  // namespace external_write_test
