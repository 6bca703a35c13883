#pragma once
// Spectrum selection, m/z and intensity arrays, Base64 peak encoding and MS(n) histories.

#include "marovex/ConversionData.h"
#include "marovex/SpectrumCalibrator.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KVRA::MRV {

/// True when spectra of the chosen kind (profile or line) can be exported; logs a hint otherwise.
bool SelectSpectra(const QADO::READ::SpectrumList& spectra, const QADO::READ::SegmentList& segments,
                   const QADO::READ::IAcquiredDataMetaInfoPtr& meta, const bool& profile, const bool& profilePresent,
                   const bool& linePresent);

bool HasPositiveParameterValue(const std::vector<std::pair<std::int32_t, std::vector<double>>>& values,
                               const std::int32_t& parameterId);

/// What is raised where the calibration of one spectrum does not convert its values (an error of the calibration
/// framework, ConvertThroughCalibrator): a fault of that spectrum's values alone. A writer meets it before it writes
/// anything of the spectrum, leaves the spectrum out and goes on with the others (LeaveOutUncalibrated,
/// marovex/src/ScanExport.h); the conversion names it when it ends.
class UncalibratedSpectrum : public std::exception {
public:
    /// `recalibrationFile`: the file whose recalibration failed, empty for the spectrum's own calibration; `what`:
    /// what it did not convert ("the points to m/z", "the precursor m/z"); `cause`: the framework's text.
    UncalibratedSpectrum(std::string recalibrationFile, std::string what, std::string cause);
    const char* what() const noexcept override { return m_text.c_str(); }
    const std::string& RecalibrationFile() const noexcept { return m_recalibrationFile; }
    /// The words that name the spectra left out for this fault after their numbers: " whose calibration does not
    /// convert the points to m/z (<cause>): not converted" (for a recalibration file " whose recalibration in this
    /// file ...").
    std::string Why() const;

private:
    std::string m_recalibrationFile;
    std::string m_whatNot;
    std::string m_cause;
    std::string m_text;
};

/// The stored m/z values of the data (IMSSpectrumData::GetMasses), which a module computes through the spectrum's
/// own calibration; UncalibratedSpectrum where that does not convert them.
void GetOwnMasses(QADO::READ::IMSSpectrumData& data, std::vector<double>& mz);

/// m/z values of the data: stored masses without a calibrator, else the calibrator's conversion of the
/// points' index positions (stored masses when the data has no index positions). A calibration (the data's own or
/// the recalibration) that does not convert them raises UncalibratedSpectrum.
void GetSpectrumArrays(const std::shared_ptr<QADO::READ::IMSSpectrumData>& data, std::vector<double>& mz,
                       const SpectrumCalibrator& calibrator);

/// Runs `convert`, a conversion of one spectrum's values through `calibrator` (for the data's own calibration, the
/// data's GetMasses: an empty calibrator). An error of the calibration framework's own making (std::logic_error,
/// std::runtime_error; kvra::calibration::IsCalibrationFailure) is raised again as UncalibratedSpectrum naming the
/// calibrator's recalibration file and `what`; other errors (out of memory, a size no allocation takes, a failed
/// system call) pass as they are and end the conversion.
void ConvertThroughCalibrator(const SpectrumCalibrator& calibrator, const char* what,
                              const std::function<void()>& convert);

/// As ConvertThroughCalibrator, for a conversion whose results, which `convert` leaves in `masses`, are m/z values:
/// one of them that is no real m/z (not a finite number, or below 0) raises UncalibratedSpectrum too, naming the first
/// ("the m/z of point 2 of 10 is infinite"). A calibration gives such values without an error of its own where its
/// constants leave nothing to compute (a constant 0 that it divides by, one of the wrong sign); an m/z of 0 is one.
void ConvertToMz(const SpectrumCalibrator& calibrator, const char* what, const std::function<void()>& convert,
                 const std::vector<double>& masses);

/// A spectrum's values that a calibration does not convert: what UncalibratedSpectrum says of them; nothing where
/// they are converted. Given back rather than raised where thousands of spectra may be left out, each at the cost of
/// its values alone.
using UncalibratedValues = std::optional<UncalibratedSpectrum>;

/// As ConvertToMz, the fault given back instead of raised.
[[nodiscard]] UncalibratedValues TryConvertToMz(const SpectrumCalibrator& calibrator, const char* what,
                                                const std::function<void()>& convert,
                                                const std::vector<double>& masses);

/// Base64 text of the bytes, without line breaks.
std::string EncodeBase64(const void* bytes, std::size_t size);

/// Intensities and m/z values of the data; with `recalibrated` the m/z values are those GetSpectrumArrays gives,
/// computed without reading the intensities a second time. Both lists are left as the data gives them (their
/// lengths are not compared). A calibration that does not convert the points gives its fault back (nothing is
/// raised for it); the lists then hold nothing of use.
[[nodiscard]] UncalibratedValues ReadSpectrumPoints(const std::shared_ptr<QADO::READ::IMSSpectrumData>& data,
                                                    bool recalibrated, const SpectrumCalibrator& calibrator,
                                                    std::vector<double>& mz, std::vector<double>& intensities);

/// Throws MZXMLException 5, whose error line is the one line of the fault: the m/z and intensity counts differ.
[[noreturn]] void ThrowCorruptedSpectrum();

/// The texts EncodePeaksBase64 produces: the (m/z, intensity) pairs (mzXML), the two arrays (mzData), or all.
namespace PeakTexts {
inline constexpr int Pairs = 1;
inline constexpr int Arrays = 2;
inline constexpr int All = Pairs | Arrays;
/// With Pairs and/or Arrays: the bytes are packed but not encoded; the writer encodes them straight into the
/// output with WriteBase64ToOutput(PackedPeakBytes()...) and the texts stay empty.
inline constexpr int Deferred = 4;
}  // namespace PeakTexts

/// The big-endian bytes the last EncodePeaksBase64 on this thread packed (empty for a spectrum without points).
struct PackedPeaks {
    const std::vector<std::uint8_t>& pairs;
    const std::vector<std::uint8_t>& mz;
    const std::vector<std::uint8_t>& intensities;
    /// Taken in the packing pass over all points read (dropped zeros included), as FindBasePeakAndTotal takes
    /// them: the sum of the intensities in array order and the position of the first largest one (0 without
    /// points).
    double total;
    std::size_t basePeak;
};
PackedPeaks PackedPeakBytes();

/// Base64 texts of big-endian 32- or 64-bit (m/z, intensity) pairs, m/z only and intensities only; `texts`
/// chooses which of them are made (the others stay empty). Throws MZXMLException 5 when the m/z and
/// intensity counts differ; gives back the fault of a calibration that does not convert the points as
/// ReadSpectrumPoints does (nothing packed then).
[[nodiscard]] UncalibratedValues EncodePeaksBase64(std::string& pairsText, std::string& mzText,
                                                   std::string& intensityText, std::vector<double>& mz,
                                                   std::vector<double>& intensities, int& pointCount,
                                                   const std::shared_ptr<QADO::READ::IMSSpectrumData>& data,
                                                   bool keepZeroIntensities, bool recalibrated,
                                                   const SpectrumCalibrator& calibrator, int texts = PeakTexts::All);

int GetPolarityFlag(const QADO::READ::IMSSpectrumParameterPtr& parameter);

/// The transformator that `reader`'s file gave the spectrum at `spectrumNumber` (counting from 0), naming both.
SpectrumCalibrator FromRecalibrationFile(kvra::calibration::ICalibrationTransformatorPtr transformator,
                                         const kvra::io::CalibratorCbxReader& reader, std::int64_t spectrumNumber);

/// The spectrum's own calibration, replaced by the recalibration file's when that applies (and then naming the
/// file and the spectrum, FromRecalibrationFile). `spectrumNumber` counts from 0.
SpectrumCalibrator ChooseCalibrator(const QADO::READ::IMSSpectrumParameterPtr& parameter,
                                    const CalibratorCbxReaderPtr& reader, const int& spectrumNumber);

/// Process-wide MS(n) history tables.
struct MSnHistory {
    std::vector<std::vector<double>> chains;                        ///< copy of precursorMasses
    std::vector<std::pair<std::uint32_t, std::uint32_t>> links;    ///< (from, to) spectrum ranges
};
MSnHistory& GetMSnHistory();

/// Rebuilds the history links starting at spectrum `start`; returns where the next history starts.
std::uint32_t RebuildMSnHistory(std::uint32_t start, const ConversionData& data);

}  // namespace KVRA::MRV
