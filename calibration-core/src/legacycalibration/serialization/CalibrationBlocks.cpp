/*
 * Reads and writes the binary calibration blocks of a blob: arrays of little-endian doubles,
 * simple polynomial blocks, and a HEVA2 block whose fixed part holds offsets to its sub-blocks.
 * Each offset is taken from the position where its block starts.
 */
#include "calibration/legacycalibration/serialization/CalibrationBlocks.h"

#include <stdexcept>
#include <string>

#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::vlqlegacy::CALIBRATION {

namespace detail {

std::vector<double> ReadDoubles(CalibBlobReadAccess& access, std::size_t count)
{
    // Each double takes 8 bytes, so 3 values need 24. The remaining byte count is checked before a
    // buffer of that size is allocated.
    const std::int64_t bytes = static_cast<std::int64_t>(8 * count);
    if (access.Tell() < 0 || access.Remaining() < bytes) {
        CalibratorUtil::ThrowReadFailed();
    }
    std::vector<unsigned char> buffer(static_cast<std::size_t>(bytes));
    CalibratorUtil::ReadAndThrow(access, buffer.data(), bytes);
    return KVRA::ZTL::GENERIC::DecodeLittleEndianValues<double>(buffer);
}

void WriteDoubles(CalibBlobWriteAccess& access, const std::vector<double>& values)
{
    // An empty array writes nothing; otherwise each value is encoded little-endian and all are
    // written in one call.
    if (values.empty()) {
        return;
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(8 * values.size());
    for (const double value : values) {
        KVRA::ZTL::GENERIC::AppendLittleEndian(bytes, value);
    }
    CalibratorUtil::WriteAndThrow(access, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void ThrowArrayTooLong(std::size_t size)
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
        "WriteCalibrationBlock: an array of " + std::to_string(size) +
        " values is longer than a calibration block can count (65535)"));
}

}  // namespace detail

void ReadCalibrationBlock(CalibBlobReadAccess& access, CCalibPolynomial& polynomial)
{
    CalibPolynomialElement element;
    ReadCalibrationBlock(access, element);
    // Fixed-part layout: parent mass at byte 0, minimum argument at 8 and maximum at 16; the first
    // array holds the coefficients.
    polynomial.parentMass = element.fixed.Get<double>(0);
    polynomial.minArg = element.fixed.Get<double>(8);
    polynomial.maxArg = element.fixed.Get<double>(16);
    polynomial.coefficients = std::move(element.arrays[0]);
}

void WriteCalibrationBlock(CalibBlobWriteAccess& access, const CCalibPolynomial& polynomial)
{
    CalibPolynomialElement element;
    // Mirrors the read, using the same offsets and storing the coefficients as array 0.
    element.fixed.Put(0, polynomial.parentMass);
    element.fixed.Put(8, polynomial.minArg);
    element.fixed.Put(16, polynomial.maxArg);
    element.arrays[0] = polynomial.coefficients;
    WriteCalibrationBlock(access, element);
}

void ReadCalibrationBlock(CalibBlobReadAccess& access, HEVA2CalibrationBlock& block)
{
    // This is the block's start, and every offset stored in its fixed part is relative to it.
    const std::int64_t base = access.Tell();
    ReadCalibrationBlock(access, block.fixed);
    // The global polynomial sits at the offset stored at byte 88.
    access.Seek(base + block.fixed.Get<std::uint32_t>(88));
    ReadCalibrationBlock(access, block.globalPolynomial);
    block.parentPolynomials.clear();
    // The parent count is at byte 84 and the offset of the first parent at 92; parents are read
    // back to back from there. A zero count or offset leaves the list empty, which is why it is
    // cleared first.
    const std::uint16_t parents = block.fixed.Get<std::uint16_t>(84);
    const std::uint32_t firstParent = block.fixed.Get<std::uint32_t>(92);
    if (parents != 0 && firstParent != 0) {
        access.Seek(base + firstParent);
        for (std::uint16_t i = 0; i < parents; ++i) {
            CCalibPolynomial parent;
            ReadCalibrationBlock(access, parent);
            block.parentPolynomials.push_back(std::move(parent));
        }
    }
    block.vc0.clear();
    // For the vc0 values, the count is at byte 86 and the offset at 96, and the values are read as
    // consecutive doubles; zero in either field leaves vc0 empty.
    const std::uint16_t vc0Count = block.fixed.Get<std::uint16_t>(86);
    const std::uint32_t vc0Offset = block.fixed.Get<std::uint32_t>(96);
    if (vc0Count != 0 && vc0Offset != 0) {
        access.Seek(base + vc0Offset);
        block.vc0 = detail::ReadDoubles(access, vc0Count);
    }
}

}  // namespace kvra::vlqlegacy::CALIBRATION
