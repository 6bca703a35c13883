/*
 * Reads data-store records from a binary archive. Each record begins with a tag made from its
 * class name and a version, followed by its fields in a fixed order. Some readers accept a single
 * version through ReadFrameExact. Others read the version and then decide which fields are
 * present, fill defaults for fields that older versions lack, or throw for versions they do not
 * know. The variable table is rebuilt through Add, so group names are looked up again and each
 * entry's group index is recomputed from its name.
 */
#include "plax/krs_structs/DataManagerRecords.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "ztl/BinaryArchive.h"
#include "ztl/MagicNumber.h"
#include "ztl/VersionNumber.h"
#include "ztl/ZtlException.h"

namespace Dorvel {

namespace G = KVRA::ZTL::GENERIC;

namespace {

constexpr std::uint32_t kIllegalVersion = 25;
constexpr std::uint32_t kPlainText = 1;
// Smallest stored variable-table entry: id, type, an empty name, the group index, three empty
// texts, two empty text lists and four values without data.
constexpr std::uint64_t kSmallestVarTabEntry = 4 + 4 + 9 + 2 + 3 * 9 + 2 * 8 + 4 * 12;

constexpr std::uint32_t V(std::uint16_t major, std::uint16_t minor)
{
    // Major goes to the high 16 bits and minor to the low 16 bits, so versions compare as plain
    // numbers: V(2,1)=0x20001 > V(2,0)=0x20000 > V(1,1)=0x10001.
    return (static_cast<std::uint32_t>(major) << 16) | minor;
}

// Tags of the records: the hashes of their class names, registered under them.
const G::CMagicNumber& Tag(const char* name)
{
    // One registration per name; the tags live for the whole process.
    static std::mutex mutex;
    // std::map nodes do not move on insert, so the returned reference stays valid after later
    // names are added.
    static std::map<std::string, G::CMagicNumber> tags;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = tags.find(name);
    if (found == tags.end()) {
        found = tags.emplace(name, G::CMagicNumber(name)).first;
    }
    return found->second;
}

// Reads the tag and the stored version (any version is accepted here).
std::uint32_t ReadFrame(IBinaryBase& stream, const char* name)
{
    stream >> Tag(name);
    G::CVersionNumber version;
    stream >> version;
    // The raw parts are packed with V, so callers can compare the result against V(major, minor)
    // constants.
    return V(version.RawMajor(), version.RawMinor());
}

void ReadFrameExact(IBinaryBase& stream, const char* name, std::uint16_t major, std::uint16_t minor)
{
    stream >> Tag(name);
    stream >> G::CVersionNumber(major, minor);
}

template <std::size_t N>
void ReadWords(IBinaryBase& stream, std::array<std::uint32_t, N>& words)
{
    for (std::uint32_t& word : words) {
        stream >> word;
    }
}

template <std::size_t N>
void ReadFlags(IBinaryBase& stream, std::array<bool, N>& flags)
{
    for (bool& flag : flags) {
        stream >> flag;
    }
}

}  // namespace

float CVariableVal::AsFloat() const noexcept
{
    float value = 0.0f;
    // memcpy reinterprets the stored bit pattern as a float without breaking aliasing rules. It
    // copies sizeof(float) bytes from bits.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

IBinaryBase& operator>>(IBinaryBase& stream, CAnalysisDataEntry& entry)
{
    const std::uint32_t v = ReadFrame(stream, "CAnalysisDataEntry");
    // Records older than 1.0 carry no fields past the frame. Only acquisitionState is then set, to
    // its default.
    if (v >= V(1, 0)) {
        stream >> entry.analysisKey1 >> entry.analysisKey2 >> entry.text1;
        stream >> entry.methodKey1 >> entry.methodKey2 >> entry.instrumentKey1 >> entry.instrumentKey2 >>
            entry.sampleKey1 >> entry.sampleKey2;
        ReadWords(stream, entry.integers1);
        stream >> entry.userKey1 >> entry.userKey2;
        ReadWords(stream, entry.integers2);
    }
    if (v >= V(2, 0)) {
        // From 2.0, integer20 sits in the stream between integers2 and the acquisition time, so
        // this read must stay ahead of the time.
        stream >> entry.integer20;
    }
    // Version 1.0 stored a plain CDateTime, which is converted with FromFields(date, false, 0).
    // From 1.1 on, the full time value is stored.
    if (v == V(1, 0)) {
        CDateTime date;
        stream >> date;
        entry.acquisitionTime = CDateTimeTZI::FromFields(date, false, 0);
    } else if (v >= V(1, 1)) {
        stream >> entry.acquisitionTime;
    }
    if (v >= V(1, 0)) {
        stream >> entry.text2 >> entry.flag1 >> entry.text3 >> entry.integer3;
        ReadFlags(stream, entry.flags);
        ReadWords(stream, entry.integers4);
        stream >> entry.registrationKey1 >> entry.registrationKey2;
    }
    if (v >= V(2, 0)) {
        ReadWords(stream, entry.integers21);
    }
    if (v >= V(2, 1)) {
        stream >> entry.acquisitionState;
    } else {
        // Records before 2.1 have no state field and get 10.
        entry.acquisitionState = 10;
    }
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, CUserEntry& entry)
{
    ReadFrameExact(stream, "CUserEntry", 1, 0);
    stream >> entry.userKey1 >> entry.userKey2 >> entry.integer1 >> entry.userName >> entry.text1 >> entry.text2;
    ReadWords(stream, entry.integers2);
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, CMethodDataEntry& entry)
{
    const std::uint32_t v = ReadFrame(stream, "CMethodDataEntry");
    // Only 3.0 and 3.1 are known. Any other version throws with code kIllegalVersion before any
    // field is read.
    if (v != V(3, 0) && v != V(3, 1)) {
        throw G::CZtlSuppException(kIllegalVersion, "Found illegal magic number while reading MethodDataEntryFound");
    }
    ReadWords(stream, entry.integers1);
    stream >> entry.text1 >> entry.methodName >> entry.date;
    ReadWords(stream, entry.integers2);
    stream >> entry.text2 >> entry.integer3;
    ReadFlags(stream, entry.flags1);
    // flag31 exists only in 3.1, between flags1 and flag2. It is reset first so a 3.0 record does
    // not keep an earlier value.
    entry.flag31 = false;
    if (v == V(3, 1)) {
        stream >> entry.flag31;
    }
    stream >> entry.flag2;
    ReadWords(stream, entry.integers4);
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, CRegistrationEntry& entry)
{
    ReadFrameExact(stream, "CRegistrationEntry", 1, 0);
    ReadWords(stream, entry.integers1);
    stream >> entry.softwareName >> entry.softwareVersion >> entry.text1 >> entry.text2;
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, CComponentDataEntry& entry)
{
    ReadFrameExact(stream, "CComponentDataEntry", 3, 0);
    ReadWords(stream, entry.integers1);
    stream >> entry.text1;
    ReadWords(stream, entry.integers2);
    stream >> entry.text2 >> entry.text3 >> entry.componentValueText >> entry.text4;
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, CInstrumentDataEntry& entry)
{
    ReadFrameExact(stream, "CInstrumentDataEntry", 2, 2);
    ReadWords(stream, entry.integers1);
    stream >> entry.text1 >> entry.instrumentTypeText >> entry.date;
    ReadWords(stream, entry.integers2);
    stream >> entry.byte1 >> entry.text2;
    ReadFlags(stream, entry.flags);
    ReadWords(stream, entry.integers3);
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, CSampleDataEntry& entry)
{
    const std::uint32_t v = ReadFrame(stream, "CSampleDataEntry");
    if (v != V(2, 0) && v != V(2, 1)) {
        throw G::CZtlSuppException(kIllegalVersion, "Found illegal magic number while reading SampleDataEntry");
    }
    // Version 2.1 adds date, text1 and integers21. For 2.0 the date is default-constructed and
    // integers21 is filled with kUnsetField, so no stale values remain from a reused entry.
    const bool v21 = v == V(2, 1);
    ReadWords(stream, entry.integers1);
    stream >> entry.sampleName;
    entry.date = CDateTime();
    if (v21) {
        stream >> entry.date >> entry.text1;
    }
    ReadWords(stream, entry.integers2);
    entry.integers21.fill(kUnsetField);
    if (v21) {
        ReadWords(stream, entry.integers21);
    }
    ReadWords(stream, entry.integers3);
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, CVariableVal& value)
{
    ReadFrameExact(stream, "CVariableVal", 1, 1);
    stream >> value.type;
    // Only FLOAT, UINT and UINT2 carry data. NONE has none, and any other type throws, because the
    // stream position after it could not be known.
    switch (value.type) {
    case CVariableVal::FLOAT:
    case CVariableVal::UINT:
    case CVariableVal::UINT2:
        stream >> value.bits;
        break;
    case CVariableVal::NONE:
        break;
    default:
        throw G::CZtlSuppException(kPlainText, "Trying to read a CVariableVal of type INVALID");
    }
    return stream;
}

std::uint16_t CGenericVarTab::Add(const std::string& alternateName, const std::string& name, std::uint32_t id,
                                  std::uint32_t valueType, const std::string& groupName, const std::string& text1,
                                  const std::string& text2, const std::string& text3,
                                  const std::vector<std::string>& valueCodes,
                                  const std::vector<std::string>& valueTexts, const std::array<CVariableVal, 4>& values)
{
    // Linear search: a new group name is appended, and an existing one reuses the position of its
    // first occurrence.
    auto group = std::find(groupNames.begin(), groupNames.end(), groupName);
    if (group == groupNames.end()) {
        groupNames.push_back(groupName);
        group = groupNames.end() - 1;
    }
    CGenericVarTabEntry entry;
    entry.id = id;
    entry.valueType = valueType;
    entry.name = name;
    entry.alternateName = alternateName;
    entry.groupIndex = static_cast<std::uint16_t>(group - groupNames.begin());
    entry.text1 = text1;
    entry.text2 = text2;
    entry.text3 = text3;
    entry.valueCodes = valueCodes;
    entry.valueTexts = valueTexts;
    entry.values = values;
    entries.push_back(std::move(entry));
    // Returns the group index assigned to the new entry. Duplicate ids are not checked.
    return entries.back().groupIndex;
}

IBinaryBase& operator>>(IBinaryBase& stream, CGenericVarTab& table)
{
    // Entries are cleared first so the table holds only what this stream supplies.
    table.entries.clear();
    const std::uint32_t v = ReadFrame(stream, "CGenericVarTab");
    stream >> table.groupNames;
    std::uint32_t count = 0;
    stream >> count;
    // The count is checked against the bytes left before anything is sized from it.
    if (G::CheckElementsReadable(stream, count, kSmallestVarTabEntry)) {
        table.entries.reserve(count);
    }
    // Stored indexes refer to the list as read, and Add may append to table.groupNames, so a copy
    // is kept. With stored ["A","B","A"], an entry with index 2 maps to "A", and Add then gives it
    // index 0.
    const std::vector<std::string> storedGroups = table.groupNames;
    for (std::uint32_t n = 0; n < count; ++n) {
        CGenericVarTabEntry entry;
        stream >> entry.id >> entry.valueType;
        if (v >= V(1, 1)) {
            stream >> entry.alternateName;
        }
        stream >> entry.name >> entry.groupIndex >> entry.text1 >> entry.text2 >> entry.text3;
        stream >> entry.valueCodes >> entry.valueTexts;
        for (CVariableVal& value : entry.values) {
            stream >> value;
        }
        // Reading the index as signed 16-bit makes values of 0x8000 and above negative, so 65535
        // becomes -1 and is rejected.
        const auto index = static_cast<std::int16_t>(entry.groupIndex);
        if (index < 0 || static_cast<std::size_t>(index) >= storedGroups.size()) {
            // The throw leaves the entries added so far in the table.
            throw std::out_of_range("CGenericVarTab: group index " + std::to_string(index) + " outside the " +
                                    std::to_string(storedGroups.size()) + " group names");
        }
        table.Add(entry.alternateName, entry.name, entry.id, entry.valueType, storedGroups[static_cast<std::size_t>(index)],
                  entry.text1, entry.text2, entry.text3, entry.valueCodes, entry.valueTexts, entry.values);
    }
    return stream;
}

}  // namespace Dorvel
