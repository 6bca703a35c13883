/*
 * Reads and writes the small fixed-size headers and the two TOF temperature-correction extension
 * blocks of a calibration blob, and maps a transformator's temperature compensation onto those
 * blocks. Each block is handled as a byte array with fields at fixed little-endian offsets,
 * followed by arrays of doubles that the fixed part locates by an offset from the block start and
 * a 16-bit count. Readers check the magic number, read the arrays, then seek to the block start
 * plus its stored size; writers compute sizes and offsets so the arrays follow the fixed part
 * directly. MapPXV2TQF copies a transformator's compensation values into a block and rejects
 * transformators whose functional constants are not temperature compensated.
 */
#include "calibration/legacycalibration/serialization/CalibrationExtensionBlocks.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

#include "calibration/ICalibrationConstantsFunctionalTemperatureCompensation.h"
#include "calibration/legacycalibration/serialization/CalibrationBlocks.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "ztl/LittleEndian.h"

namespace kvra::vlqlegacy::CALIBRATION {

namespace {

using KVRA::ZTL::GENERIC::LoadLittleEndianAt;
using KVRA::ZTL::GENERIC::StoreLittleEndianAt;

template <std::size_t Size>
using Bytes = std::array<std::uint8_t, Size>;

// Decodes a little-endian T at the given byte offset of a fixed buffer.
template <class T, std::size_t Size>
T Load(const Bytes<Size>& bytes, std::size_t offset)
{
    T value{};
    LoadLittleEndianAt(std::span<const std::uint8_t>(bytes), offset, value);
    return value;
}

template <class T, std::size_t Size>
void Store(Bytes<Size>& bytes, std::size_t offset, T value)
{
    StoreLittleEndianAt(std::span<std::uint8_t>(bytes), offset, value);
}

template <std::size_t Size>
void ReadFixed(CalibBlobReadAccess& access, Bytes<Size>& bytes)
{
    CalibratorUtil::ReadAndThrow(access, bytes.data(), static_cast<std::int64_t>(Size));
}

template <std::size_t Size>
void WriteFixed(CalibBlobWriteAccess& access, const Bytes<Size>& bytes)
{
    CalibratorUtil::WriteAndThrow(access, bytes.data(), static_cast<std::int64_t>(Size));
}

/// An array behind a block's fixed part: read when its stored offset and count are both non-zero.
std::vector<double> ReadArray(CalibBlobReadAccess& access, std::int64_t base, std::uint32_t offset,
                              std::uint16_t count)
{
    if (offset == 0 || count == 0) {
        return {};
    }
    access.Seek(base + offset);
    return detail::ReadDoubles(access, count);
}

/// Reads a TOF block's fixed part and checks its magic number; returns the block's start.
template <std::size_t Size>
std::int64_t ReadTofBlockFixed(CalibBlobReadAccess& access, Bytes<Size>& bytes, std::uint16_t magic,
                               const char* wrongMagic)
{
    // The magic number occupies the first two bytes. A mismatch throws, with the expected and the
    // found value appended to wrongMagic.
    const std::int64_t base = access.Tell();
    ReadFixed(access, bytes);
    const auto found = Load<std::uint16_t>(bytes, 0);
    if (found != magic) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(wrongMagic + std::to_string(magic) +
                                                      " but m_Data.stHeader.usMagicNumber = " + std::to_string(found)));
    }
    return base;
}

/// A block's size field: the fixed part and every array behind it. Arrays are counted in 16 bits.
std::uint32_t BlockSize(std::int64_t fixedSize, std::size_t doubles)
{
    // For example, 3 doubles behind the fixed part give fixedSize + 24.
    return static_cast<std::uint32_t>(fixedSize + static_cast<std::int64_t>(8 * doubles));
}

std::uint16_t ArrayCount(const std::vector<double>& values)
{
    // More than 65535 values cannot be counted in 16 bits, so they are refused instead of wrapped.
    if (values.size() > std::numeric_limits<std::uint16_t>::max()) {
        detail::ThrowArrayTooLong(values.size());
    }
    return static_cast<std::uint16_t>(values.size());
}

}  // namespace

void CalibrationContentHeader::Read(CalibBlobReadAccess& access)
{
    Bytes<size> bytes{};
    ReadFixed(access, bytes);
    // Header layout: the type id is in bytes 0–1 and the QPX flag in bytes 2–3.
    typeId = Load<std::uint16_t>(bytes, 0);
    qpxFlag = Load<std::uint16_t>(bytes, 2);
}

void CalibrationContentHeader::Write(CalibBlobWriteAccess& access) const
{
    Bytes<size> bytes{};
    Store(bytes, 0, typeId);
    Store(bytes, 2, qpxFlag);
    WriteFixed(access, bytes);
}

void CALIB_EXTENSION_BLOCK_INFO::Read(CalibBlobReadAccess& access)
{
    Bytes<size> bytes{};
    ReadFixed(access, bytes);
    // Layout: magic number at byte 0, calib mode at 4 and decorator calib mode at 8; bytes 2 and 3
    // are not read.
    usMagicNumber = Load<std::uint16_t>(bytes, 0);
    calibMode = Load<std::uint32_t>(bytes, 4);
    decoratorCalibMode = Load<std::uint32_t>(bytes, 8);
}

void CALIB_EXTENSION_BLOCK_INFO::Write(CalibBlobWriteAccess& access) const
{
    Bytes<size> bytes{};
    Store(bytes, 0, usMagicNumber);
    Store(bytes, 4, calibMode);
    Store(bytes, 8, decoratorCalibMode);
    WriteFixed(access, bytes);
}

void TofTempCorrCalibrationExtensionBlock::Read(CalibBlobReadAccess& access)
{
    Bytes<fixedSize> bytes{};
    const std::int64_t base = ReadTofBlockFixed(
        access, bytes, TOF_COR_CALIB_EXTENSION_BLOCK_MAGIC,
        "VerifyExtensionInfoHeader(const CALIB_EXTENSION_BLOCK_INFO& header): Magic number is not "
        "TOF_COR_CALIB_EXTENSION_BLOCK_MAGIC. Expected ");
    usMagicNumber = Load<std::uint16_t>(bytes, 0);
    // Layout: magic number at byte 0, block size at 4, compensation mode at 8, temperature offset
    // at 12 and temperature count at 16.
    compensationMode = Load<std::uint32_t>(bytes, 8);
    temperatures = ReadArray(access, base, Load<std::uint32_t>(bytes, 12), Load<std::uint16_t>(bytes, 16));
    // Seeking to the start plus the stored size puts the reader after the whole block, however
    // much the arrays took.
    access.Seek(base + Load<std::uint32_t>(bytes, 4));
}

void TofTempCorrCalibrationExtensionBlock::Write(CalibBlobWriteAccess& access) const
{
    // The count is taken first, so an overlong array throws before any byte is written.
    const std::uint16_t count = ArrayCount(temperatures);
    Bytes<fixedSize> bytes{};
    // Stores the member's magic number as it stands, while Read accepts only
    // TOF_COR_CALIB_EXTENSION_BLOCK_MAGIC.
    Store(bytes, 0, usMagicNumber);
    Store(bytes, 4, BlockSize(fixedSize, temperatures.size()));
    Store(bytes, 8, compensationMode);
    // The temperatures follow the fixed part directly, so their offset is fixedSize. With no
    // temperatures the offset is 0, which ReadArray treats as absent.
    Store(bytes, 12, static_cast<std::uint32_t>(count > 0 ? fixedSize : 0));
    Store(bytes, 16, count);
    WriteFixed(access, bytes);
    detail::WriteDoubles(access, temperatures);
}

void TofTempCorrCalibrationRefExtensionBlock::Read(CalibBlobReadAccess& access)
{
    Bytes<fixedSize> bytes{};
    const std::int64_t base = ReadTofBlockFixed(
        access, bytes, TOF_COR_CALIB_REF_EXTENSION_BLOCK_MAGIC,
        "Read(FileAccessPolicy& FileAccess): Magic number is not TOF_COR_CALIB_REF_EXTENSION_BLOCK_MAGIC. Expected ");
    usMagicNumber = Load<std::uint16_t>(bytes, 0);
    // Layout: magic number at byte 0, size at 4, compensated flag at 8, mode at 12, temperature
    // offset at 16, factor offset at 20, and the two counts at 24 and 26.
    compensated = Load<std::uint16_t>(bytes, 8);
    compensationMode = Load<std::uint32_t>(bytes, 12);
    temperatures = ReadArray(access, base, Load<std::uint32_t>(bytes, 16), Load<std::uint16_t>(bytes, 24));
    correctionFactors = ReadArray(access, base, Load<std::uint32_t>(bytes, 20), Load<std::uint16_t>(bytes, 26));
    access.Seek(base + Load<std::uint32_t>(bytes, 4));
}

void TofTempCorrCalibrationRefExtensionBlock::Write(CalibBlobWriteAccess& access) const
{
    // Both counts are checked before anything is written.
    const std::uint16_t temperatureCount = ArrayCount(temperatures);
    const std::uint16_t factorCount = ArrayCount(correctionFactors);
    Bytes<fixedSize> bytes{};
    Store(bytes, 0, usMagicNumber);
    Store(bytes, 4, BlockSize(fixedSize, temperatures.size() + correctionFactors.size()));
    Store(bytes, 8, compensated);
    Store(bytes, 12, compensationMode);
    Store(bytes, 16, static_cast<std::uint32_t>(temperatureCount > 0 ? fixedSize : 0));
    // The factors follow the temperatures, so with 2 temperatures they start at fixedSize + 16;
    // with no factors the stored offset is 0.
    Store(bytes, 20, static_cast<std::uint32_t>(factorCount > 0 ? fixedSize + 8 * temperatureCount : 0));
    Store(bytes, 24, temperatureCount);
    Store(bytes, 26, factorCount);
    WriteFixed(access, bytes);
    detail::WriteDoubles(access, temperatures);
    detail::WriteDoubles(access, correctionFactors);
}

}  // namespace kvra::vlqlegacy::CALIBRATION

namespace kvra::calibration::PXVConversionUtil {

namespace {

// Shared prefix of both refusal messages, padded with 65 spaces.
const std::string kOpening = "kvra::calibration::PXVConversionUtil::MapPXV2TQF(" + std::string(65, ' ');

ICalibrationConstantsFunctionalTemperatureCompensationPtr CompensatedConstants(
    const ICalibrationTransformatorConstPtr& transformer, const std::string& refusal)
{
    // A null transformer and functional constants without temperature compensation both end in
    // invalid_argument with the given message.
    auto compensation = transformer ? std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(
                                          transformer->GetFunctionalConstants())
                                    : nullptr;
    if (!compensation) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(refusal));
    }
    return compensation;
}

}  // namespace

void MapPXV2TQF(vlqlegacy::CALIBRATION::TofTempCorrCalibrationExtensionBlock& constantsTQF,
                ICalibrationTransformatorConstPtr transformer)
{
    const auto compensation = CompensatedConstants(
        transformer, kOpening +
                         "TofTempCorrCalibrationExtensionBlock& constantsTQF, ICalibrationTransformatorConstPtr "
                         "transformer ):" +
                         std::string(65, ' ') + "not a temperature compensated transformator");
    // Only the temperatures and the mode are set; the magic number and the other fields are left
    // as they are.
    constantsTQF.temperatures = compensation->GetTemperatures();
    constantsTQF.compensationMode = static_cast<std::uint32_t>(compensation->GetCompensationMode());
}

void MapPXV2TQF(vlqlegacy::CALIBRATION::TofTempCorrCalibrationRefExtensionBlock& constantsTQF,
                ICalibrationTransformatorConstPtr transformer)
{
    const auto compensation = CompensatedConstants(
        transformer, kOpening +
                         "TofTempCorrCalibrationRefExtensionBlock& constantsTQF, ICalibrationTransformatorConstPtr "
                         "transformer)" +
                         std::string(65, ' ') +
                         "transformer->GetFunctionalConstants() is not of type "
                         "ICalibrationConstantsFunctionalTemperatureCompensation.");
    // The flag is stored as 1 or 0, and the temperatures, correction factors and mode are copied
    // as the constants report them.
    constantsTQF.compensated = compensation->IsCompensated() ? 1 : 0;
    constantsTQF.temperatures = compensation->GetTemperatures();
    constantsTQF.correctionFactors = compensation->GetCorrectionFactors();
    constantsTQF.compensationMode = static_cast<std::uint32_t>(compensation->GetCompensationMode());
}

}  // namespace kvra::calibration::PXVConversionUtil
