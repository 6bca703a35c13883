#pragma once
// Fixed parts of the legacy calibration blocks: little-endian, byte-packed, written field by field at explicit
// offsets into an all-zero record (reserved bytes and fields a mapping does not set stay zero).

#include <array>
#include <cstdint>
#include <vector>

#include "ztl/LittleEndian.h"

namespace kvra::vlqlegacy::CALIBRATION {

template <std::size_t Size>
class FixedBlock {
public:
    static constexpr std::size_t size = Size;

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
    template <std::size_t Other>
    void Embed(std::size_t offset, const FixedBlock<Other>& other)
    {
        static_assert(Other <= Size);
        for (std::size_t i = 0; i < Other && offset + i < Size; ++i) {
            m_bytes[offset + i] = other.Data()[i];
        }
    }
    const unsigned char* Data() const { return m_bytes.data(); }

private:
    std::array<std::uint8_t, Size> m_bytes{};
};

/// `_TOF_CAL_PARAM`: time delay, time base, c0, c1 (stored form), c2.
using TOFCalibrationBlock = FixedBlock<40>;
/// The TOF block followed by the measurement-mode record at 40.
using TOFCalibrationRefBlock = FixedBlock<44>;
/// `_TOF_CAL_PARAM_CORR`: the TOF block, the legacy correction-mode code at 40, the first temperature at 44.
using TOFCORRCalibrationBlock = FixedBlock<52>;
/// `_TOF_CAL_PARAM_TEMP_REF`: the TOF block, code at 40, measurement mode at 44, temperature 48, factor 56.
using TOFCORRCalibrationRefBlock = FixedBlock<64>;
/// `_ION_TRAP_CAL_PARAM`: c0, c1, c2, begin raw mass, measurements per raw mass.
using IonTrapCalibrationBlock = FixedBlock<40>;
/// The fixed part of the QPX block: c0, c2, minMass, maxMass, use flag (u8) at 32, 0 at 33, coefficient count n (u16)
/// at 34, the fixed part's length 40 (u32) at 36; the n coefficients (doubles) follow it.
using QPXCalibrationBlock = FixedBlock<40>;
/// `_LINEAR_CAL_PARAM`: c0, c1.
using LINEARCalibrationBlock = FixedBlock<16>;
/// `_TOF2_CAL_PARAM`: time delay, time base, c0, c1 (stored form), c2, c3, the mass shift.
using TOF2CalibrationBlock = FixedBlock<56>;
/// The TOF2 block followed by the measurement-mode record at 56.
using TOF2CalibrationRefBlock = FixedBlock<60>;

/// A fixed part followed by arrays of doubles (each found through an offset and a count in the fixed part).
template <std::size_t Size>
struct BlockWithArrays {
    FixedBlock<Size> fixed;
    std::vector<std::vector<double>> arrays;
};

/// The temperature-compensated TOF2 block: the TOF2 block, compensation mode at 56, temperature offset at 60 and
/// count at 64, the temperatures behind the 68-byte fixed part.
using Tof2TempCorrCalibrationBlock = BlockWithArrays<68>;
/// Its reference form: TOF2 block, measurement mode at 56, legacy correction code at 64, offsets at 68 and 72,
/// counts at 76 and 78, then the temperatures and the correction factors behind the 80-byte fixed part.
using Tof2TempCorrCalibrationRefBlock = BlockWithArrays<80>;

}  // namespace kvra::vlqlegacy::CALIBRATION
