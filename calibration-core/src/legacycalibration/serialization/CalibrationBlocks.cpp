#include "calibration/legacycalibration/serialization/CalibrationBlocks.h"

#include <stdexcept>
#include <string>

#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::vlqlegacy::CALIBRATION::detail {

std::vector<double> ReadDoubles(CalibBlobReadAccess& access, std::size_t count)
{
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

}  // namespace kvra::vlqlegacy::CALIBRATION::detail
