/*
 * Writes and reads calibration records in a tagged binary archive, together with maps that key
 * such records by spectrum type. A base record holds fixed text, number and GUID fields plus
 * optional values, and a common record writes its own tag and version, then the whole base record,
 * then seven optional lists. Each optional value goes out as the archive's Optional tag, a
 * presence byte, and the value only when present. Readers expect fields in exactly the order the
 * writers emit them, so a change to one side must be made on the other.
 * DeserializeCalibrationInformation peeks at the leading tag to choose the record type before
 * reading.
 */
#include "qadodef/CalibrationInformation.h"

#include <stdexcept>

#include "ArchiveSupport.h"
#include "ztl/BinaryArchive.h"

namespace KVRA::QADO {

using ZTL::GENERIC::CMagicNumber;
using ZTL::GENERIC::CVersionNumber;
using ZTL::GENERIC::IBinaryBase;
using ZTL::GENERIC::OBinaryBase;

namespace {

const CMagicNumber& BaseTag()
{
    static const CMagicNumber tag("CalibrationInformationBaseImpl");
    return tag;
}

const CMagicNumber& CommonTag()
{
    static const CMagicNumber tag("CalibrationInformationCommonImpl");
    return tag;
}

const CVersionNumber& Version10()
{
    static const CVersionNumber version(1, 0);
    return version;
}

// Fewest bytes of a map entry: the key record (tag, version, four fields).
constexpr std::uint64_t kMinMapEntryBytes = 24;

// ORs the optional-tags option into the stream's existing flags without clearing others; calling
// it again, as the common record does before its base part, leaves the flags unchanged.
void SetOptionalTagsOption(ZTL::GENERIC::BinaryBase& stream)
{
    stream.SetFlags(stream.GetFlags() | kStreamOptionOptionalTags);
}

// The "Optional" tag and the presence byte in front of every optional value.
void WritePresence(OBinaryBase& stream, bool present)
{
    stream << ZTL::GENERIC::OptionalTag() << static_cast<std::uint8_t>(present ? 1 : 0);
}

// Consumes the Optional tag first, so a stream whose next item is not that tag cannot be read as
// an absent value.
bool ReadPresence(IBinaryBase& stream)
{
    stream >> ZTL::GENERIC::OptionalTag();
    bool present = false;
    stream >> present;
    return present;
}

template <class T>
void WriteOptional(OBinaryBase& stream, const std::optional<T>& value)
{
    WritePresence(stream, value.has_value());
    if (value) {
        stream << *value;
    }
}

template <class T>
std::optional<T> ReadOptional(IBinaryBase& stream)
{
    if (!ReadPresence(stream)) {
        return std::nullopt;
    }
    // Value-initialised so the returned value starts from zero before the stream fills it.
    T value{};
    stream >> value;
    return value;
}

void WriteOptionalList(OBinaryBase& stream, const std::optional<std::vector<double>>& values)
{
    WritePresence(stream, values.has_value());
    if (values) {
        archive::WriteNumberList(stream, *values);
    }
}

void WriteOptionalList(OBinaryBase& stream, const std::optional<std::vector<std::string>>& texts)
{
    WritePresence(stream, texts.has_value());
    if (texts) {
        ZTL::GENERIC::WriteArrayHeader(stream, texts->size());
        for (const std::string& text : *texts) {
            stream << text;
        }
    }
}

std::optional<std::vector<double>> ReadOptionalRealList(IBinaryBase& stream)
{
    if (!ReadPresence(stream)) {
        return std::nullopt;
    }
    return archive::ReadNumberList<double>(stream);
}

std::optional<std::vector<std::string>> ReadOptionalTextList(IBinaryBase& stream)
{
    if (!ReadPresence(stream)) {
        return std::nullopt;
    }
    // The shortest text record is a tag and a zero count.
    const std::uint32_t count = ZTL::GENERIC::ReadArrayHeader(stream, 8);
    std::vector<std::string> texts;
    texts.reserve(archive::SafeReserve(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string text;
        stream >> text;
        texts.push_back(std::move(text));
    }
    return texts;
}

// Maps the Any marker to an empty optional so the stored key member records absence instead of the
// marker value; any other value is cast to a signed 32-bit number.
std::optional<std::int32_t> KeyMember(std::uint32_t value)
{
    if (value == SpectrumTypeKey::Any) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

void CalibrationInformationBaseImpl::SetSpectrumTypeKey(const SpectrumTypeKey& key)
{
    // The level uses its own LevelAny marker, not SpectrumTypeKey::Any, so it cannot go through
    // KeyMember.
    m_keyIndex = key.msmsLevel != SpectrumTypeKey::LevelAny ? std::optional<std::int32_t>(key.msmsLevel) : std::nullopt;
    m_acquisitionMode = KeyMember(key.acquisitionMode);
    m_scanMode = KeyMember(key.scanMode);
    m_polarity = KeyMember(key.polarity);
}

// Starts from a default-constructed key and overwrites only the members whose stored optional is
// set; empty members keep whatever the default key holds.
SpectrumTypeKey CalibrationInformationBaseImpl::GetSpectrumTypeKey() const
{
    SpectrumTypeKey key;
    if (m_polarity) {
        key.polarity = static_cast<std::uint32_t>(*m_polarity);
    }
    if (m_scanMode) {
        key.scanMode = static_cast<std::uint32_t>(*m_scanMode);
    }
    if (m_acquisitionMode) {
        key.acquisitionMode = static_cast<std::uint32_t>(*m_acquisitionMode);
    }
    if (m_keyIndex) {
        key.msmsLevel = *m_keyIndex;
    }
    return key;
}

void CalibrationInformationBaseImpl::Serialize(OBinaryBase& stream) const
{
    SetOptionalTagsOption(stream);
    // Tag and version come before any field; DeserializeCalibrationInformation depends on the tag
    // being the first four bytes of the record.
    stream << BaseTag() << Version10();
    stream << m_text1 << m_text2 << m_text3 << m_number1 << m_number2 << m_text4 << m_text5;
    WriteOptional(stream, m_real1);
    WriteOptional(stream, m_real2);
    WriteOptional(stream, m_real3);
    stream << m_text6 << m_text7 << m_text8;
    stream << m_guid1 << m_guid2;
    // Key members are written in the order polarity, acquisition mode, scan mode, level, which
    // differs from the order SetSpectrumTypeKey assigns them; Deserialize reads this same order.
    WriteOptional(stream, m_polarity);
    WriteOptional(stream, m_acquisitionMode);
    WriteOptional(stream, m_scanMode);
    WriteOptional(stream, m_keyIndex);
}

void CalibrationInformationBaseImpl::Deserialize(IBinaryBase& stream)
{
    SetOptionalTagsOption(stream);
    // Expects the base tag and version 1.0 at this point, the same constants Serialize writes.
    stream >> BaseTag() >> Version10();
    stream >> m_text1 >> m_text2 >> m_text3 >> m_number1 >> m_number2 >> m_text4 >> m_text5;
    m_real1 = ReadOptional<double>(stream);
    m_real2 = ReadOptional<double>(stream);
    m_real3 = ReadOptional<double>(stream);
    stream >> m_text6 >> m_text7 >> m_text8;
    stream >> m_guid1 >> m_guid2;
    m_polarity = ReadOptional<std::int32_t>(stream);
    m_acquisitionMode = ReadOptional<std::int32_t>(stream);
    m_scanMode = ReadOptional<std::int32_t>(stream);
    m_keyIndex = ReadOptional<std::int32_t>(stream);
}

void CalibrationInformationCommonImpl::Serialize(OBinaryBase& stream) const
{
    SetOptionalTagsOption(stream);
    stream << CommonTag() << Version10();
    // The base record, with its own tag and version, is nested inside the common record right
    // after the common tag and version.
    CalibrationInformationBaseImpl::Serialize(stream);
    WriteOptionalList(stream, m_realList1);
    WriteOptionalList(stream, m_realList2);
    WriteOptionalList(stream, m_realList3);
    // The text list sits between the third and fourth real lists, and Deserialize must read it in
    // the same slot.
    WriteOptionalList(stream, m_textList);
    WriteOptionalList(stream, m_realList4);
    WriteOptionalList(stream, m_realList5);
    WriteOptionalList(stream, m_realList6);
}

void CalibrationInformationCommonImpl::Deserialize(IBinaryBase& stream)
{
    SetOptionalTagsOption(stream);
    stream >> CommonTag() >> Version10();
    CalibrationInformationBaseImpl::Deserialize(stream);
    m_realList1 = ReadOptionalRealList(stream);
    m_realList2 = ReadOptionalRealList(stream);
    m_realList3 = ReadOptionalRealList(stream);
    m_textList = ReadOptionalTextList(stream);
    m_realList4 = ReadOptionalRealList(stream);
    m_realList5 = ReadOptionalRealList(stream);
    m_realList6 = ReadOptionalRealList(stream);
}

ICalibrationInformationCommonPtr CreateCalibrationInformationCommon()
{
    return std::make_shared<CalibrationInformationCommonImpl>();
}

OBinaryBase& WriteCalibrationInformation(OBinaryBase& stream, const ICalibrationInformationBasePtr& information)
{
    // Accepts base records and anything derived from them; a null pointer also fails the cast and
    // throws.
    const auto* record = dynamic_cast<const CalibrationInformationBaseImpl*>(information.get());
    if (record == nullptr) {
        throw std::runtime_error("Unsupported implementation");
    }
    record->Serialize(stream);
    return stream;
}

ICalibrationInformationBasePtr DeserializeCalibrationInformation(IBinaryBase& stream)
{
    // Reads through a history wrapper so the bytes taken while peeking can be read again.
    ZTL::GENERIC::IHistoryBinary history(stream, true);
    std::uint32_t found = 0;
    history >> found;
    // Rewinds to the start so the chosen record's Deserialize reads its own tag again. A common
    // record starts with the common tag, not the base tag, which is why checking the first word
    // tells the two types apart.
    history.SetHistoryPos(0);
    std::shared_ptr<CalibrationInformationBaseImpl> record;
    if (found == BaseTag().GetValue()) {
        record = std::make_shared<CalibrationInformationBaseImpl>();
    } else if (found == CommonTag().GetValue()) {
        record = std::make_shared<CalibrationInformationCommonImpl>();
    } else {
        throw std::runtime_error("Unsupported calibration information type for deserializati");
    }
    record->Deserialize(history);
    return record;
}

CalibrationInformationMap ReadCalibrationInformation(IBinaryBase& stream)
{
    stream >> ZTL::GENERIC::MapTag();
    const std::uint32_t count = ZTL::GENERIC::ReadContainerSize(stream);
    // Checks that count entries of at least kMinMapEntryBytes each can still be read before any
    // entry is parsed.
    ZTL::GENERIC::CheckElementsReadable(stream, count, kMinMapEntryBytes);
    CalibrationInformationMap map;
    for (std::uint32_t i = 0; i < count; ++i) {
        SpectrumTypeKey key;
        key.Deserialize(stream);
        ICalibrationInformationBasePtr record = DeserializeCalibrationInformation(stream);
        // A duplicate key aborts the whole read; the map built so far is discarded.
        if (!map.emplace(key, std::move(record)).second) {
            throw std::runtime_error("Could not read calibration information - entry double");
        }
    }
    return map;
}

void WriteCalibrationInformationMap(OBinaryBase& stream, const CalibrationInformationMap& map)
{
    stream << ZTL::GENERIC::MapTag();
    ZTL::GENERIC::WriteContainerSize(stream, map.size());
    // Each entry is the key's own record followed by the calibration record, the layout
    // ReadCalibrationInformation expects.
    for (const auto& [key, record] : map) {
        key.Serialize(stream);
        WriteCalibrationInformation(stream, record);
    }
}

}  // namespace KVRA::QADO
