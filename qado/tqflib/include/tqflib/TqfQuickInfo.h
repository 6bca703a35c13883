#pragma once
// The per-spectrum quick-info entry, the quick-info table 0x0008 of "analysis.tqf", the per-spectrum records of
// "analysis.tqf_xtr", the index table 0x000A, the resource-descriptor table 0x4003 and the framed reads of the
// index side file.

#include "tqflib/TqfConditions.h"
#include "tqflib/TqfRecordReader.h"
#include "ztl/Guid.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace KVRA::QADO::TQF {

/// One quick-info entry: the 60-byte fixed part, the parent masses and the calibration bytes.
struct QuickInfoEntry {
    std::uint64_t ticks = 0;
    std::uint32_t segmentId = 0;
    std::uint32_t spectrumId = 0;
    std::uint32_t partBits = 0;  ///< 1 scan spectrum, 2 line spectrum
    float firstPosition = -1.0f;
    float lastPosition = -1.0f;
    float firstIntensity = -1.0f;
    float largestIntensity = -1.0f;
    float intensitySum = -1.0f;
    std::uint8_t polarity = 255;
    std::uint8_t acquisitionMode = 255;
    std::uint8_t parentMassCount = 0;  ///< as stored (a loaded entry); written from parentMasses
    std::uint8_t scanMode = 255;
    float spectrumValue = -1.0f;
    std::uint16_t calibrationWord0 = 0;
    std::uint16_t calibrationWord1 = 0;
    std::vector<float> parentMasses;
    std::vector<std::uint8_t> calibration;

    static constexpr std::size_t kFixedSize = 60;

    /// The calibration split: a blob longer than 4 bytes gives its bytes 0-1 and 2-3 to the two words and the
    /// rest to `calibration`; a shorter one sets both words to 0xFFFF and empties `calibration`.
    void SetCalibrationBlob(const std::vector<unsigned char>& blob);
    std::uint32_t Size() const;
    /// More than 255 parent masses or an entry beyond 65535 bytes raise 101 before anything is appended.
    void Encode(CRecordWriter& out) const;
    /// Reads the entry that `entry` holds (at least its fixed part).
    void Load(const CRecordView& entry);
};

/// Head values of the quick-info table 0x0008 that the quick-info visitor copies from the meta info.
struct QuickInfoTableHead {
    std::uint16_t instrumentId = 0;
    std::int32_t timeBase = 0;
};

/// Table 0x0008: head (20 bytes) and the entries.
void EncodeQuickInfoTable(CRecordWriter& out, const QuickInfoTableHead& head, const std::vector<QuickInfoEntry>& entries);
/// The head values of table 0x0008 (head checked by the caller).
QuickInfoTableHead LoadQuickInfoTableHead(const CRecordView& record);
/// Loads table 0x0008 (head checked by the caller); every count checked against the record.
void LoadQuickInfoTable(const CRecordView& record, QuickInfoTableHead& head, std::vector<QuickInfoEntry>& entries);

/// A per-spectrum record of "analysis.tqf_xtr": a 12-byte prefix, the entry, its extension entries.
void EncodeQuickInfoRecord(CRecordWriter& out, const QuickInfoEntry& entry, const std::vector<CBlobEntry>& extensions);
void LoadQuickInfoRecord(const CRecordView& record, QuickInfoEntry& entry, std::vector<CBlobEntry>& extensions);
/// The head record 0x7004 of the quick-info side file (20 bytes).
std::vector<std::uint8_t> QuickInfoHeadRecord();

/// Index table 0x000A: six lists of (identifier, file offset): 0 segment conditions, 1 spectrum conditions,
/// 2 scan spectra, 3 line spectra, 4 unused, 5 extension data.
struct IndexTable {
    std::array<std::vector<std::pair<std::uint32_t, std::uint64_t>>, 6> lists;

    std::uint32_t Size() const;
    void Encode(CRecordWriter& out) const;
    void Load(const CRecordView& record);
};

/// One entry of the resource-descriptor table 0x4003.
struct ResourceDescriptor {
    std::uint16_t resourceType = 0;
    KVRA::ZTL::GENERIC::CGuid guid;
    std::string text;
};
void EncodeResourceDescriptors(CRecordWriter& out, const std::vector<ResourceDescriptor>& descriptors);
void LoadResourceDescriptors(const CRecordView& record, std::vector<ResourceDescriptor>& descriptors);

/// One 24-byte entry of the index side file.
struct IndexFileEntry {
    std::uint32_t resourceType = 0;
    std::uint32_t identifier = 0;
    std::uint32_t sequence = 0;
    std::uint64_t offset = 0;

    std::array<std::uint8_t, 24> Encode() const;
    static IndexFileEntry Decode(const std::uint8_t* bytes);
};
/// The head record 0x7002 of the index side file (18 bytes).
std::array<std::uint8_t, 18> IndexHeadRecord();

/// Framed reads of the index side file at its position: true for a complete record; otherwise the position is
/// back at the frame's BEGIN (a damaged, cut or mistyped frame is no error). A failing seek is logged at level
/// 256 and raised.
bool ReadIndexFileHeader(CFileAccessLOWSTDIO& file, CFramedRecordReader& reader);
bool ReadIndexFileEntry(CFileAccessLOWSTDIO& file, CFramedRecordReader& reader, IndexFileEntry& entry);
/// ReadIndexFileEntry for a file that nobody appends to any more: an entry at the position that does not read is
/// passed over for the next one that does (CFramedRecordReader::ReadNextIntact). `start` becomes the position of
/// the entry read. No entry is looked for at or beyond `limit`.
bool ReadIntactIndexFileEntry(CFileAccessLOWSTDIO& file, CFramedRecordReader& reader, IndexFileEntry& entry,
                              std::uint64_t& start, std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());
/// Where the entries of an index side file end at the latest when they name records of an "analysis.tqf" of
/// `analysisLength` bytes: every entry names a record of its own, and no record is shorter than its head.
std::uint64_t IndexEntriesEndAtTheLatest(std::uint64_t analysisLength);

}  // namespace KVRA::QADO::TQF
