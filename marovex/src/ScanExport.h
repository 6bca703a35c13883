#pragma once
// Names and helpers shared by the XML writers.

#include "marovex/ConversionData.h"
#include "marovex/LogMessage.h"
#include "marovex/ProgramInfo.h"
#include "marovex/SpectrumServices.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace KVRA::MRV {

// The converting software named in the exports.
inline constexpr const char* kConverterName = kProgramName;
inline constexpr const char* kConverterVersion = kProgramVersion;
inline constexpr const char* kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";

/// The spectrum at a position of the export list; empty outside the list.
QADO::READ::IMSSpectrumPtr SpectrumAt(const ConversionData& data, std::size_t position);


/// Data of the exported kind: profile data or line data.
std::shared_ptr<QADO::READ::IMSSpectrumData> ExportedData(const QADO::READ::IMSSpectrumPtr& spectrum, bool profile);

/// The collision energy of the spectrum, 0.0 when the analysis names no such parameter or the spectrum
/// holds no value for it.
double CollisionEnergyOf(const QADO::READ::IMSSpectrumParameterPtr& parameter, std::int32_t parameterId);

/// A collision energy written as an integer (truncated toward zero).
std::string TruncatedEnergyText(double energy);

/// The spectra left out so far, ascending: those the analysis left out (IAcquiredData::GetLeftOutSpectra: those its
/// list leaves out and those it lists but whose records turned out damaged where they were loaded) and those the
/// conversion left out itself (ConversionData::notConverted). The question says nothing: the analysis names those
/// its list leaves out for some reasons itself, and the conversion names the others when it ends
/// (NameLeftOutSpectra). Made whole at every call: for a question or two a conversion asks once.
std::vector<std::uint32_t> SpectraLeftOut(const ConversionData& data);

/// Brings ConversionData::leftOutSpectra up to SpectraLeftOut by what was left out since it was last brought up to
/// date (IAcquiredData::GetLeftOutSpectraSince, NotConvertedSpectra::InOrder), so that a writer that does so after
/// every spectrum it leaves out pays for each spectrum once. Made anew where ConversionData::leftOutFollowed is not
/// started, and where the analysis gives a whole list other than the one held.
void UpdateSpectraLeftOut(ConversionData& data);

/// The spectra of the conversion (ConversionData::spectra) but those left out so far (SpectraLeftOut), in order.
QADO::READ::SpectrumList SpectraNotLeftOut(const ConversionData& data);

/// The spectrum at export position `position` is left out for `failure`, a calibration that does not convert its
/// values: it is added to ConversionData::notConverted, named by the file of the calibration (the analysis,
/// ConversionData::fullPath, for its own; the recalibration file) and the fault's words.
void LeaveOutUncalibrated(const ConversionData& data, std::size_t position, const UncalibratedSpectrum& failure);

/// The reasons for which spectra were left out of a conversion, in their order: those the analysis gives, then
/// those of the conversion itself, which stay where the conversion keeps them (one for each spectrum whose own
/// values were not converted: thousands of them are not copied).
struct LeftOutReasonList {
    std::vector<QADO::READ::LeftOutSpectra> analysis;
    const std::deque<QADO::READ::LeftOutSpectra>* own = nullptr;
};

/// The reasons for which spectra were left out of a conversion: those the analysis gives
/// (IAcquiredData::GetLeftOutSpectraByReason; none without an analysis), then `own`, those of the conversion itself
/// (ConversionData::notConverted; none without), which must outlast the list. The analysis's question may raise.
LeftOutReasonList LeftOutReasons(QADO::READ::IAcquiredData* analysis,
                                 const std::deque<QADO::READ::LeftOutSpectra>* own);

/// Logs, for each of the reasons (LeftOutReasons), one warning naming the spectra left out for it that `named` does
/// not hold yet, and adds them there: "WARNING: <file>: spectrum 10<why>", the spectra of every part of the
/// conversion that lost them (the analysis's list, the records loaded, the values converted) in the one line.
void NameLeftOutSpectra(const LeftOutReasonList& reasons, LeftOutSpectraNamed& named, const ILogMessagePtr& logger);

/// The spectra left out for each of the reasons, all of them, in the words of NameLeftOutSpectra without its
/// "WARNING: " and joined by "; " (empty when there are none), for an error line that says why nothing is left;
/// they are added to `named`, so that no warning names them again.
std::string WhyLeftOut(const LeftOutReasonList& reasons, LeftOutSpectraNamed& named);

/// Logs one warning naming the spectra at the export positions `unwritten` (by their numbers in the analysis, from
/// 1), which have no data of the exported kind and so are not written; nothing when there are none. Those among them
/// that the analysis left out because their records turned out damaged where they were loaded (SpectraLeftOut) are
/// not named here: the conversion names them when it ends (NameLeftOutSpectra).
void WarnOfUnwrittenSpectra(const ConversionData& data, const std::vector<std::size_t>& unwritten);

/// The spectra an export does not write, in the order it meets them: each gave no parameters or no data of the
/// exported kind. Some of them the analysis lists but left out where their records were loaded; it says which only
/// when asked, and a writer asks (UpdateLeftOut) before it lets a precursor name a parent.
class UnwrittenSpectra {
public:
    /// The spectrum at export position `position` is not written.
    void Add(std::size_t position)
    {
        m_positions.push_back(position);
        m_changed = true;
    }
    /// A spectrum was read ahead of its turn, which may have been left out: the next UpdateLeftOut asks.
    void ReadAhead() { m_changed = true; }
    /// Brings ConversionData::leftOutSpectra up to date (UpdateSpectraLeftOut) when spectra were added or read
    /// ahead since it last did, so that MayNameParent sees every spectrum met before.
    void UpdateLeftOut(ConversionData& data);
    const std::vector<std::size_t>& Positions() const { return m_positions; }

private:
    std::vector<std::size_t> m_positions;
    bool m_changed = false;
};

/// Whether a precursor of the spectrum at export position `position` may name the spectrum at export position
/// `parent` as the one it was selected from, where a writer found that spectrum by searching the spectra before it
/// (the scan of lower level before it, the last spectrum of a level, the spectrum of the precursor's m/z as its base
/// peak). Not when that spectrum or one that stands, by number, between the two is one the analysis left out
/// (ConversionData::leftOutSpectra): it may have been the parent. The precursor is then written as one whose parent
/// is not found, with its own m/z and no reference to or intensity of another spectrum. A writer that meets spectra
/// it does not write brings the list up to date first (UnwrittenSpectra::UpdateLeftOut).
bool MayNameParent(const ConversionData& data, std::size_t parent, std::size_t position);

/// Logs one warning naming the spectra at the export positions `positions` (by their numbers in the analysis, each
/// once), whose precursors name no parent as MayNameParent refused it; nothing when there are none.
void WarnOfUnknownParents(const ConversionData& data, std::vector<std::size_t> positions);

/// Puts the number of spectra written into the attribute `name` of the element whose opening tag starts at
/// `tagPosition` of the output ("<element name=\"announced\""), when it differs from the number announced there.
/// Returns how many bytes everything after the attribute moved.
std::int64_t CorrectWrittenCount(std::int64_t tagPosition, std::string_view element, std::string_view name,
                                 std::size_t announced, std::size_t written);

/// Throws MZXMLException kNoSpectrumToWriteId, whose error line is the one line of the fault: a document without
/// any spectrum element would not be valid.
[[noreturn]] void ThrowNoSpectrumToWrite(const ConversionData& data, const std::string& format);

}  // namespace KVRA::MRV

