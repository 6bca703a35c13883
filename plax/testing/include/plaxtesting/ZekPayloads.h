#pragma once
// Test serializers of the payloads a ZEK analysis keeps in its record store: the data-manager
// records at any version, the variable table, the global data with its tagged records, line and
// scan spectrum blocks, summary records and summary collections. Texts, dates and tags are
// written through the foundation's stream operators.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plaxtesting/DorvelBuilder.h"
#include "ztl/DateTime.h"

namespace testsupport::dorvel {

using KVRA::ZTL::GENERIC::CDateTime;
using KVRA::ZTL::GENERIC::CDateTimeTZI;

struct Version {
    std::uint16_t major = 1;
    std::uint16_t minor = 0;
};

/// Record tags of the data-manager records.
inline constexpr std::uint32_t kAnalysisDataEntryTag = 0xBFAD25A2u;
inline constexpr std::uint32_t kUserEntryTag = 0xBFAF7DBAu;
inline constexpr std::uint32_t kMethodDataEntryTag = 0xBFAEFED0u;
inline constexpr std::uint32_t kRegistrationEntryTag = 0xBFA54342u;
inline constexpr std::uint32_t kComponentDataEntryTag = 0xBFA34163u;
inline constexpr std::uint32_t kInstrumentDataEntryTag = 0xBFAD0E44u;
inline constexpr std::uint32_t kSampleDataEntryTag = 0xBFA53E10u;
inline constexpr std::uint32_t kGenericVarTabTag = 0xBFA35FCEu;
inline constexpr std::uint32_t kVariableValTag = 0xBFAA93BCu;

/// Fields a record does not interpret are numbered in stored order (u = integers, t = texts,
/// f = flags); their defaults are -1, empty and false.
struct AnalysisEntry {
    Version version{2, 1};
    std::uint32_t analysisKey1 = 1, analysisKey2 = 2;
    std::string t1;
    std::uint32_t methodKey1 = 11, methodKey2 = 12, instrumentKey1 = 21, instrumentKey2 = 22;
    std::uint32_t sampleKey1 = 31, sampleKey2 = 32;
    std::array<std::uint32_t, 4> u1{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::uint32_t userKey1 = 41, userKey2 = 42;
    std::array<std::uint32_t, 2> u2{0xFFFFFFFFu, 0xFFFFFFFFu};
    std::uint32_t u20 = 0xFFFFFFFFu;   // from 2.0
    /// Version 1.0 stores the plain date of this value.
    CDateTimeTZI acquisitionTime;
    std::string t2;
    bool f1 = false;
    std::string t3;
    std::uint32_t u3 = 0xFFFFFFFFu;
    std::array<bool, 4> f2{};
    std::array<std::uint32_t, 2> u4{0xFFFFFFFFu, 0xFFFFFFFFu};
    std::uint32_t registrationKey1 = 51, registrationKey2 = 52;
    std::array<std::uint32_t, 2> u21{0xFFFFFFFFu, 0xFFFFFFFFu};   // from 2.0
    std::uint32_t acquisitionState = 0;                           // from 2.1
};

struct UserEntry {
    Version version{1, 0};
    std::uint32_t userKey1 = 41, userKey2 = 42, u1 = 0;
    std::string userName;
    std::string t1, t2;
    std::array<std::uint32_t, 2> u2{};
};

struct MethodEntry {
    Version version{3, 1};
    std::array<std::uint32_t, 3> u1{};
    std::string t1;
    std::string methodName;
    CDateTime date;
    std::array<std::uint32_t, 4> u2{};
    std::string t2;
    std::uint32_t u3 = 0;
    std::array<bool, 3> f1{};
    bool flag31 = false;   // 3.1 only
    bool f2 = false;
    std::array<std::uint32_t, 6> u4{};
};

struct RegistrationEntry {
    Version version{1, 0};
    std::array<std::uint32_t, 2> u1{};
    std::string softwareName, softwareVersion, t1, t2;
};

struct ComponentEntry {
    Version version{3, 0};
    std::array<std::uint32_t, 4> u1{};
    std::string t1;
    std::array<std::uint32_t, 4> u2{};
    std::string t2, t3;
    std::string componentValueText;
    std::string t4;
};

struct InstrumentEntry {
    Version version{2, 2};
    std::array<std::uint32_t, 3> u1{};
    std::string t1;
    std::string instrumentTypeText;
    CDateTime date;
    std::array<std::uint32_t, 2> u2{};
    std::uint8_t b1 = 0xFF;
    std::string t2;
    std::array<bool, 4> f1{};
    std::array<std::uint32_t, 6> u3{};
};

struct SampleEntry {
    Version version{2, 1};
    std::array<std::uint32_t, 2> u1{};
    std::string sampleName;
    CDateTime date;   // 2.1 only, with t1
    std::string t1;
    std::array<std::uint32_t, 2> u2{};
    std::array<std::uint32_t, 4> u21{};   // 2.1 only
    std::array<std::uint32_t, 2> u3{};
};

/// A variable value: type 1 float, 2 and 3 u32, 5 nothing stored; other types are written as
/// given (4 bytes follow for 1 to 4).
struct VariableVal {
    std::uint32_t type = 5;
    std::uint32_t bits = 0;
    Version version{1, 1};
};

struct VarTabEntry {
    std::uint32_t id = 0;
    std::uint32_t valueType = 1;   // 1 floating point, 2 integer
    std::string name;
    std::string alternateName;     // stored from 1.1
    std::uint16_t groupIndex = 0;
    std::string text1, text2, text3;
    std::vector<std::string> valueCodes, valueTexts;
    std::array<VariableVal, 4> values{};
};

struct VarTab {
    Version version{1, 1};
    std::vector<std::string> groupNames;
    std::vector<VarTabEntry> entries;
};

Bytes Serialize(const AnalysisEntry& entry);
Bytes Serialize(const UserEntry& entry);
Bytes Serialize(const MethodEntry& entry);
Bytes Serialize(const RegistrationEntry& entry);
Bytes Serialize(const ComponentEntry& entry);
Bytes Serialize(const InstrumentEntry& entry);
Bytes Serialize(const SampleEntry& entry);
Bytes Serialize(const VariableVal& value);
Bytes Serialize(const VarTab& table);

// ---------------------------------------------------------------------------------------------
// Tagged records and analysis data blocks.

/// One embedded record: u16 total length, u16 tag, then the body.
Bytes TaggedRecord(std::uint16_t tag, const Bytes& body);
/// Record 8: u32 (not interpreted), u32 pair count, pairs of u32 id and 4 value bytes.
Bytes ParameterValuesRecord(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs);
/// Record 18: u32, word count n, then the instrument-information payload padded to n words.
struct InstrumentInformationSpec {
    std::uint32_t tag = 0xAB03D4E9u;
    std::uint32_t version = 1;
    std::uint32_t u1 = 0, u2 = 0;
    std::string text1, text2, instrumentType;
};
Bytes InstrumentInformationRecord(const InstrumentInformationSpec& spec);

/// A block whose first u32 is its size and whose tagged records start at byte 112 (ended by a
/// zero length).
Bytes TaggedBlock(const std::vector<Bytes>& records);
/// Global data: the summary version word, then a tagged block.
Bytes GlobalData(std::uint32_t summaryVersion, const std::vector<Bytes>& records);
/// Bit pattern of a float value word.
std::uint32_t FloatBits(float value);

struct LinePair {
    float position = 0.0f;
    float intensity = 0.0f;
};
/// Line block: size, tagged area (offset at 8, length at 32), pair count at 56, calibration
/// constant at 68, pairs behind the area.
Bytes LineBlock(float calibrationConstant, const std::vector<LinePair>& pairs, const std::vector<Bytes>& records);
/// Parent-mass record (tag 10) of the four-value layout (word 0xBFA0xxxx) or the counted layout
/// (0xBFA1xxxx).
Bytes ParentMassRecord(std::uint32_t layoutWord, const std::vector<float>& masses);

/// Scan block: size, format at 4, variable-area length at 48, calibration constant at 72, first
/// and last point index at 80 and 84, the 96-byte header, the variable area, then the words.
Bytes ScanBlock(std::uint32_t format, std::int32_t calibrationConstant, std::int32_t first, std::int32_t last,
                const std::vector<std::int32_t>& words, std::uint32_t variableAreaLength = 0);

// ---------------------------------------------------------------------------------------------
// Summaries.

inline constexpr std::uint32_t kSummaryVersion1 = 0xBFA00001u;
inline constexpr std::uint32_t kSummaryVersion2 = 0xBFA00002u;
inline constexpr std::uint32_t kSummaryVersion3 = 0xBFA00003u;
inline constexpr std::uint32_t kSummaryVersion4 = 0xBFA00004u;
inline constexpr std::uint32_t kSummaryVersion5 = 0xBFA00005u;

struct SummaryRecord {
    std::uint32_t timeWord = 0;
    float a = 0.0f;
    std::uint32_t spectrumNumber = 0;
    float b = 0.0f, c = 0.0f, d = 0.0f, e = 0.0f;
    std::uint32_t extraWord = 0;
    float f = 0.0f;
    std::uint32_t timeLow = 0, timeHigh = 0;
    std::vector<float> firstList, secondList;
    std::uint32_t summaryCode = 0;
};
/// The fields the version carries, in stored order.
Bytes Serialize(const SummaryRecord& record, std::uint32_t version);
/// Collection payload: u32 count, then each summary as u32 length and bytes.
Bytes SummaryCollection(const std::vector<Bytes>& summaries);

}  // namespace testsupport::dorvel
