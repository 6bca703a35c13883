/*
 * Encodes and decodes the little-endian records of TQF side files: quick-info entries, the
 * quick-info table, per-spectrum quick-info records with extension blobs, the index table,
 * resource descriptors and index-file entries. Each Encode function first computes the total size
 * and uses CheckFits to confirm that every size and count fits the field it is written into. It
 * then writes a head whose offsets point at the parts that follow. Each Load function reads the
 * same offsets back through CRecordView, whose Part, Sub and WalkEntries calls take offsets
 * relative to the record. The Read functions pull framed records from an index file through
 * CFramedRecordReader, either stopping at a damaged record or searching on to the next intact one.
 */
#include "tqflib/TqfQuickInfo.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "tqflib/TqfSideFile.h"
#include "ztl/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace KVRA::QADO::TQF {

using KVRA::ZTL::GENERIC::DecodeLittleEndian;
using KVRA::ZTL::GENERIC::EncodeLittleEndian;

namespace {

constexpr std::uint64_t kU16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();

}  // namespace

void QuickInfoEntry::SetCalibrationBlob(const std::vector<unsigned char>& blob)
{
    // A blob longer than 4 bytes is split into two leading 16-bit words and the calibration bytes
    // after them; a blob of 4 bytes or fewer sets both words to 0xFFFF and empties the
    // calibration.
    if (blob.size() > 4) {
        calibrationWord0 = DecodeLittleEndian<std::uint16_t>(blob.data());
        calibrationWord1 = DecodeLittleEndian<std::uint16_t>(blob.data() + 2);
        calibration.assign(blob.begin() + 4, blob.end());
    } else {
        calibrationWord0 = calibrationWord1 = 0xFFFF;
        calibration.clear();
    }
}

std::uint32_t QuickInfoEntry::Size() const
{
    // The size is the fixed part, plus 4 bytes per parent mass, plus the calibration bytes; for
    // example, 2 masses and 10 calibration bytes give kFixedSize + 18.
    const std::uint64_t size = kFixedSize + 4ull * parentMasses.size() + calibration.size();
    CheckFits(size, kU32, "quick-info entry");
    return static_cast<std::uint32_t>(size);
}

void QuickInfoEntry::Encode(CRecordWriter& out) const
{
    // The mass count is written as one byte and the entry size as 16 bits, so Encode enforces
    // tighter limits than Size does.
    CheckFits(parentMasses.size(), 255, "number of parent masses");
    const std::uint32_t size = Size();
    CheckFits(size, kU16, "quick-info entry size");
    const auto massesBytes = static_cast<std::uint16_t>(4 * parentMasses.size());
    out.Put(static_cast<std::uint16_t>(size));
    // Offsets are relative to the entry start, and 0 marks an absent part. Masses follow the fixed
    // part and calibration follows the masses, so with 2 masses the calibration offset is
    // kFixedSize + 8.
    out.Put(static_cast<std::uint16_t>(parentMasses.empty() ? 0 : kFixedSize));
    out.Put(static_cast<std::uint16_t>(calibration.empty() ? 0 : kFixedSize + massesBytes));
    out.Put(std::uint16_t{0});
    out.Put(ticks);
    out.Put(segmentId);
    out.Put(spectrumId);
    out.Put(partBits);
    out.Put(firstPosition);
    out.Put(lastPosition);
    out.Put(firstIntensity);
    out.Put(largestIntensity);
    out.Put(intensitySum);
    out.Put(polarity);
    out.Put(acquisitionMode);
    // The stored count comes from the list, not from parentMassCount, which only Load sets.
    out.Put(static_cast<std::uint8_t>(parentMasses.size()));
    out.Put(scanMode);
    out.Put(spectrumValue);
    out.Put(calibrationWord0);
    out.Put(calibrationWord1);
    for (const float mass : parentMasses) {
        out.Put(mass);
    }
    out.PutBytes(calibration.data(), calibration.size());
}

void QuickInfoEntry::Load(const CRecordView& entry)
{
    // The entry length is taken from the view rather than from the entry's own size word, and it
    // is capped at 65535 to match the 16-bit offsets.
    const std::uint16_t size = static_cast<std::uint16_t>(std::min<std::size_t>(entry.Size(), kU16));
    const std::uint16_t massesOffset = entry.U16(2);
    const std::uint16_t calibrationOffset = entry.U16(4);
    ticks = entry.U64(8);
    segmentId = entry.U32(16);
    spectrumId = entry.U32(20);
    partBits = entry.U32(24);
    firstPosition = entry.F32(28);
    lastPosition = entry.F32(32);
    firstIntensity = entry.F32(36);
    largestIntensity = entry.F32(40);
    intensitySum = entry.F32(44);
    polarity = entry.U8(48);
    acquisitionMode = entry.U8(49);
    // parentMassCount keeps the stored byte even when the mass offset is 0 and the list stays
    // empty.
    parentMassCount = entry.U8(50);
    scanMode = entry.U8(51);
    spectrumValue = entry.F32(52);
    calibrationWord0 = entry.U16(56);
    calibrationWord1 = entry.U16(58);
    parentMasses.clear();
    if (massesOffset != 0 && parentMassCount != 0) {
        parentMasses = KVRA::ZTL::GENERIC::DecodeLittleEndianValues<float>(entry.Part(massesOffset, parentMassCount, 4));
    }
    calibration.clear();
    // The calibration runs from its offset to the end of the entry; an offset at or past the end
    // leaves it empty.
    if (calibrationOffset != 0 && size > calibrationOffset) {
        const auto bytes = entry.Part(calibrationOffset, size - calibrationOffset, 1);
        calibration.assign(bytes.begin(), bytes.end());
    }
}

void EncodeQuickInfoTable(CRecordWriter& out, const QuickInfoTableHead& head, const std::vector<QuickInfoEntry>& entries)
{
    // The table head is 20 bytes: size, tag, entry offset, instrument id at 10, time base at 12
    // and entry count at 16, the offsets LoadQuickInfoTableHead reads back.
    std::uint64_t size = 20;
    for (const auto& entry : entries) {
        size += entry.Size();
    }
    CheckFits(size, kU32, "quick-info table");
    CheckFits(entries.size(), kU32, "number of quick-info entries");
    out.Put(static_cast<std::uint32_t>(size));
    out.Put(MakeTag(kTypeQuickInfoTable));
    out.Put(std::uint16_t{20});
    out.Put(head.instrumentId);
    out.Put(head.timeBase);
    out.Put(static_cast<std::uint32_t>(entries.size()));
    for (const auto& entry : entries) {
        entry.Encode(out);
    }
}

QuickInfoTableHead LoadQuickInfoTableHead(const CRecordView& record)
{
    QuickInfoTableHead head;
    head.instrumentId = record.U16(10);
    head.timeBase = record.I32(12);
    return head;
}

void LoadQuickInfoTable(const CRecordView& record, QuickInfoTableHead& head, std::vector<QuickInfoEntry>& entries)
{
    head = LoadQuickInfoTableHead(record);
    entries.clear();
    // Room for the entries the record can hold at most, so that the table is not moved while it grows.
    entries.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(record.U32(16), record.Size() / QuickInfoEntry::kFixedSize)));
    // Entries start at the offset stored at byte 8, and the walk is given kFixedSize as the
    // smallest entry length.
    record.WalkEntries(record.U16(8), record.U32(16), QuickInfoEntry::kFixedSize, "quick-info entry",
                       [&entries](const CRecordView& entry) {
                           entries.emplace_back();
                           entries.back().Load(entry);
                       });
}

void EncodeQuickInfoRecord(CRecordWriter& out, const QuickInfoEntry& entry, const std::vector<CBlobEntry>& extensions)
{
    const std::uint32_t entrySize = entry.Size();
    // The record head is 12 bytes: size, entry offset 12, a zero word, extension offset and
    // extension count.
    std::uint64_t size = 12 + std::uint64_t{entrySize};
    for (const auto& extension : extensions) {
        size += extension.Size();
    }
    // The head and entry alone must fit 16 bits because the extension offset written below, 12 +
    // entrySize, goes into a 16-bit field; the extensions only need the 32-bit total to fit.
    CheckFits(12 + std::uint64_t{entrySize}, kU16, "quick-info record");
    CheckFits(extensions.size(), kU16, "number of quick-info extensions");
    CheckFits(size, kU32, "quick-info record");
    out.Put(static_cast<std::uint32_t>(size));
    out.Put(std::uint16_t{12});
    out.Put(std::uint16_t{0});
    out.Put(static_cast<std::uint16_t>(extensions.empty() ? 0 : 12 + entrySize));
    out.Put(static_cast<std::uint16_t>(extensions.size()));
    entry.Encode(out);
    for (const auto& extension : extensions) {
        extension.Encode(out);
    }
}

void LoadQuickInfoRecord(const CRecordView& record, QuickInfoEntry& entry, std::vector<CBlobEntry>& extensions)
{
    const std::uint32_t size = record.U32(0);
    // A declared size larger than the bytes available fails the read; a smaller one narrows every
    // later lookup to the declared record.
    if (size > record.Size()) {
        record.Fail("quick-info record of " + std::to_string(size) + " bytes");
    }
    const CRecordView whole = record.Sub(0, size, "quick-info record");
    const std::uint16_t entryOffset = whole.U16(4);
    // The entry's own first word gives its length, so an entry shorter than the fixed part is
    // rejected before any field is read.
    const std::uint64_t entrySize = whole.U16(entryOffset);
    if (entrySize < QuickInfoEntry::kFixedSize) {
        whole.Fail("quick-info entry of " + std::to_string(entrySize) + " bytes");
    }
    entry.Load(whole.Sub(entryOffset, entrySize, "quick-info entry"));
    extensions.clear();
    // Extensions start at the offset stored at byte 8, their count is at byte 10, and each must be
    // at least 24 bytes.
    whole.WalkEntries(whole.U16(8), whole.U16(10), 24, "quick-info extension", [&extensions](const CRecordView& e) {
        extensions.emplace_back();
        extensions.back().Load(e);
    });
}

std::vector<std::uint8_t> QuickInfoHeadRecord()
{
    // {u32 size 20, u32 tag, u16 44, u64 0, u16 0}: a fixed layout, written into its 20 bytes as a frame is.
    std::vector<std::uint8_t> record(20, 0);
    EncodeLittleEndian(std::uint32_t{20}, record.data());
    EncodeLittleEndian(MakeTag(kTypeQuickInfoHead), record.data() + 4);
    EncodeLittleEndian(std::uint16_t{44}, record.data() + 8);
    return record;
}

std::uint32_t IndexTable::Size() const
{
    // The table is a 64-byte head followed by 12 bytes per pair: a 32-bit identifier and a 64-bit
    // position.
    std::uint64_t size = 64;
    for (const auto& list : lists) {
        size += 12ull * list.size();
    }
    CheckFits(size, kU32, "index table");
    return static_cast<std::uint32_t>(size);
}

void IndexTable::Encode(CRecordWriter& out) const
{
    out.Put(Size());
    out.Put(MakeTag(kTypeIndexTable));
    // Lists are laid out back to back after the head, so each offset is a running sum; list sizes
    // 2, 0 and 3 give offsets 64, 0 and 88, with an empty list storing 0. The head written here is
    // 8 bytes, plus 8 per list, plus 8 zero bytes, which adds up to 64 only with six lists.
    std::uint32_t offset = 64;
    for (const auto& list : lists) {
        out.Put(static_cast<std::uint32_t>(list.size()));
        out.Put(list.empty() ? 0u : offset);
        offset += static_cast<std::uint32_t>(12 * list.size());
    }
    out.PutZeros(8);
    for (const auto& list : lists) {
        for (const auto& [identifier, position] : list) {
            out.Put(identifier);
            out.Put(position);
        }
    }
}

void IndexTable::Load(const CRecordView& record)
{
    for (std::size_t i = 0; i < lists.size(); ++i) {
        auto& list = lists[i];
        list.clear();
        const std::uint32_t count = record.U32(8 + 8 * i);
        const std::uint32_t offset = record.U32(12 + 8 * i);
        // A zero count and a zero offset both mean an empty list.
        if (count == 0 || offset == 0) {
            continue;
        }
        const auto bytes = record.Part(offset, count, 12);
        list.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            list.emplace_back(DecodeLittleEndian<std::uint32_t>(bytes.data() + 12 * k),
                              DecodeLittleEndian<std::uint64_t>(bytes.data() + 12 * k + 4));
        }
    }
}

void EncodeResourceDescriptors(CRecordWriter& out, const std::vector<ResourceDescriptor>& descriptors)
{
    // The count is stored in a single byte.
    CheckFits(descriptors.size(), 255, "number of resource descriptors");
    std::uint64_t size = 12;
    for (const auto& descriptor : descriptors) {
        // Each descriptor is a 24-byte head plus the text and its terminating zero. The text "abc"
        // gives a text length of 4 and an entry of 28 bytes, and both values must fit 16 bits.
        CheckFits(24 + descriptor.text.size() + 1, kU16, "resource descriptor");
        size += 24 + descriptor.text.size() + 1;
    }
    out.Put(static_cast<std::uint32_t>(size));
    out.Put(MakeTag(kTypeResourceDescriptors));
    out.Put(std::uint16_t{12});
    out.Put(static_cast<std::uint8_t>(descriptors.size()));
    out.Put(std::uint8_t{0});
    for (const auto& descriptor : descriptors) {
        const auto textLength = static_cast<std::uint16_t>(descriptor.text.size() + 1);
        // Descriptor layout: entry size, text length, resource type, a zero word, 16 GUID bytes,
        // then the text. LoadResourceDescriptors reads the type at 4, the GUID at 8 and the text
        // at 24.
        out.Put(static_cast<std::uint16_t>(24 + textLength));
        out.Put(textLength);
        out.Put(descriptor.resourceType);
        out.Put(std::uint16_t{0});
        out.PutBytes(descriptor.guid.GetBytes().data(), 16);
        out.PutBytes(descriptor.text.data(), descriptor.text.size());
        out.Put(std::uint8_t{0});
    }
}

void LoadResourceDescriptors(const CRecordView& record, std::vector<ResourceDescriptor>& descriptors)
{
    descriptors.clear();
    record.WalkEntries(record.U16(8), record.U8(10), 24, "resource descriptor", [&descriptors](const CRecordView& e) {
        ResourceDescriptor descriptor;
        descriptor.resourceType = e.U16(4);
        KVRA::ZTL::GENERIC::CGuid::Bytes guid{};
        const auto bytes = e.Part(8, 16, 1);
        std::copy(bytes.begin(), bytes.end(), guid.begin());
        descriptor.guid = KVRA::ZTL::GENERIC::CGuid::FromBytes(guid);
        // The text length read here includes the terminating zero written by
        // EncodeResourceDescriptors.
        e.ReadStringPart(descriptor.text, 24, e.U16(2));
        descriptors.push_back(std::move(descriptor));
    });
}

std::array<std::uint8_t, 24> IndexFileEntry::Encode() const
{
    // Fields are written at offsets 0, 8, 12 and 16 of a zero-filled 24-byte buffer, the offsets
    // Decode reads back.
    std::array<std::uint8_t, 24> bytes{};
    EncodeLittleEndian(resourceType, bytes.data());
    EncodeLittleEndian(identifier, bytes.data() + 8);
    EncodeLittleEndian(sequence, bytes.data() + 12);
    EncodeLittleEndian(offset, bytes.data() + 16);
    return bytes;
}

IndexFileEntry IndexFileEntry::Decode(const std::uint8_t* bytes)
{
    return IndexFileEntry{DecodeLittleEndian<std::uint32_t>(bytes), DecodeLittleEndian<std::uint32_t>(bytes + 8),
                          DecodeLittleEndian<std::uint32_t>(bytes + 12), DecodeLittleEndian<std::uint64_t>(bytes + 16)};
}

std::array<std::uint8_t, 18> IndexHeadRecord()
{
    std::array<std::uint8_t, 18> bytes{};
    EncodeLittleEndian(std::uint32_t{18}, bytes.data());
    EncodeLittleEndian(MakeTag(kTypeIndexHead), bytes.data() + 4);
    EncodeLittleEndian(std::uint16_t{42}, bytes.data() + 8);
    return bytes;
}

bool ReadIndexFileHeader(CFileAccessLOWSTDIO& file, CFramedRecordReader& reader)
{
    return QADOGuard([&] {
        std::array<std::uint8_t, 18> head{};
        // Succeeds only when a complete record of the index-head type is read; the head bytes
        // themselves are discarded.
        return reader.ReadTolerant(file, RecordParser(kTypeIndexHead, head.data(), head.size())) == kRecordRead;
    });
}

bool ReadIndexFileEntry(CFileAccessLOWSTDIO& file, CFramedRecordReader& reader, IndexFileEntry& entry)
{
    return QADOGuard([&] {
        std::array<std::uint8_t, 24> bytes{};
        if (reader.ReadTolerant(file, RawParser(bytes.data(), bytes.size())) != kRecordRead) {
            return false;
        }
        entry = IndexFileEntry::Decode(bytes.data());
        return true;
    });
}

bool ReadIntactIndexFileEntry(CFileAccessLOWSTDIO& file, CFramedRecordReader& reader, IndexFileEntry& entry,
                              std::uint64_t& start, std::uint64_t limit)
{
    // start is set before any read, so the caller knows where this entry began even when the read
    // fails.
    start = GetFilePosition(file);
    // Reaching the limit ends the walk without a read attempt.
    if (start >= limit) {
        return false;
    }
    if (ReadIndexFileEntry(file, reader, entry)) {
        return true;
    }
    // Fallback for a damaged entry at start: search forward from start, up to limit, for the next
    // intact record.
    return QADOGuard([&] {
        std::array<std::uint8_t, 24> bytes{};
        if (reader.ReadNextIntact(file, RawParser(bytes.data(), bytes.size()), start, limit) != kRecordRead) {
            return false;
        }
        entry = IndexFileEntry::Decode(bytes.data());
        return true;
    });
}

std::uint64_t IndexEntriesEndAtTheLatest(std::uint64_t analysisLength)
{
    // The opening records, the framed head record, then one framed entry of 48 bytes per record.
    constexpr std::uint64_t kFramedHead = 42;
    constexpr std::uint64_t kFramedEntry = 48;
    // One entry is counted per kRecordHeadSize bytes of analysis, plus one; for example, a length
    // of 3 * kRecordHeadSize + 5 gives 4 records and a bound of kSideFileFirstRecord + 42 + 192.
    const std::uint64_t records = analysisLength / kRecordHeadSize + 1;
    return kSideFileFirstRecord + kFramedHead + records * kFramedEntry;
}

}  // namespace KVRA::QADO::TQF
