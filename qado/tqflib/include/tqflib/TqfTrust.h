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
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace KVRA::QADO::TQF {

class CLineSpectrumImpl;
class CScanSpectrumImpl;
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
/// Whether the head `head` is that of another record than one of `type` of spectrum `number` (unless 0): of
/// another kind or version, or carrying another spectrum's number (a record cut short or beyond the file is not).
bool NamesAnotherRecord(std::span<const std::uint8_t> head, std::uint16_t type, std::uint32_t number);

/// The last bytes of a record that are looked at for zeros that a block of the file left (one value of the widest
/// kind of four bytes).
inline constexpr std::size_t kZeroTail = 4;
/// The smallest block a file is written in (a disk sector): a block that never reached the disk reads as zeros
/// from a multiple of it on.
inline constexpr std::uint64_t kFileBlock = 512;

/// Whether a record that ends before the end of the file lies partly in a block that was never written, given
/// `around`: its last kZeroTail bytes and the (up to) 8 bytes after it. Its last bytes are zeros that go on into the
/// head of the record after it, which is never zero.
bool ZerosRunIntoTheNextRecord(std::span<const std::uint8_t> around);

/// Where the last block of a file of `length` bytes begins (the bytes a lost last block would have left as zeros).
std::uint64_t LastBlockStart(std::uint64_t length);

/// The file's bytes at `at`, `count` of them (fewer where the file ends, none where they cannot be read); a view
/// that stays valid until the next call.
using BytesAt = std::function<std::span<const std::uint8_t>(std::uint64_t at, std::size_t count)>;

/// Where the zeros that end a data file of `length` bytes begin: `length` where its last byte is not zero (or
/// cannot be read). Looked for once per data file, and only where a record's end needs it (CheckRecordEnd): every
/// record the zeros reach is decided from it.
std::uint64_t TrailingZerosFrom(std::uint64_t length, const BytesAt& bytesAt);
/// Where the zeros that end a data file begin (TrailingZerosFrom), asked only where the answer can decide.
using ZerosFromAsked = std::function<std::uint64_t()>;

/// What the bytes where a record ends say of it.
struct RecordEnd {
    enum class Kind {
        /// Nothing: its last bytes are not zeros, or nothing follows them that would tell.
        Written,
        /// Its last bytes are zeros that go on into the head of the record after it: a block of the file that was
        /// never written.
        NotWritten,
        /// A scan or line record whose values the zeros that end the data file of an analysis that was not closed
        /// reach (whether it is the last record or one before it): values, or bytes a crash never wrote.
        ZerosAtFileEnd,
    };
    Kind kind = Kind::Written;
    /// ZerosAtFileEnd: the zero bytes that end the file (as far as the record's values go back).
    std::uint64_t zeros = 0;
    /// ZerosAtFileEnd: where they begin, counted from the start of the record (0 where they begin before it).
    std::uint64_t from = 0;
    /// ZerosAtFileEnd: they go back to the start of the file's last block (LastBlockStart) or further, as a block
    /// that never reached the disk leaves them.
    bool fromBlockBoundary = false;
    /// ZerosAtFileEnd: they are as a crash leaves them: a value of kZeroTail bytes or more, from a block boundary
    /// on, or running on past the record. Fewer bytes, inside the last value of the file, are its zero low bytes
    /// where the values are stored as they are (a compressed stream has no values to tell them by).
    bool likeACrash = false;
};

/// What the end of the record of `type` of `size` bytes at `offset` of a data file of `length` bytes says of it;
/// `closed` for an analysis whose closing tables follow every record, `zerosFrom` where the zeros that end the file
/// begin (TrailingZerosFrom), asked only where the record's last byte and every byte after it that `bytesAt` shows
/// (up to the head of a next record) are zeros: elsewhere the zeros begin after it. In an analysis that was not
/// closed, a scan or line record whose bytes those zeros reach is ZerosAtFileEnd, the last record of the file and
/// any before it alike: a scan record keeps nothing that tells its values from bytes never written (JudgeScanRecord),
/// a line record the summary of its peaks in its head, which decides (JudgeLineAtFileEnd); another record they
/// reach and run past is NotWritten. Elsewhere, a record whose last bytes are zeros that run into the head of the
/// next record is NotWritten. A record that does not lie inside the file (the head check names it) is Written here,
/// whatever `length` (0 included).
RecordEnd CheckRecordEnd(std::uint64_t offset, std::uint64_t size, std::uint16_t type, std::uint64_t length,
                         bool closed, const ZerosFromAsked& zerosFrom, const BytesAt& bytesAt);

/// The one line that says the doubt of a ZerosAtFileEnd record of spectrum `number` in `dataFile`.
std::string FileEndDoubt(std::uint32_t number, const std::string& dataFile, const RecordEnd& end);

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
/// each identifier once, in identifier order (the order the analysis hands them out in, whatever the order of the
/// entries); of two entries of one identifier PickEntry decides. A segment of the table alone whose record does
/// not verify is left out.
SegmentEntries MergeSegments(const SegmentEntries& side, const SegmentEntries& table,
                             const std::function<bool(std::uint64_t offset)>& verifies);

/// A spectrum condition an index names: where, and the number of its spectrum.
struct NamedCondition {
    std::uint64_t offset = 0;
    std::uint32_t number = 0;
};
/// What the check of the record of a spectrum condition found.
struct ConditionFound {
    bool whole = false;
    /// Not whole: its head is of another kind or carries another spectrum's number (NamesAnotherRecord).
    bool anotherRecord = false;
    /// Whole: its segment's identifier.
    std::uint32_t segment = 0;
};
/// The spectra whose conditions CheckConditionsFromTheEnd leaves out.
struct ConditionsLeftOut {
    /// Whose condition record is not whole, in the order checked.
    std::vector<std::uint32_t> notWhole;
    /// Whose condition record is whole but whose segment is lost: (number, segment identifier).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> withTheirSegment;
    /// There were conditions, none of them whole, each another record: the index does not describe the file.
    bool allOtherRecords = false;
};
/// Checks, of the spectrum conditions an index names (`conditions`), those at the end of the data file, where a
/// crash leaves its damage (a file cut short, last blocks never written): from the one that begins last back to the
/// first that is whole, by `check`; every one where segments are lost (`lostSegments`), whose spectra go with them.
/// The records before the first whole one were written before it; each is checked where it is loaded.
ConditionsLeftOut CheckConditionsFromTheEnd(std::vector<NamedCondition> conditions,
                                            const std::function<ConditionFound(const NamedCondition&)>& check,
                                            const std::set<std::uint32_t>& lostSegments);
/// Whether the index side file of an analysis that was not `closed` is that of another run (of the same
/// acquisition, say), by what checking its conditions from the end found (`leftOut`) and how many spectra the
/// analysis leaves out in all (`spectraLeftOut`): none of the conditions it names is whole, each another record,
/// and nothing else is left out (no entry beyond the end of the file). Its lost spectra are then named with it.
bool IndexOfAnotherRun(bool closed, const ConditionsLeftOut& leftOut, std::size_t spectraLeftOut);

/// Which of two rows of one spectrum is read.
enum class RowChoice { Side, Table };
/// Of the side file's row of a spectrum (its frame carries a checksum) and the in-file table's row that differs
/// from it: the side file's, unless the spectrum's records do not confirm it (`sideConfirmed`) and confirm the
/// table's (`tableConfirmed`), as an index entry is chosen by the record it names.
RowChoice ChooseRow(bool sideConfirmed, bool tableConfirmed);

/// What merging the rows of a closed analysis's quick-info side file with those of the table inside
/// "analysis.tqf" found (MergeRows).
struct RowsMerged {
    /// The spectra whose two rows differ, or that one of them alone lists (numbers, ascending).
    std::vector<std::uint32_t> differing;
    /// A row of the table alone was taken, for a spectrum the index names whose row the side file lacks.
    bool fromTable = false;
    /// A row of the side file was replaced by the table's, which its spectrum's records confirm.
    bool confirmedInTable = false;
    /// The side file's rows stand where they differ from the table's, or it lists spectra the table does not (or
    /// the table rows that name no spectrum or one the index does not name).
    bool sideRowsDiffer = false;
};
/// Merges the rows of the quick-info table inside "analysis.tqf" (`table`) into the collection over the side file
/// (`side`, whose frames carry a checksum) row by row, as the index is read entry by entry: of two rows of a
/// spectrum that differ, the one its records confirm (`confirms`, by spectrum number; ChooseRow) replaces the side
/// file's; a row of the table alone is added for a spectrum the index names (`indexed`), whose row the side file
/// lost. Both lists in the same spectra and order (a healthy analysis) are compared row by row.
RowsMerged MergeRows(CQuickInfoCollectionImpl& side, const std::vector<QuickInfoEntry>& table,
                     const std::function<bool(std::uint32_t number)>& indexed,
                     const std::function<bool(std::uint32_t number, const QuickInfoSummary& row)>& confirms);
/// The one line that says how the rows were merged (MergeRows), from the side file `sideFile` and the table of
/// `dataFile`: none where they agree. Where the side file lacks its file end (`sideProblem` says why), or only rows
/// of the table were read for it, it is set aside (`readFromTables`: `text` says what is wrong with it); otherwise
/// `text` is the whole line: which rows were read, those of the side file or those the records confirm.
struct RowsWarning {
    bool readFromTables = false;
    std::string text;
};
RowsWarning SayRowsMerged(const RowsMerged& merged, bool sideLacksFileEnd, const std::string& sideProblem,
                          const std::string& dataFile, const std::string& sideFile);

/// What of its quick-info row `summary` (rows hold times of the time base `timeBase`) a spectrum condition
/// contradicts, in words; empty when nothing. Every value has the bits the writer copied from the condition.
std::string ConditionContradiction(const QuickInfoSummary& summary, const CSpectrumConditionImpl& condition,
                                   std::int32_t timeBase);
/// The summary of its peaks that a line record's head holds, as the writer computed it from the peaks (or was
/// given it): the first and last position, the smallest and largest intensity and the sum of the intensities, each
/// -1.0 where it was left unset.
struct LineSummary {
    float firstPosition = -1.0f;
    float lastPosition = -1.0f;
    float smallestIntensity = -1.0f;
    float largestIntensity = -1.0f;
    float intensitySum = -1.0f;
};
/// What of `summary` the peak positions and intensities of its record contradict, in words; empty when nothing.
/// The writer rounds positions and intensities to float and adds the intensities in float precision: a value the
/// peaks miss by no more than that rounding can explain (for the sum, the rounding of any order of adding) agrees,
/// so a last peak of intensity 0 or of width 0.0 keeps its record whole, while zeros where peaks were change the sum,
/// the largest intensity or the last position. A value of -1.0 is unset and not compared.
std::string SummaryContradiction(const LineSummary& summary, std::span<const double> positions,
                                 std::span<const double> intensities);
/// What a line spectrum contradicts, in words; empty when nothing: itself (its peak counts, positions that fall back
/// to zero) and, given its quick-info row `summary`, the row (a bit copy of the summary values of its head and its
/// first intensity).
std::string LineContradiction(const QuickInfoSummary* summary, const CLineSpectrumImpl& line);

/// How a record that the zeros ending the file of an analysis that was not closed reach converts.
enum class FileEndVerdict {
    /// As it stands: what the analysis keeps of it shows that the zeros changed none of its values.
    Whole,
    /// As it stands, and the doubt said (FileEndDoubt): nothing it keeps tells its values from bytes never written.
    Doubt,
    /// Not at all: what it keeps contradicts its values in a way the zeros explain (`what`, in words).
    Contradicted,
};
struct FileEndJudgement {
    FileEndVerdict verdict = FileEndVerdict::Whole;
    std::string what;
};
/// Which peak values of a line record that a summary holds the zeros that end the file cover: a crash zeroes what
/// follows a point of the file, so every value before the zeros begin is as it was written. The arrays follow each
/// other (positions, intensities, widths, then the further arrays, which no summary holds), so the zeros cover the
/// last values of each array they reach; a value whose high bytes alone they cover is covered.
struct PeaksZeroed {
    std::size_t positions = 0;    ///< the last positions covered
    std::size_t intensities = 0;  ///< the last intensities covered
};
/// Which peak values of the loaded `line` the zeros cover that begin `from` bytes after the start of its record.
PeaksZeroed ZerosOverPeaks(const CLineSpectrumImpl& line, std::uint64_t from);
/// How a line record whose peaks the zeros ending the file of an analysis that was not closed reach converts, by
/// the summary `summary` its head keeps and the values the zeros cover (`zeroed`): the bytes before them are as
/// written, so only the covered values can differ from what the writer wrote.
/// - Whole where the peaks agree with every value of the summary and with the writer's sum (in float precision,
///   in the order of the peaks) bit for bit (a last peak of intensity 0 or of width 0.0, zeros in its widths alone,
///   which no export writes).
/// - Contradicted (SummaryContradiction says what) only where the peaks differ from the summary by more than a
///   writer's rounding (another order of adding included) and giving the covered intensities and positions other
///   values, within the ranges the summary states, can account for the whole difference: the sum, the largest and
///   smallest intensity, the first and last position all agreeing at once.
/// - Doubt otherwise: the summary is unset (-1.0 each), it is the writer's own (no values the zeros cover can
///   account for the difference, as where they cover widths alone), or the peaks agree with it only within the
///   rounding of another order of adding (which may hide a small intensity zeroed).
FileEndJudgement JudgeSummaryAtFileEnd(const LineSummary& summary, std::span<const double> positions,
                                       std::span<const double> intensities, const PeaksZeroed& zeroed);
/// How a line record whose peaks the zeros ending the file of an analysis that was not closed reach converts, the
/// zeros beginning `from` bytes after the start of its record: what LineContradiction finds (against its
/// quick-info row `row` too, where known) is Contradicted; otherwise its head's summary decides
/// (JudgeSummaryAtFileEnd, with ZerosOverPeaks).
FileEndJudgement JudgeLineAtFileEnd(const QuickInfoSummary* row, const CLineSpectrumImpl& line, std::uint64_t from);
/// How a loaded line record converts, by what the end of its record says (`end`, CheckRecordEnd): where the zeros
/// that end the file reach it, JudgeLineAtFileEnd; elsewhere Contradicted for what LineContradiction finds, Whole
/// otherwise.
FileEndJudgement JudgeLineRecord(const QuickInfoSummary* row, const CLineSpectrumImpl& line, const RecordEnd& end);
/// What a scan spectrum contradicts, in words; empty when nothing: the size of its record against the values it
/// holds (no summary of its values is stored: the writer leaves the head's range unset).
std::string ScanContradiction(const CScanSpectrumImpl& scan);
/// How a loaded scan record converts, by what the end of its record says (`end`, CheckRecordEnd): Contradicted for
/// what ScanContradiction finds; Doubt where the zeros that end the file reach its values as a crash leaves them
/// (RecordEnd::likeACrash), or reach them at all where they are compressed (inside a compressed stream any zero byte
/// may be one never written); Whole otherwise.
FileEndJudgement JudgeScanRecord(const CScanSpectrumImpl& scan, const RecordEnd& end);

/// What a closed analysis whose meta information holds the time base `metaInfo` and the head of whose quick-info
/// table holds `table` says of them, when they disagree; empty when they agree. Nothing else the analysis holds
/// tells which is right (the rows and the conditions hold tick counts): the meta information's is read, and the
/// disagreement said.
std::string TimeBaseDisagreement(std::int32_t metaInfo, std::int32_t table);

/// The time base times are read with, what is said of it, or why no time can be read.
struct TimeBaseChoice {
    std::int32_t timeBase = 0;
    /// A warning line to say (empty: none): the meta information's copy is no time base and the table's is read.
    std::string warning;
    /// Why the analysis is not read (empty: it is): no copy is a time base.
    std::string refusal;
};
/// Of the time base of an analysis's meta information `metaInfo` and that of the head of its quick-info table
/// (`table`, null where the analysis keeps none: it was not closed, or the table does not read): a time base of 0 or
/// below is none (a time computed from it would be none, or run backwards); the meta information's where it is one,
/// else the table's (said), else none (a refusal naming it). Where both are time bases that disagree, the meta
/// information's is read (TimeBaseDisagreement, said where the table is read).
TimeBaseChoice ChooseTimeBase(std::int32_t metaInfo, const std::int32_t* table);

/// Which file is blamed where the head of "analysis.tqf" and its index side file name different analyses: the head,
/// which carries no checksum, where the index side file names another analysis than the head (`indexNamesAnother`)
/// and the quick-info side file, whose frames carry checksums as the index's do, names the same one
/// (`quickInfoAgreesWithIndex`); the index side file otherwise.
bool HeadIsTheOtherAnalysis(bool indexNamesAnother, bool quickInfoAgreesWithIndex);
/// What the line says where the head of `dataFile` is blamed (HeadIsTheOtherAnalysis), before why it matters.
std::string HeadOfAnotherAnalysis(const std::string& dataFile, const std::string& indexSideFile,
                                  const std::string& quickInfoSideFile);

/// Why spectra are left out.
enum class Loss {
    /// Their records "analysis.tqf" does not hold whole (GetLeftOutSpectra).
    RecordsNotWhole,
    /// The peaks of their line record contradict the summary its head keeps in a way zeros that end the file
    /// explain (JudgeLineAtFileEnd).
    PeaksContradictTheirSummary,
    /// A quick-info row lists them, the index does not.
    WithoutIndexEntry,
    /// The index lists them, no quick-info row does.
    WithoutQuickInfo,
    /// The index names parts of theirs only, no condition, and no quick-info row lists them.
    WithoutConditionOrQuickInfo,
    /// Only the index side file lists them (no quick-info row, no whole record): the analysis does not have them.
    NotInTheAnalysis,
    /// The index side file names for each of its spectra a record that is not theirs.
    IndexOfOtherRecords,
};
/// What the line that names spectra left out for `loss` says after their numbers.
const char* LossText(Loss loss);
/// What the line that names the spectra left out with segment `segment` says after their numbers.
std::string LostWithSegmentText(std::uint32_t segment);

/// What an analysis found of the spectra it leaves out where they are not named as they are found (their records
/// are checked while the analysis is listed and again where they are loaded, and named together once): positions
/// (0-based), ascending.
struct LossesFound {
    /// "analysis.tqf" and the index side file the spectra were listed from (empty: the index table inside
    /// "analysis.tqf").
    std::string dataFile;
    std::string indexSideFile;
    /// Every spectrum condition the index side file names is another record (of another kind or spectrum).
    bool indexNamesOtherRecords = false;
    /// Whose records are not whole (the listing's and those lost where loaded).
    std::vector<std::uint32_t> notWhole;
    /// Of those, whose line record's peaks contradict the summary its head keeps.
    std::vector<std::uint32_t> peaksContradicted;
    /// That only the index side file lists: no quick-info row, no whole record.
    std::vector<std::uint32_t> notInTheAnalysis;
    /// Left out with their segment, whose record is not whole: (segment identifier, positions), by segment.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> withTheirSegment;
};
/// Of the spectra an index side file lists whose records are not whole (`notWhole`, ascending), those no row of the
/// quick-info table describes (`described`, its spectrum numbers in any order): the index side file alone names
/// them, so the analysis does not have them. They are taken out of `notWhole` and returned in its order.
std::vector<std::uint32_t> NotInTheAnalysis(std::vector<std::uint32_t>& notWhole,
                                            std::vector<std::uint32_t> described);
/// One line that names spectra left out: the file it blames, what it says after their numbers, their positions.
struct NamedLoss {
    std::string file;
    std::string why;
    std::vector<std::uint32_t> positions;
};
/// The lines that name what `found` holds, one per reason, each blaming the file the loss is found in: spectra
/// whose records are not whole blame "analysis.tqf", or the index side file where it names other records for all
/// of its spectra; spectra whose peaks contradict their summary, and those lost with their segment, blame
/// "analysis.tqf"; spectra the analysis does not have blame the index side file that lists them.
std::vector<NamedLoss> NameLosses(const LossesFound& found);

/// "spectrum 3" or "spectra 3, 7, ..." for the numbers of the spectra concerned (a long list cut short);
/// `otherwise` without any.
std::string SpectraOrEntries(const std::vector<std::uint32_t>& numbers, const char* otherwise);

}  // namespace Trust
}  // namespace KVRA::QADO::TQF
