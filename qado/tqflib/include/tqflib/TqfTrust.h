#pragma once
// Which copy of what an analysis keeps twice is believed, which record is whole, and what a loss is called.
//
// An analysis keeps most of what it says in two places: its index and its quick-info rows in checksummed side files
// and in tables inside "analysis.tqf" that the writer adds when it closes the analysis, its segments in both, its
// time base in the meta information and in the head of the quick-info table. Each copy is believed per entry, by
// what verifies it against the records it describes: an index entry by the record it names, a quick-info row by
// the records it summarises, a segment by its identifier. A record is taken for damaged only on evidence that the
// analysis gives against it (a head that does not read, a length beyond the file, a number or type other than its
// entry names, a summary it contradicts, zeros where a block of the file that was never written lies), never
// because of a value it may hold: a zero at its end is a value. A number read from a damaged file sizes nothing.
// The analysis reader (CAnalysisReadImpl) asks these rules and loads the records.

#include "tqflib/TqfQuickInfoCollection.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace KVRA::QADO::TQF {

class CLineSpectrumImpl;
class CSpectrumConditionImpl;

namespace Trust {

/// The bytes of a record's head that HeadProblem looks at: the head and the numbers after it.
inline constexpr std::size_t kRecordHeadBytes = 20;

/// What is wrong with the record of `type` whose head `head` (its first kRecordHeadBytes bytes, fewer where the
/// file ends sooner) an index entry names, with `available` bytes of the file from its start; empty when nothing:
/// its head must be of that type and version, its size at least its head's and inside the file, and a part of a
/// spectrum must carry `number` (unless 0).
std::string HeadProblem(std::span<const std::uint8_t> head, std::uint16_t type, std::uint32_t number,
                        std::uint64_t available);

/// The last bytes of a record that are looked at for zeros that a block of the file left.
inline constexpr std::size_t kZeroTail = 4;
/// The smallest block a file is written in (a disk sector): a block that never reached the disk reads as zeros
/// from a multiple of it on.
inline constexpr std::uint64_t kFileBlock = 512;

/// Whether a record that ends before the end of the file lies partly in a block that was never written, given
/// `around`: its last kZeroTail bytes and the (up to) 8 bytes after it. Its last bytes are zeros that go on into the
/// head of the record after it, which is never zero.
bool ZerosRunIntoTheNextRecord(std::span<const std::uint8_t> around);

/// Where the last block of a file of `length` bytes begins, not before `recordStart` (the bytes of a record at the
/// end of the file that a lost last block would have left as zeros).
std::uint64_t LastBlockStart(std::uint64_t length, std::uint64_t recordStart);

/// Whether a scan or line record that ends the data file of an analysis that was not closed is taken for one whose
/// last block was never written. Only on evidence: its spectrum's quick-info row, which the writer adds after the
/// record, is missing (`rowFound` false; a row that the record contradicts costs the spectrum where the record is
/// checked against it), and `lastBlock` (the bytes from LastBlockStart to the end of the file) holds only zeros. A
/// record that merely ends in zero values (a baseline that ends at zero, a last peak of no intensity or width) is
/// whole.
bool UnwrittenAtFileEnd(bool rowFound, std::span<const std::uint8_t> lastBlock);

/// Of the side file's entry `side` (its frame carries a checksum) and the in-file table's entry `inTable` for the
/// same record: the side file's unless its record does not verify and the table's does; an entry of the table
/// alone only when its record verifies, so that an entry damaged in the table costs nothing. 0 is no entry.
std::uint64_t PickEntry(std::uint64_t side, std::uint64_t inTable,
                        const std::function<bool(std::uint64_t offset)>& verifies);

/// Segment-condition entries in their order, with the identifiers their entries give them.
struct SegmentEntries {
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint32_t> ids;
};

/// The segments of the side file and of the in-file table merged by identifier, as spectra are merged by number:
/// each identifier once, in the order of the side file with the table's segments it lacks inserted in identifier
/// order; of two entries of one identifier PickEntry decides. A segment of the table alone whose record does not
/// verify is left out.
SegmentEntries MergeSegments(const SegmentEntries& side, const SegmentEntries& table,
                             const std::function<bool(std::uint64_t offset)>& verifies);

/// Which of two rows of one spectrum is read.
enum class RowChoice { Side, Table };
/// Of the side file's row of a spectrum (its frame carries a checksum) and the in-file table's row that differs
/// from it: the side file's, unless the spectrum's records do not confirm it (`sideConfirmed`) and confirm the
/// table's (`tableConfirmed`), as an index entry is chosen by the record it names.
RowChoice ChooseRow(bool sideConfirmed, bool tableConfirmed);

/// What of its quick-info row `summary` (rows hold times of the time base `timeBase`) a spectrum condition
/// contradicts, in words; empty when nothing. Every value has the bits the writer copied from the condition.
std::string ConditionContradiction(const QuickInfoSummary& summary, const CSpectrumConditionImpl& condition,
                                   std::int32_t timeBase);
/// What a line spectrum contradicts, in words; empty when nothing: itself (its peak counts, positions that fall
/// back to zero) and, given its quick-info row `summary`, the row (the summary values of its head and its first
/// intensity).
std::string LineContradiction(const QuickInfoSummary* summary, const CLineSpectrumImpl& line);

/// What a closed analysis whose meta information holds the time base `metaInfo` and the head of whose quick-info
/// table holds `table` says of them, when they disagree; empty when they agree. Nothing else the analysis holds
/// tells which is right (the rows and the conditions hold tick counts): the meta information's is read, and the
/// disagreement said.
std::string TimeBaseDisagreement(std::int32_t metaInfo, std::int32_t table);

/// "spectrum 3" or "spectra 3, 7, ..." for the numbers of the spectra concerned (a long list cut short);
/// `otherwise` without any.
std::string SpectraOrEntries(const std::vector<std::uint32_t>& numbers, const char* otherwise);

}  // namespace Trust
}  // namespace KVRA::QADO::TQF
