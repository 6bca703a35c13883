#pragma once
// The legacy calibration blocks: little-endian, byte-packed records read and written field by field at explicit
// offsets. A fixed part is kept as its bytes (an all-zero record to start with, so reserved bytes and fields a
// mapping does not set are written as zero); arrays of doubles sit behind the fixed part, each found through a u32
// offset (from the block's first byte) and a u16 count in the fixed part, and are kept as vectors in memory.
// Records of equal size are kept apart by their layout type.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"
#include "calibration/vlqlegacy/CCalibPolynomial.h"
#include "ztl/LittleEndian.h"

namespace kvra::vlqlegacy::CALIBRATION {

template <std::size_t Size, class Layout = void>
class FixedBlock {
public:
    static constexpr std::size_t size = Size;
    using layout = Layout;

    template <class T>
    void Put(std::size_t offset, T value)
    {
        KVRA::ZTL::GENERIC::StoreLittleEndianAt(std::span<std::uint8_t>(m_bytes), offset, value);
    }
    template <class T>
    T Get(std::size_t offset) const
    {
        T value{};
        KVRA::ZTL::GENERIC::LoadLittleEndianAt(std::span<const std::uint8_t>(m_bytes), offset, value);
        return value;
    }
    /// Copies another block's bytes to `offset` (a block embedded in a larger one).
    template <std::size_t Other, class OtherLayout>
    void Embed(std::size_t offset, const FixedBlock<Other, OtherLayout>& other)
    {
        static_assert(Other <= Size);
        for (std::size_t i = 0; i < Other && offset + i < Size; ++i) {
            m_bytes[offset + i] = other.Data()[i];
        }
    }
    /// The bytes from `offset` on as a block of their own (the inverse of Embed).
    template <class Block>
    Block Extract(std::size_t offset) const
    {
        static_assert(Block::size <= Size);
        Block block;
        for (std::size_t i = 0; i < Block::size && offset + i < Size; ++i) {
            block.MutableData()[i] = m_bytes[offset + i];
        }
        return block;
    }
    const unsigned char* Data() const { return m_bytes.data(); }
    unsigned char* MutableData() { return m_bytes.data(); }

private:
    std::array<std::uint8_t, Size> m_bytes{};
};

/// Where one array of doubles is found: the fixed part's u32 offset field and u16 count field.
struct ArrayField {
    std::size_t offsetField;
    std::size_t countField;
};

/// A fixed part followed by the arrays its layout names, in the order of their offset fields.
template <std::size_t Size, class Layout>
struct BlockWithArrays {
    static constexpr std::size_t size = Size;
    static constexpr std::size_t arrayCount = Layout::arrays.size();
    FixedBlock<Size, Layout> fixed;
    std::array<std::vector<double>, arrayCount> arrays;
};

namespace layouts {
// Records read and written in one piece.
struct TofParam {};
struct TofCorrParam {};
struct TofTempRefParam {};
struct Tof2Param {};
struct FtmsParam {};
struct IonTrapParam {};
struct LinearParam {};
/// A record followed by the 4-byte measurement-mode record, read and written in two pieces.
template <std::size_t RecordSize>
struct GenericCalibRef {
    static constexpr std::size_t firstPiece = RecordSize;
};

// Records with arrays. By default an empty array is written with offset 0; a block whose single offset is always
// written says so, and the QPX block's reader takes its doubles right behind the fixed part, whatever the offset.
struct Tof2TempCorr {
    static constexpr std::array<ArrayField, 1> arrays{{{60, 64}}};
};
struct Tof2TempCorrRef {
    static constexpr std::array<ArrayField, 2> arrays{{{68, 76}, {72, 78}}};
};
struct Psd {
    static constexpr std::array<ArrayField, 3> arrays{{{84, 96}, {88, 98}, {92, 100}}};
};
struct Heva1 {
    static constexpr std::array<ArrayField, 1> arrays{{{98, 102}}};
    static constexpr bool offsetAlwaysWritten = true;
};
struct Qpx {
    static constexpr std::array<ArrayField, 1> arrays{{{36, 34}}};
    static constexpr bool offsetAlwaysWritten = true;
    static constexpr bool arraysRightBehind = true;
};
struct CalibPolynomial {
    static constexpr std::array<ArrayField, 1> arrays{{{28, 26}}};
    static constexpr bool offsetAlwaysWritten = true;
};
}  // namespace layouts

/// `_TOF_CAL_PARAM` (type id 1): time delay, time base, c0, c1 (stored form), c2.
using TOFCalibrationBlock = FixedBlock<40, layouts::TofParam>;
/// Type id 4: the TOF block, then the measurement-mode record at 40.
using TOFCalibrationRefBlock = FixedBlock<44, layouts::GenericCalibRef<40>>;
/// `_TOF_CAL_PARAM_CORR` (type id 3): the TOF block, the legacy correction-mode code at 40, the first temperature 44.
using TOFCORRCalibrationBlock = FixedBlock<52, layouts::TofCorrParam>;
/// `_TOF_CAL_PARAM_TEMP_REF` (type id 2): the TOF block, code at 40, measurement mode at 44, temperature 48, factor 56.
using TOFCORRCalibrationRefBlock = FixedBlock<64, layouts::TofTempRefParam>;
/// `_TOF2_CAL_PARAM` (type id 9): time delay, time base, c0, c1 (stored form), c2, c3, the mass shift.
using TOF2CalibrationBlock = FixedBlock<56, layouts::Tof2Param>;
/// Type id 11: the TOF2 block, then the measurement-mode record at 56.
using TOF2CalibrationRefBlock = FixedBlock<60, layouts::GenericCalibRef<56>>;
/// Type id 10: the TOF2 block, compensation mode (i32) at 56, temperature offset at 60 and count at 64, reserved 66;
/// the temperatures behind the 68-byte fixed part.
using Tof2TempCorrCalibrationBlock = BlockWithArrays<68, layouts::Tof2TempCorr>;
/// Type id 12: TOF2 block, measurement mode at 56, reserved 60, legacy correction code at 64, offsets at 68 and 72,
/// counts at 76 and 78; the temperatures and the correction factors behind the 80-byte fixed part.
using Tof2TempCorrCalibrationRefBlock = BlockWithArrays<80, layouts::Tof2TempCorrRef>;
/// `_FTMS_CAL_PARAM` (type id 257): calibration mode (i32) 0, alpha 4, beta 12, freq high 20 (doubles), quadratic
/// flag 28, size 32, FTMS raw mode 36 (i32), freq low 40, freq width 48 (doubles).
using FTMSCalibrationBlock = FixedBlock<56, layouts::FtmsParam>;
/// `_ION_TRAP_CAL_PARAM` (type id 4097): c0, c1, c2, begin raw mass, measurements per raw mass.
using IonTrapCalibrationBlock = FixedBlock<40, layouts::IonTrapParam>;
/// `_LINEAR_CAL_PARAM` (type id 4098): c0, c1.
using LINEARCalibrationBlock = FixedBlock<16, layouts::LinearParam>;
/// Type id 6: the inner TOF block (0..39), URefFull 40, USegment 48, parent mass 56, calibration mass 64 (doubles),
/// minArg 72, maxArg 76, PSD mode 80 (i32), array offsets 84, 88, 92 (reserved, SPC, OCP), counts 96, 98, 100,
/// reserved 102; arrays: reserved (read, never used), SPC coefficients, OCP coefficients.
using PSDCalibrationBlock = BlockWithArrays<104, layouts::Psd>;
/// Type id 7: TOF block (time delay, time base; c0 0, c1 1, c2 0), calibration parent mass 40, calibration time
/// range 48..56, parent mass 64, HEVA time 72, correction time 80 (doubles), index range 88, 92 (i32), ignore-index-
/// range flag 96 (u8), reserved 97, coefficient offset 98 (u32, always 104), count 102; the HEVA coefficients.
using HEVA1CalibrationBlock = BlockWithArrays<104, layouts::Heva1>;
/// The QPX correction behind a main block: c0, c2, minimum mass, maximum mass (doubles), enabled flag 32 (u8),
/// reserved 33, coefficient count 34 (u16), offset 36 (u32, written as 40); the coefficients right behind.
using QPXCalibrationBlock = BlockWithArrays<40, layouts::Qpx>;
/// One polynomial element of the HEVA2 block: parent mass, start and end of the argument range (doubles),
/// reserved 24 (u16), coefficient count 26 (u16), coefficient offset 28 (u32, from the element's first byte, always
/// 32); the coefficients.
using CalibPolynomialElement = BlockWithArrays<32, layouts::CalibPolynomial>;

/// Type id 8: TOF block 0..39 as for HEVA1, measured parent mass 40, HEVA time 48, correction time 56 (doubles),
/// interpolation mode 64, calibration mode 68 (written, not read), first 72 and last 76 index (i32), ignore-index-
/// range flag 80 (u8), reserved 81..83, parent polynomial count 84 and VC0 count 86 (u16), offsets of the global
/// polynomial 88 (always 100), of the first parent polynomial 92 and of the VC0 coefficients 96 (u32, 0 for an empty
/// list). Behind the 100 bytes: the global polynomial, the parent polynomials, the VC0 coefficients; each polynomial
/// is a `CalibPolynomialElement` with its coefficients.
struct HEVA2CalibrationBlock {
    FixedBlock<100> fixed;
    CCalibPolynomial globalPolynomial;
    std::vector<CCalibPolynomial> parentPolynomials;
    std::vector<double> vc0;
};

/// The measurement-mode record inside a reference block: polarity, acquisition mode, MS/MS level, scan mode.
struct MeasurementModeRecord {
    unsigned char polarity = 255;
    unsigned char acquisitionMode = 255;
    unsigned char msmsLevel = 255;
    unsigned char scanMode = 255;
};

template <std::size_t Size, class Layout>
MeasurementModeRecord GetMeasurementModeRecord(const FixedBlock<Size, Layout>& block, std::size_t offset)
{
    return {block.template Get<std::uint8_t>(offset), block.template Get<std::uint8_t>(offset + 1),
            block.template Get<std::uint8_t>(offset + 2), block.template Get<std::uint8_t>(offset + 3)};
}

template <std::size_t Size, class Layout>
void PutMeasurementModeRecord(FixedBlock<Size, Layout>& block, std::size_t offset, const MeasurementModeRecord& mode)
{
    block.Put(offset, static_cast<std::uint8_t>(mode.polarity));
    block.Put(offset + 1, static_cast<std::uint8_t>(mode.acquisitionMode));
    block.Put(offset + 2, static_cast<std::uint8_t>(mode.msmsLevel));
    block.Put(offset + 3, static_cast<std::uint8_t>(mode.scanMode));
}

// --- reading and writing ---------------------------------------------------------------------------------------

namespace detail {
/// `count` doubles from the access's position; fewer bytes than that raise the ReadAndThrow error before anything is
/// sized.
std::vector<double> ReadDoubles(CalibBlobReadAccess& access, std::size_t count);
void WriteDoubles(CalibBlobWriteAccess& access, const std::vector<double>& values);
/// std::invalid_argument: an array longer than its 16-bit count can say.
[[noreturn]] void ThrowArrayTooLong(std::size_t size);

template <class Layout>
constexpr bool OffsetAlwaysWritten()
{
    if constexpr (requires { Layout::offsetAlwaysWritten; }) {
        return Layout::offsetAlwaysWritten;
    } else {
        return false;
    }
}

template <class Layout>
constexpr bool ArraysRightBehind()
{
    if constexpr (requires { Layout::arraysRightBehind; }) {
        return Layout::arraysRightBehind;
    } else {
        return false;
    }
}
}  // namespace detail

/// Reads a fixed record at the access's position (a reference record in two pieces: the record, then the 4
/// measurement-mode bytes).
template <std::size_t Size, class Layout>
void ReadCalibrationBlock(CalibBlobReadAccess& access, FixedBlock<Size, Layout>& block)
{
    if constexpr (requires { Layout::firstPiece; }) {
        CalibratorUtil::ReadAndThrow(access, block.MutableData(), Layout::firstPiece);
        CalibratorUtil::ReadAndThrow(access, block.MutableData() + Layout::firstPiece, Size - Layout::firstPiece);
    } else {
        CalibratorUtil::ReadAndThrow(access, block.MutableData(), Size);
    }
}

/// Reads a record with arrays: the fixed part at the position (the block's base), then for each array, when its
/// offset and count are both non-zero, `count` doubles at base plus offset (the QPX block: right behind the fixed
/// part); otherwise the array stays empty and the position does not move. The position afterwards is where the last
/// read ended.
template <std::size_t Size, class Layout>
void ReadCalibrationBlock(CalibBlobReadAccess& access, BlockWithArrays<Size, Layout>& block)
{
    const std::int64_t base = access.Tell();
    ReadCalibrationBlock(access, block.fixed);
    for (std::size_t i = 0; i < block.arrayCount; ++i) {
        const ArrayField field = Layout::arrays[i];
        const std::uint32_t offset = block.fixed.template Get<std::uint32_t>(field.offsetField);
        const std::uint16_t count = block.fixed.template Get<std::uint16_t>(field.countField);
        block.arrays[i].clear();
        if constexpr (detail::ArraysRightBehind<Layout>()) {
            if (count != 0) {
                block.arrays[i] = detail::ReadDoubles(access, count);
            }
        } else if (offset != 0 && count != 0) {
            access.Seek(base + offset);
            block.arrays[i] = detail::ReadDoubles(access, count);
        }
    }
}

template <std::size_t Size, class Layout>
void WriteCalibrationBlock(CalibBlobWriteAccess& access, const FixedBlock<Size, Layout>& block)
{
    if constexpr (requires { Layout::firstPiece; }) {
        CalibratorUtil::WriteAndThrow(access, block.Data(), Layout::firstPiece);
        CalibratorUtil::WriteAndThrow(access, block.Data() + Layout::firstPiece, Size - Layout::firstPiece);
    } else {
        CalibratorUtil::WriteAndThrow(access, block.Data(), Size);
    }
}

/// Fills the offset and count fields from the arrays (each array directly behind the previous one, behind the fixed
/// part; offset 0 for an empty array unless the layout always writes it), then writes the fixed part and the arrays.
/// An array longer than 65535 raises std::invalid_argument before anything is written.
template <std::size_t Size, class Layout>
void WriteCalibrationBlock(CalibBlobWriteAccess& access, BlockWithArrays<Size, Layout>& block)
{
    std::uint32_t next = static_cast<std::uint32_t>(Size);
    for (std::size_t i = 0; i < block.arrayCount; ++i) {
        const std::vector<double>& values = block.arrays[i];
        if (values.size() > 0xFFFF) {
            detail::ThrowArrayTooLong(values.size());
        }
        const ArrayField field = Layout::arrays[i];
        const bool written = !values.empty() || detail::OffsetAlwaysWritten<Layout>();
        block.fixed.Put(field.offsetField, written ? next : std::uint32_t{0});
        block.fixed.Put(field.countField, static_cast<std::uint16_t>(values.size()));
        next += static_cast<std::uint32_t>(8 * values.size());
    }
    WriteCalibrationBlock(access, block.fixed);
    for (const auto& values : block.arrays) {
        detail::WriteDoubles(access, values);
    }
}

/// A polynomial element at the position: its 32 bytes, then its coefficients (from the element's first byte plus
/// the stored offset, when offset and count are both non-zero). The position ends where the last read ended.
void ReadCalibrationBlock(CalibBlobReadAccess& access, CCalibPolynomial& polynomial);
/// The element's 32 bytes (coefficient offset 32) and its coefficients; more than 65535 coefficients raise
/// std::invalid_argument before anything is written.
void WriteCalibrationBlock(CalibBlobWriteAccess& access, const CCalibPolynomial& polynomial);

/// The HEVA2 block at the position (its base): the 100 bytes; the global polynomial at base plus the offset at 88,
/// whatever it is; when the count at 84 and the offset at 92 are both non-zero, that many parent polynomials, the
/// first at base plus that offset, each further one where the previous one ended; then the VC0 coefficients
/// (offset 96, count 86) as any array.
void ReadCalibrationBlock(CalibBlobReadAccess& access, HEVA2CalibrationBlock& block);

/// Appends a block to a blob through a write access.
template <class Block>
void AppendCalibrationBlock(std::vector<unsigned char>& blob, Block& block)
{
    CalibBlobWriteAccess access(blob);
    WriteCalibrationBlock(access, block);
}

/// Bytes a block takes when written: the fixed part and its arrays.
template <std::size_t Size, class Layout>
std::size_t WrittenSize(const BlockWithArrays<Size, Layout>& block)
{
    std::size_t size = Size;
    for (const auto& values : block.arrays) {
        size += 8 * values.size();
    }
    return size;
}

}  // namespace kvra::vlqlegacy::CALIBRATION
