#pragma once
// Small readers of the ZEK module: the store handle's deleter, the embedded tagged records of
// analysis data blocks (variable values, instrument information) and the error of the
// instrument-information decoder. The entry readers are static members of CZekReadAnalysis.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "plax/krs_dorvel/Dorvel.h"
#include "ztl/Binary.h"
#include "ztl/LittleEndian.h"

namespace KVRA {

/// Raised when an instrument-information record cannot be interpreted. Its text comes from
/// GetText(); `what` is the standard library's default text.
class CInstrumentInformationException : public std::exception {
public:
    CInstrumentInformationException(int code, std::string text) : m_code(code), m_text(std::move(text)) {}
    int GetCode() const noexcept { return m_code; }
    const std::string& GetText() const noexcept { return m_text; }

private:
    int m_code;
    std::string m_text;
};

}  // namespace KVRA

namespace KVRA::QADO::ZEK {

using Dorvel::CDorvel;
using KVRA::ZTL::GENERIC::CBinary;

/// Gives a store back to the shared table (one reference less; deleted when unused).
struct DorvelDeleter {
    void operator()(CDorvel* store) const { CDorvel::ReleaseDorvel(store, true, false); }
};
using DorvelPtr = std::shared_ptr<CDorvel>;

/// Value type of a ZEK variable.
enum ParameterTypeEnum : std::int32_t {
    PARAMETER_TYPE_REAL = 0,
    PARAMETER_TYPE_INTEGER = 1,
};
using ParameterTypeMap = std::map<std::int32_t, ParameterTypeEnum>;
using ParameterTypeMapPtr = std::shared_ptr<ParameterTypeMap>;

using DoubleValues = std::vector<std::pair<std::int32_t, double>>;
using IntValues = std::vector<std::pair<std::int32_t, std::int32_t>>;

/// Data kinds, the fourth key of the analysis data blocks.
enum ZekDataKind : std::uint32_t {
    kGlobalData = 1000,
    kVariableTable = 1010,
    kLineSpectrum = 2000,
    kScanSpectrum = 2010,
    kResult = 3000,
};

/// The decoded instrument-information record.
struct InstrumentInformation {
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::string text1;
    std::string text2;
    std::string instrumentType;
    int decoded = 0;
};

/// A tagged record found in a block: where it starts and the bytes the lookup may read.
struct TaggedRecord {
    std::size_t offset = 0;
    std::size_t end = 0;   ///< end of the searched range (never past the payload)
};

/// Raises the foundation's out-of-bounds error (code 21) naming `what`.
[[noreturn]] void ThrowOutOfBounds(const std::string& what);

/// The little-endian value at `offset` of a block; the out-of-bounds error when it is not all there.
template <class T>
T ValueAt(const CBinary& block, std::size_t offset, const char* what)
{
    T value{};
    if (!KVRA::ZTL::GENERIC::LoadLittleEndianAt(std::span<const std::uint8_t>(block.GetBuffer()), offset, value)) {
        ThrowOutOfBounds(what);
    }
    return value;
}

/// The first record with `tag` in the chain from byte 112 of a block whose first u32 is its size;
/// the chain ends at the smaller of that size and the payload size.
std::optional<TaggedRecord> FindTaggedRecord(const CBinary& block, std::uint16_t tag);
/// The same within the area given by the block's u32 offset at byte 8 and u32 length at byte 32.
std::optional<TaggedRecord> FindTaggedRecordInArea(const CBinary& block, std::uint16_t tag);

/// Tag 18 of a global data block (the kind-1000 payload after its version word): true when it
/// was there and decoded; CInstrumentInformationException for a version other than 1.
bool DecodeInstrumentInformation(const CBinary& globalBlock, InstrumentInformation& out);

/// The tag-8 pairs of a block, typed by `types`: integers (type 1) and floats (type 0); other ids
/// are skipped. Both lists are emptied first.
void ReadTaggedVariableValues(const CBinary& block, DoubleValues& doubles, IntValues& ints,
                              const ParameterTypeMapPtr& types);
void ReadTaggedVariableValuesInArea(const CBinary& block, DoubleValues& doubles, IntValues& ints,
                                    const ParameterTypeMapPtr& types);

}  // namespace KVRA::QADO::ZEK
