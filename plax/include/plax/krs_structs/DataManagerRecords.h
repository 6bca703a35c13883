#pragma once
// The data-manager records a ZEK analysis stores as block payloads: the analysis, user, method,
// registration, component, instrument and sample entries and the generic variable table. Each
// record reads its stored form through its stream operator; a record that fails is left partly
// filled. Fields the system does not interpret are kept under plain names in stored order.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ztl/BinaryStream.h"
#include "ztl/DateTime.h"

namespace Dorvel {

using KVRA::ZTL::GENERIC::CDateTime;
using KVRA::ZTL::GENERIC::CDateTimeTZI;
using KVRA::ZTL::GENERIC::IBinaryBase;

inline constexpr std::uint32_t kUnsetField = 0xFFFFFFFFu;

/// Graded: versions 1.0, 1.1, 2.0 and 2.1 decide which fields follow.
struct CAnalysisDataEntry {
    std::uint32_t analysisKey1 = kUnsetField, analysisKey2 = kUnsetField;
    std::string text1;
    std::uint32_t methodKey1 = kUnsetField, methodKey2 = kUnsetField;
    std::uint32_t instrumentKey1 = kUnsetField, instrumentKey2 = kUnsetField;
    std::uint32_t sampleKey1 = kUnsetField, sampleKey2 = kUnsetField;
    std::array<std::uint32_t, 4> integers1{kUnsetField, kUnsetField, kUnsetField, kUnsetField};
    std::uint32_t userKey1 = kUnsetField, userKey2 = kUnsetField;
    std::array<std::uint32_t, 2> integers2{kUnsetField, kUnsetField};
    std::uint32_t integer20 = kUnsetField;   ///< from 2.0
    CDateTimeTZI acquisitionTime;
    std::string text2;
    bool flag1 = false;
    std::string text3;
    std::uint32_t integer3 = kUnsetField;
    std::array<bool, 4> flags{};
    std::array<std::uint32_t, 2> integers4{kUnsetField, kUnsetField};
    std::uint32_t registrationKey1 = kUnsetField, registrationKey2 = kUnsetField;
    std::array<std::uint32_t, 2> integers21{kUnsetField, kUnsetField};   ///< from 2.0
    /// 2 while the acquisition is still running; 10 for entries older than 2.1.
    std::uint32_t acquisitionState = 0;
};

/// Exact version 1.0.
struct CUserEntry {
    std::uint32_t userKey1 = kUnsetField, userKey2 = kUnsetField;
    std::uint32_t integer1 = kUnsetField;
    std::string userName;
    std::string text1, text2;
    std::array<std::uint32_t, 2> integers2{kUnsetField, kUnsetField};
};

/// Versions 3.0 and 3.1.
struct CMethodDataEntry {
    std::array<std::uint32_t, 3> integers1{kUnsetField, kUnsetField, kUnsetField};
    std::string text1;
    std::string methodName;
    CDateTime date;
    std::array<std::uint32_t, 4> integers2{kUnsetField, kUnsetField, kUnsetField, kUnsetField};
    std::string text2;
    std::uint32_t integer3 = kUnsetField;
    std::array<bool, 3> flags1{};
    bool flag31 = false;   ///< 3.1 only
    bool flag2 = false;
    std::array<std::uint32_t, 6> integers4{kUnsetField, kUnsetField, kUnsetField,
                                           kUnsetField, kUnsetField, kUnsetField};
};

/// Exact version 1.0.
struct CRegistrationEntry {
    std::array<std::uint32_t, 2> integers1{kUnsetField, kUnsetField};
    std::string softwareName;
    std::string softwareVersion;
    std::string text1, text2;
};

/// Exact version 3.0.
struct CComponentDataEntry {
    std::array<std::uint32_t, 4> integers1{kUnsetField, kUnsetField, kUnsetField, kUnsetField};
    std::string text1;
    std::array<std::uint32_t, 4> integers2{kUnsetField, kUnsetField, kUnsetField, kUnsetField};
    std::string text2, text3;
    /// A number written as text.
    std::string componentValueText;
    std::string text4;
};

/// Exact version 2.2.
struct CInstrumentDataEntry {
    std::array<std::uint32_t, 3> integers1{kUnsetField, kUnsetField, kUnsetField};
    std::string text1;
    std::string instrumentTypeText;
    CDateTime date;
    std::array<std::uint32_t, 2> integers2{kUnsetField, kUnsetField};
    std::uint8_t byte1 = 0xFF;
    std::string text2;
    std::array<bool, 4> flags{};
    std::array<std::uint32_t, 6> integers3{kUnsetField, kUnsetField, kUnsetField,
                                           kUnsetField, kUnsetField, kUnsetField};
};

/// Versions 2.0 and 2.1.
struct CSampleDataEntry {
    std::array<std::uint32_t, 2> integers1{kUnsetField, kUnsetField};
    std::string sampleName;
    CDateTime date;   ///< 2.1 only
    std::string text1;
    std::array<std::uint32_t, 2> integers2{kUnsetField, kUnsetField};
    std::array<std::uint32_t, 4> integers21{kUnsetField, kUnsetField, kUnsetField, kUnsetField};   ///< 2.1 only
    std::array<std::uint32_t, 2> integers3{kUnsetField, kUnsetField};
};

/// A value whose meaning follows its type: 1 float, 2 and 3 u32, 5 none; 4 is invalid.
struct CVariableVal {
    enum Type : std::uint32_t { FLOAT = 1, UINT = 2, UINT2 = 3, INVALID = 4, NONE = 5 };
    std::uint32_t type = NONE;
    std::uint32_t bits = 0;   ///< the stored 4 bytes (float bits for type 1)

    float AsFloat() const noexcept;
};

struct CGenericVarTabEntry {
    std::uint32_t id = 0;
    std::uint32_t valueType = 0;   ///< 1 floating point, 2 integer
    std::string name;
    std::string alternateName;     ///< preferred name when not empty (stored from 1.1)
    std::uint16_t groupIndex = 0;
    std::string text1, text2, text3;
    std::vector<std::string> valueCodes;
    std::vector<std::string> valueTexts;
    std::array<CVariableVal, 4> values{};
};

/// The variable table of an analysis (graded: 1.1 and later store alternate names).
class CGenericVarTab {
public:
    /// Appends an entry under `groupName` (found by exact comparison, first match; a new name is
    /// appended) and answers its group index.
    std::uint16_t Add(const std::string& alternateName, const std::string& name, std::uint32_t id,
                      std::uint32_t valueType, const std::string& groupName, const std::string& text1,
                      const std::string& text2, const std::string& text3, const std::vector<std::string>& valueCodes,
                      const std::vector<std::string>& valueTexts, const std::array<CVariableVal, 4>& values);

    std::vector<std::string> groupNames;
    std::vector<CGenericVarTabEntry> entries;
};

IBinaryBase& operator>>(IBinaryBase& stream, CAnalysisDataEntry& entry);
IBinaryBase& operator>>(IBinaryBase& stream, CUserEntry& entry);
IBinaryBase& operator>>(IBinaryBase& stream, CMethodDataEntry& entry);
IBinaryBase& operator>>(IBinaryBase& stream, CRegistrationEntry& entry);
IBinaryBase& operator>>(IBinaryBase& stream, CComponentDataEntry& entry);
IBinaryBase& operator>>(IBinaryBase& stream, CInstrumentDataEntry& entry);
IBinaryBase& operator>>(IBinaryBase& stream, CSampleDataEntry& entry);
/// Code 1 "Trying to read a CVariableVal of type INVALID" for type 4 or a type outside 1..5.
IBinaryBase& operator>>(IBinaryBase& stream, CVariableVal& value);
/// Empties the entries, then reads the table. A stored group index outside the group names
/// raises std::out_of_range.
IBinaryBase& operator>>(IBinaryBase& stream, CGenericVarTab& table);

}  // namespace Dorvel
