/*
 * Builds the byte payloads that the tests feed to the record and store readers. Each entry
 * serializer writes a frame (magic tag, then major/minor version) into a CBinary and then writes
 * its fields, some only at certain versions, mirroring what a reader of that version expects. The
 * tagged-record and block builders append to plain Bytes with the Append helpers and patch length
 * and offset words in afterwards with PutU32, so those patches must come after all content is
 * appended. The summary serializer and SummaryCollection produce the pieces and the count-prefixed
 * container of a summary collection.
 */
#include "plaxtesting/ZekPayloads.h"

#include <cstring>

#include "ztl/Binary.h"
#include "ztl/BinaryArchive.h"
#include "ztl/MagicNumber.h"
#include "ztl/VersionNumber.h"

namespace testsupport::dorvel {

namespace G = KVRA::ZTL::GENERIC;

namespace {

std::uint32_t AsLong(const Version& version)
{
    return (static_cast<std::uint32_t>(version.major) << 16) | version.minor;
}

// Same packing as AsLong but usable on literals at compile time, so each gate below compares like
// with like.
constexpr std::uint32_t V(std::uint16_t major, std::uint16_t minor)
{
    return (static_cast<std::uint32_t>(major) << 16) | minor;
}

// Every entry serializer starts with this frame; a reader checks the magic and version before any
// field, which is how the tests provoke the wrong-tag and wrong-version failures.
void Frame(G::CBinary& out, std::uint32_t tag, const Version& version)
{
    out << G::CMagicNumber::FromValue(tag) << G::CVersionNumber(version.major, version.minor);
}

// Writes the words in array order; N comes from the array type, so the number of words in the
// payload is fixed for each entry type.
template <std::size_t N>
void Words(G::CBinary& out, const std::array<std::uint32_t, N>& words)
{
    for (std::uint32_t word : words) {
        out << word;
    }
}

// Writes each flag through the CBinary stream operator in array order; the on-wire size of a bool
// is whatever that operator uses.
template <std::size_t N>
void Flags(G::CBinary& out, const std::array<bool, N>& flags)
{
    for (bool flag : flags) {
        out << flag;
    }
}

// Strings in the versioned entries go through the library's C-string writer, unlike StdText below.
void Text(G::CBinary& out, const std::string& text)
{
    G::WriteCString(out, text);
}

// Writes a string-tag, a 32-bit length and the raw characters with no terminator; an empty string
// leaves only the tag and a zero length.
void StdText(G::CBinary& out, const std::string& text)
{
    out << G::StdStringTag() << static_cast<std::uint32_t>(text.size());
    if (!text.empty()) {
        out.Write(text.data(), static_cast<std::uint32_t>(text.size()));
    }
}

Bytes Done(const G::CBinary& out)
{
    return out.GetBuffer();
}

}  // namespace

// The layout depends on the version: below 1.0 (for example 0.9) none of the gates pass, so only
// the frame is written.
Bytes Serialize(const AnalysisEntry& entry)
{
    G::CBinary out;
    Frame(out, kAnalysisDataEntryTag, entry.version);
    const std::uint32_t v = AsLong(entry.version);
    if (v >= V(1, 0)) {
        out << entry.analysisKey1 << entry.analysisKey2;
        Text(out, entry.t1);
        out << entry.methodKey1 << entry.methodKey2 << entry.instrumentKey1 << entry.instrumentKey2
            << entry.sampleKey1 << entry.sampleKey2;
        Words(out, entry.u1);
        out << entry.userKey1 << entry.userKey2;
        Words(out, entry.u2);
    }
    // From 2.0 on, u20 sits between the second word array and the acquisition time.
    if (v >= V(2, 0)) {
        out << entry.u20;
    }
    // Exactly 1.0 stores only the UTC value; 1.1 and later write the full time-zone value, which
    // is why a 1.0 read reports no offset.
    if (v == V(1, 0)) {
        out << entry.acquisitionTime.GetUTC();
    } else if (v >= V(1, 1)) {
        out << entry.acquisitionTime;
    }
    if (v >= V(1, 0)) {
        Text(out, entry.t2);
        out << entry.f1;
        Text(out, entry.t3);
        out << entry.u3;
        Flags(out, entry.f2);
        Words(out, entry.u4);
        out << entry.registrationKey1 << entry.registrationKey2;
    }
    // u21 follows the registration keys only from 2.0 on, and acquisitionState only from 2.1 on.
    if (v >= V(2, 0)) {
        Words(out, entry.u21);
    }
    if (v >= V(2, 1)) {
        out << entry.acquisitionState;
    }
    return Done(out);
}

// No field is gated by version; the version only goes into the frame, so whether it is accepted is
// decided by the reader.
Bytes Serialize(const UserEntry& entry)
{
    G::CBinary out;
    Frame(out, kUserEntryTag, entry.version);
    out << entry.userKey1 << entry.userKey2 << entry.u1;
    Text(out, entry.userName);
    Text(out, entry.t1);
    Text(out, entry.t2);
    Words(out, entry.u2);
    return Done(out);
}

Bytes Serialize(const MethodEntry& entry)
{
    G::CBinary out;
    Frame(out, kMethodDataEntryTag, entry.version);
    Words(out, entry.u1);
    Text(out, entry.t1);
    Text(out, entry.methodName);
    out << entry.date;
    Words(out, entry.u2);
    Text(out, entry.t2);
    out << entry.u3;
    Flags(out, entry.f1);
    // flag31 appears only at exactly 3.1; every other version omits it and f2 follows the flags
    // directly.
    if (AsLong(entry.version) == V(3, 1)) {
        out << entry.flag31;
    }
    out << entry.f2;
    Words(out, entry.u4);
    return Done(out);
}

// Fixed layout with no version gates.
Bytes Serialize(const RegistrationEntry& entry)
{
    G::CBinary out;
    Frame(out, kRegistrationEntryTag, entry.version);
    Words(out, entry.u1);
    Text(out, entry.softwareName);
    Text(out, entry.softwareVersion);
    Text(out, entry.t1);
    Text(out, entry.t2);
    return Done(out);
}

// Fixed layout with no version gates; componentValueText is the sixth string field.
Bytes Serialize(const ComponentEntry& entry)
{
    G::CBinary out;
    Frame(out, kComponentDataEntryTag, entry.version);
    Words(out, entry.u1);
    Text(out, entry.t1);
    Words(out, entry.u2);
    Text(out, entry.t2);
    Text(out, entry.t3);
    Text(out, entry.componentValueText);
    Text(out, entry.t4);
    return Done(out);
}

// Fixed layout with no version gates; b1 sits between the second word array and t2.
Bytes Serialize(const InstrumentEntry& entry)
{
    G::CBinary out;
    Frame(out, kInstrumentDataEntryTag, entry.version);
    Words(out, entry.u1);
    Text(out, entry.t1);
    Text(out, entry.instrumentTypeText);
    out << entry.date;
    Words(out, entry.u2);
    out << entry.b1;
    Text(out, entry.t2);
    Flags(out, entry.f1);
    Words(out, entry.u3);
    return Done(out);
}

Bytes Serialize(const SampleEntry& entry)
{
    G::CBinary out;
    Frame(out, kSampleDataEntryTag, entry.version);
    // Only exactly 2.1 adds the date and t1 after the name and u21 between u2 and u3; any other
    // version writes the shorter layout.
    const bool v21 = AsLong(entry.version) == V(2, 1);
    Words(out, entry.u1);
    Text(out, entry.sampleName);
    if (v21) {
        out << entry.date;
        Text(out, entry.t1);
    }
    Words(out, entry.u2);
    if (v21) {
        Words(out, entry.u21);
    }
    Words(out, entry.u3);
    return Done(out);
}

Bytes Serialize(const VariableVal& value)
{
    G::CBinary out;
    Frame(out, kVariableValTag, value.version);
    // The type is always written; the bits follow only for types 1 to 4, so type 5 or 0 ends the
    // payload after the type word.
    out << value.type;
    if (value.type >= 1 && value.type <= 4) {
        out << value.bits;
    }
    return Done(out);
}

// Writes group names, the entry count, then each entry; the alternate name exists from 1.1 on and
// comes before the name.
Bytes Serialize(const VarTab& table)
{
    G::CBinary out;
    Frame(out, kGenericVarTabTag, table.version);
    out << table.groupNames;
    out << static_cast<std::uint32_t>(table.entries.size());
    const bool withAlternate = AsLong(table.version) >= V(1, 1);
    for (const VarTabEntry& entry : table.entries) {
        out << entry.id << entry.valueType;
        if (withAlternate) {
            Text(out, entry.alternateName);
        }
        Text(out, entry.name);
        out << entry.groupIndex;
        Text(out, entry.text1);
        Text(out, entry.text2);
        Text(out, entry.text3);
        out << entry.valueCodes << entry.valueTexts;
        for (const VariableVal& value : entry.values) {
            // Each value is a complete framed VariableVal appended raw, so every value carries its
            // own magic and version.
            const Bytes bytes = Serialize(value);
            out.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        }
    }
    return Done(out);
}

// ---------------------------------------------------------------------------------------------
// Tagged records and analysis data blocks

std::uint32_t FloatBits(float value)
{
    // memcpy copies the float's bit pattern into an integer without type-punning through pointers,
    // so callers can store the exact float as a 32-bit word.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The 16-bit length counts the 4 header bytes plus the body: an 8-byte body gives 12. The cast
// truncates bodies longer than 65531 bytes.
Bytes TaggedRecord(std::uint16_t tag, const Bytes& body)
{
    Bytes record;
    AppendU16(record, static_cast<std::uint16_t>(4 + body.size()));
    AppendU16(record, tag);
    AppendBytes(record, body);
    return record;
}

// The body is a zero word, the pair count, then id/value pairs: two pairs give a 24-byte body and
// a 28-byte record with tag 8.
Bytes ParameterValuesRecord(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs)
{
    Bytes body;
    AppendU32(body, 0);
    AppendU32(body, static_cast<std::uint32_t>(pairs.size()));
    for (const auto& [id, value] : pairs) {
        AppendU32(body, id);
        AppendU32(body, value);
    }
    return TaggedRecord(8, body);
}

Bytes InstrumentInformationRecord(const InstrumentInformationSpec& spec)
{
    // Serialized with CBinary, then padded so the body can give its length in 32-bit words.
    G::CBinary payload;
    payload << spec.tag << spec.version << spec.u1 << spec.u2;
    StdText(payload, spec.text1);
    StdText(payload, spec.text2);
    StdText(payload, spec.instrumentType);
    Bytes words = payload.GetBuffer();
    // Rounds up to a multiple of four with zero bytes: 13 bytes become 16, stored as a count of 4.
    words.resize((words.size() + 3) / 4 * 4, 0);
    Bytes body;
    AppendU32(body, 0);
    AppendU32(body, static_cast<std::uint32_t>(words.size() / 4));
    AppendBytes(body, words);
    return TaggedRecord(18, body);
}

// Reserves a 112-byte zeroed header, appends the records and a zero terminator, then patches the
// total size at offset 0; with no records the block is 116 bytes.
Bytes TaggedBlock(const std::vector<Bytes>& records)
{
    Bytes block(112, 0);
    for (const Bytes& record : records) {
        AppendBytes(block, record);
    }
    AppendU32(block, 0);   // zero length ends the chain
    PutU32(block, 0, static_cast<std::uint32_t>(block.size()));
    return block;
}

// The summary version precedes the block, so the size at the block's offset 0 does not include it.
Bytes GlobalData(std::uint32_t summaryVersion, const std::vector<Bytes>& records)
{
    Bytes data;
    AppendU32(data, summaryVersion);
    AppendBytes(data, TaggedBlock(records));
    return data;
}

// A 72-byte header is followed by the records, a zero terminator and the position/intensity pairs.
// areaLength covers records plus terminator but not the pairs: one 12-byte record and two pairs
// give an area of 16 and a total of 72 + 16 + 16 = 104.
Bytes LineBlock(float calibrationConstant, const std::vector<LinePair>& pairs, const std::vector<Bytes>& records)
{
    constexpr std::uint32_t kAreaOffset = 72;
    Bytes block(kAreaOffset, 0);
    for (const Bytes& record : records) {
        AppendBytes(block, record);
    }
    AppendU32(block, 0);
    const auto areaLength = static_cast<std::uint32_t>(block.size() - kAreaOffset);
    for (const LinePair& pair : pairs) {
        AppendF32(block, pair.position);
        AppendF32(block, pair.intensity);
    }
    // The header words are patched only after everything is appended, since the total size at
    // offset 0 depends on it.
    PutU32(block, 0, static_cast<std::uint32_t>(block.size()));
    PutU32(block, 8, kAreaOffset);
    PutU32(block, 32, areaLength);
    PutU32(block, 56, static_cast<std::uint32_t>(pairs.size()));
    PutU32(block, 68, FloatBits(calibrationConstant));
    return block;
}

// If the upper half of the layout word equals the value tested here, the body is a zero word, a
// count and every mass; otherwise it is exactly four floats, padded with 0.0 or with extra masses
// dropped.
Bytes ParentMassRecord(std::uint32_t layoutWord, const std::vector<float>& masses)
{
    Bytes body;
    AppendU32(body, layoutWord);
    if ((layoutWord >> 16) == 0xBFA1u) {
        AppendU32(body, 0);
        AppendU32(body, static_cast<std::uint32_t>(masses.size()));
        for (float mass : masses) {
            AppendF32(body, mass);
        }
    } else {
        for (std::size_t i = 0; i < 4; ++i) {
            AppendF32(body, i < masses.size() ? masses[i] : 0.0f);
        }
    }
    return TaggedRecord(10, body);
}

Bytes ScanBlock(std::uint32_t format, std::int32_t calibrationConstant, std::int32_t first, std::int32_t last,
                const std::vector<std::int32_t>& words, std::uint32_t variableAreaLength)
{
    // The 96-byte header and the variable area start zeroed; the words follow the area, so the
    // total size is 96 + variableAreaLength + 4 × words.size().
    Bytes block(96 + variableAreaLength, 0);
    for (std::int32_t word : words) {
        AppendU32(block, static_cast<std::uint32_t>(word));
    }
    PutU32(block, 0, static_cast<std::uint32_t>(block.size()));
    PutU32(block, 4, format);
    PutU32(block, 48, variableAreaLength);
    // Signed values are stored through their unsigned cast, so -1 becomes 0xFFFFFFFF.
    PutU32(block, 72, static_cast<std::uint32_t>(calibrationConstant));
    PutU32(block, 80, static_cast<std::uint32_t>(first));
    PutU32(block, 84, static_cast<std::uint32_t>(last));
    return block;
}

// ---------------------------------------------------------------------------------------------
// Summaries

Bytes Serialize(const SummaryRecord& record, std::uint32_t version)
{
    // The gates compare as signed 32-bit values, so a version word above 0x7FFFFFFF passes none of
    // them.
    const auto v = static_cast<std::int32_t>(version);
    const auto at = [v](std::uint32_t from) { return v >= static_cast<std::int32_t>(from); };
    G::CBinary out;
    out << record.timeWord << record.a;
    if (at(kSummaryVersion2)) {
        out << record.spectrumNumber << record.b << record.c << record.d << record.e;
    }
    // extraWord is written here only at exactly version 2; from version 3 on it moves after
    // timeHigh instead.
    if (version == kSummaryVersion2) {
        out << record.extraWord;
    }
    if (at(kSummaryVersion3)) {
        out << record.f << record.timeLow << record.timeHigh << record.extraWord;
        // Each float list is built in its own CBinary and written as one nested value.
        for (const auto* list : {&record.firstList, &record.secondList}) {
            G::CBinary values;
            for (float value : *list) {
                values << value;
            }
            out << values;
        }
    }
    if (at(kSummaryVersion5)) {
        out << record.summaryCode;
    }
    return Done(out);
}

// Writes the count, then a 32-bit size and the bytes for each summary; an empty summary adds only
// a zero size word, so {1,2,3} and {} give 2, 3, 1, 2, 3, 0.
Bytes SummaryCollection(const std::vector<Bytes>& summaries)
{
    Bytes payload;
    AppendU32(payload, static_cast<std::uint32_t>(summaries.size()));
    for (const Bytes& summary : summaries) {
        AppendU32(payload, static_cast<std::uint32_t>(summary.size()));
        AppendBytes(payload, summary);
    }
    return payload;
}

}  // namespace testsupport::dorvel
