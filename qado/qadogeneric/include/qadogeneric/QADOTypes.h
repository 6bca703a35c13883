#pragma once
// Small value types shared by the read and write interfaces of the data-access layer.

#include <array>
#include <cstdint>

namespace KVRA::QADO {

/// Status of a data-access operation. Callers test for Yes; No and NotSupported mean the same to them.
/// Read side: Yes = the value is available and the output was filled, No = not available (output empty
/// or at its initial value), NotSupported = "no" or not offered by this module (output untouched).
/// Write side: Yes = done, No = nothing stored, NotSupported = not offered by this module.
enum class Available : std::int32_t {
    No = 0,
    NotSupported = 1,
    Yes = 2,
};

/// Yes when `condition` holds, else No.
constexpr Available AvailableIf(bool condition) noexcept
{
    return condition ? Available::Yes : Available::No;
}

/// Identification of the acquiring instrument. All fields are zero in a new record.
struct InstrumentIdRecord {
    /// Family and model code; 0 = unknown.
    std::uint16_t instrumentTypeCode = 0;
    std::uint16_t secondCode = 0;
    /// The instrument's identifying number (printed by the converter with "%f").
    float instrumentNumber = 0.0F;
    std::uint32_t lastWord = 0;

    friend bool operator==(const InstrumentIdRecord&, const InstrumentIdRecord&) = default;
};

/// Four numbers that describe the layout of an analysis; the converter does not read them.
using AnalysisDescriptor = std::array<std::int32_t, 4>;

/// Codes of the type in which a spectrum's intensities are stored.
enum DataTypeCode : std::int32_t {
    DATA_TYPE_INT32 = 5,
    DATA_TYPE_UINT32 = 6,
    DATA_TYPE_INT64 = 7,
    DATA_TYPE_REAL32 = 9,
    DATA_TYPE_REAL64 = 10,
    DATA_TYPE_UNKNOWN = 255,
};

}  // namespace KVRA::QADO
