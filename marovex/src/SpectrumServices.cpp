/*
 * Turns the spectra of an analysis into m/z and intensity values and into packed, Base64-encoded
 * peak bytes, and decides which calibration gives the m/z values. ChooseCalibrator picks the
 * spectrum's own calibration or one from an open recalibration file. ReadSpectrumPoints and
 * GetSpectrumArrays compute m/z through that calibrator. TryConvertToMz turns a calibration
 * failure or an unusable m/z list into an UncalibratedSpectrum value, which the Get and Convert
 * variants throw instead. EncodePeaksBase64 packs points into per-thread buffers that
 * PackedPeakBytes exposes, and RebuildMSnHistory links the chains of one shared MSnHistory.
 */
#include "marovex/SpectrumServices.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "calibration/CalibrationFailure.h"
#include "calibration/CalibratorCbxReader.h"
#include "calibration/ICalibrationTransformator.h"
#include "marovex/LogMessage.h"
#include "marovex/WriterCommon.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadodef/SpectrumTypeKey.h"
#include "platform/ThreadOwn.h"

namespace KVRA::MRV {

namespace {

using QADO::Available;

// True when the parameter with this id has a value above 0. It first looks in the values the
// spectrum's segment holds under the spectrum's key. If that finds none, or the segment index, key
// or segment is not usable, it looks in the spectrum parameter's own values. A spectrum without a
// parameter gives false.
bool HasCompensationCoefficients(const QADO::READ::IMSSpectrumPtr& spectrum, const QADO::READ::SegmentList& segments,
                                 std::int32_t parameterId)
{
    const QADO::READ::IMSSpectrumParameterPtr parameter = spectrum->GetSpectrumParameter();
    if (!parameter) {
        return false;
    }
    if (!segments.empty()) {
        std::int32_t segmentIndex = -1;
        QADO::SpectrumTypeKey key;
        if (spectrum->GetSegmentIndex(segmentIndex) == Available::Yes && segmentIndex >= 0 &&
            static_cast<std::size_t>(segmentIndex) < segments.size() && segments[segmentIndex]) {
            parameter->GetSpectrumKey(key);
            if (key.IsValid()) {
                QADO::ParameterValuesVecReal64 values;
                segments[segmentIndex]->GetParameterValues(values, key);
                if (HasPositiveParameterValue(values, parameterId)) {
                    return true;
                }
            }
        }
    }
    QADO::ParameterValuesVecReal64 values;
    parameter->GetParameterValues(values);
    return HasPositiveParameterValue(values, parameterId);
}

/// Stores the value's bytes, most significant first, at `out`; returns the position after them.
template <class T>
std::uint8_t* PutBigEndian(std::uint8_t* out, T value)
{
    using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
    // bit_cast needs T to have the size of Bits, so T must be a 4- or 8-byte type; for float 1.0f
    // the bits are 0x3F800000 and end up stored as the bytes 3F 80 00 00.
    Bits bits = std::bit_cast<Bits>(value);
    // One byte swap and one store per value (a loop over the bytes took a shift and a store for each).
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof(Bits) == 8) {
            bits = __builtin_bswap64(bits);
        } else {
            bits = __builtin_bswap32(bits);
        }
    }
    // memcpy writes the bytes wherever `out` points, with no aligned store of Bits assumed.
    std::memcpy(out, &bits, sizeof bits);
    return out + sizeof bits;
}

/// Packs the kept points as big-endian values of type T: (m/z, intensity) pairs into `pairs` and the two
/// arrays into `mzBytes` and `intensityBytes`, each only when asked for. Returns the number of points kept; the
/// sum of all intensities (in array order) and the position of the first largest one go to the two outputs.
template <class T>
int PackBigEndianPeaks(const std::vector<double>& mz, const std::vector<double>& intensities, bool keepZeroIntensities,
                       std::vector<std::uint8_t>* pairs, std::vector<std::uint8_t>* mzBytes,
                       std::vector<std::uint8_t>* intensityBytes, double& totalOut, std::size_t& basePeakOut)
{
    // Precondition: intensities has at least mz.size() entries, and intensityBytes is non-null
    // whenever mzBytes is; only mz's length is looked at.
    const std::size_t n = mz.size();
    // Kept in locals: the byte stores below may alias anything, the outputs included.
    double total = 0.0;
    std::size_t basePeak = 0;
    // Starting at intensities[0] and comparing with a strict `<` keeps the first of equal largest
    // values: for {0, 5, 5} the base peak is 1 and the total is 10.
    double largest = n > 0 ? intensities[0] : 0.0;
    if (pairs != nullptr) {
        // The buffers are sized for every point first and cut to the kept ones at the end. With
        // {0, 5, 5} as floats and zeros dropped, pairs go from 24 to 16 bytes and each array from
        // 12 to 8.
        pairs->resize(2 * sizeof(T) * n);
    }
    if (mzBytes != nullptr) {
        mzBytes->resize(sizeof(T) * n);
        intensityBytes->resize(sizeof(T) * n);
    }
    std::uint8_t* pairAt = pairs != nullptr ? pairs->data() : nullptr;
    std::uint8_t* mzAt = mzBytes != nullptr ? mzBytes->data() : nullptr;
    std::uint8_t* intensityAt = intensityBytes != nullptr ? intensityBytes->data() : nullptr;
    int kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double value = intensities[i];
        total += value;
        if (largest < value) {
            largest = value;
            basePeak = i;
        }
        // A zero intensity still counts in the total and the base-peak search above; only its
        // bytes and its count are skipped.
        if (value == 0.0 && !keepZeroIntensities) {
            continue;
        }
        ++kept;
        // With T = float the values are narrowed, so the written bytes can differ from the doubles
        // the total is summed from.
        const T mzValue = static_cast<T>(mz[i]);
        const T intensityValue = static_cast<T>(intensities[i]);
        if (pairAt != nullptr) {
            pairAt = PutBigEndian(PutBigEndian(pairAt, mzValue), intensityValue);
        }
        if (mzAt != nullptr) {
            mzAt = PutBigEndian(mzAt, mzValue);
            intensityAt = PutBigEndian(intensityAt, intensityValue);
        }
    }
    totalOut = total;
    basePeakOut = basePeak;
    const std::size_t used = sizeof(T) * static_cast<std::size_t>(kept);
    if (pairs != nullptr) {
        pairs->resize(2 * used);
    }
    if (mzBytes != nullptr) {
        mzBytes->resize(used);
        intensityBytes->resize(used);
    }
    return kept;
}

}  // namespace

// Tells whether the chosen export (profile or line) can find data; a false result logs a hint when
// the other kind exists. For a profile export, the first spectrum from position 1 on with raw data
// stands for all; position 0 is not looked at. A list of at most one spectrum passes unchecked.
// That spectrum must then not carry a positive Processing_IntensityCompensationCoefficients value,
// unless the metadata is missing or defines no such parameter.
bool SelectSpectra(const QADO::READ::SpectrumList& spectra, const QADO::READ::SegmentList& segments,
                   const QADO::READ::IAcquiredDataMetaInfoPtr& meta, const bool& profile, const bool& /*profilePresent*/,
                   const bool& linePresent)
{
    if (!profile) {
        if (linePresent) {
            return true;
        }
        LogThroughGlobal(" No line spectra found. Try to export profile spectra instead, use \"-raw 1\".", LogInfo);
        return false;
    }
    if (spectra.size() <= 1) {
        return true;
    }

    QADO::READ::IMSSpectrumPtr found;
    for (std::size_t i = 1; i < spectra.size() && !found; ++i) {
        if (spectra[i] && spectra[i]->GetSpectrumRawData()) {
            found = spectra[i];
        }
    }
    if (!found) {
        if (linePresent) {
            LogThroughGlobal(" No further profile spectra found. Try to export line spectra instead, use \"-raw 0\".",
                             LogInfo);
        }
        return false;
    }
    if (!meta) {
        return true;
    }

    QADO::READ::ParameterNameMap definitions;
    meta->GetParameterDefinitions(definitions);
    const auto definition = definitions.find("Processing_IntensityCompensationCoefficients");
    if (definition == definitions.end()) {
        return true;
    }
    if (!HasCompensationCoefficients(found, segments, definition->second)) {
        return true;
    }
    if (linePresent) {
        LogThroughGlobal(" No profile data without IFAC (SCC) coefficients found. Try to export line spectra instead, "
                         "use \"-raw 0\". ",
                         LogInfo);
    } else {
        LogThroughGlobal(" No profile data without IFAC (SCC) coefficients found.", LogInfo);
    }
    return false;
}

// Only the first entry with the id counts: if its list holds nothing above 0 the answer is false,
// whatever a later entry with the same id holds. No such entry also gives false.
bool HasPositiveParameterValue(const std::vector<std::pair<std::int32_t, std::vector<double>>>& values,
                               const std::int32_t& parameterId)
{
    for (const auto& [id, list] : values) {
        if (id == parameterId) {
            for (const double value : list) {
                if (value > 0.0) {
                    return true;
                }
            }
            return false;
        }
    }
    return false;
}

namespace {

// The index positions the m/z values are computed from, kept from spectrum to spectrum (each thread its own): a long
// spectrum costs no new (zero-filled) array.
struct IndexPositions {
    std::vector<double> positions;
};

constexpr const char* kPoints = "the points to m/z";

// GetOwnMasses, the fault given back.
UncalibratedValues OwnMasses(QADO::READ::IMSSpectrumData& data, std::vector<double>& mz)
{
    // The spectrum's own m/z values are checked by TryConvertToMz as any calibration result is;
    // the default calibrator makes the fault name no recalibration file.
    return TryConvertToMz(SpectrumCalibrator(), kPoints, [&] { data.GetMasses(mz); }, mz);
}

// GetSpectrumArrays once the data's intensities are known, the fault given back.
UncalibratedValues CalibratedMasses(QADO::READ::IMSSpectrumData& data, bool hasIntensities, std::vector<double>& mz,
                                    const SpectrumCalibrator& calibrator)
{
    // There are four outcomes. No transformator gives the data's own masses, and a transformator
    // without intensities leaves mz empty with no fault. No index positions falls back to the own
    // masses. Otherwise the positions are converted by DIndexToMass and then checked.
    mz.clear();
    if (!calibrator.transformator) {
        return OwnMasses(data, mz);
    }
    if (!hasIntensities) {
        return std::nullopt;
    }
    std::vector<double>& positions = platform::ThreadOwn<IndexPositions>().positions;
    data.GetIndexPositions(positions);
    if (positions.empty()) {
        return OwnMasses(data, mz);
    }
    return TryConvertToMz(calibrator, kPoints, [&] { calibrator.transformator->DIndexToMass(positions, mz); }, mz);
}

// The fault raised.
void Raise(UncalibratedValues fault)
{
    if (fault) {
        // Moves the held UncalibratedSpectrum out and throws it; an empty value means no failure
        // and returns normally.
        throw std::move(*fault);
    }
}

}  // namespace

void GetOwnMasses(QADO::READ::IMSSpectrumData& data, std::vector<double>& mz)
{
    Raise(OwnMasses(data, mz));
}

// For cause "bad root", no file and what "the points to m/z", the text reads "bad root: the
// calibration of a spectrum does not convert the points to m/z"; with a file it names the
// recalibration in that file instead.
UncalibratedSpectrum::UncalibratedSpectrum(std::string recalibrationFile, std::string what, std::string cause)
    : m_recalibrationFile(std::move(recalibrationFile)), m_whatNot(std::move(what)), m_cause(std::move(cause))
{
    // The framework's own text says what went wrong in the computation.
    m_text = m_cause + ": " +
             (m_recalibrationFile.empty() ? "the calibration of a spectrum"
                                          : "the recalibration in " + m_recalibrationFile + " of a spectrum") +
             " does not convert " + m_whatNot;
}

std::string UncalibratedSpectrum::Why() const
{
    // Example: " whose calibration does not convert the points to m/z (bad root): not converted",
    // with a leading space.
    return std::string(m_recalibrationFile.empty() ? " whose calibration" : " whose recalibration in this file") +
           " does not convert " + m_whatNot + " (" + m_cause + "): not converted";
}

void ConvertThroughCalibrator(const SpectrumCalibrator& calibrator, const char* what,
                              const std::function<void()>& convert)
{
    // Exceptions not derived from std::exception pass through untouched. Of the others, only those
    // IsCalibrationFailure recognises become an UncalibratedSpectrum, carrying the recalibration
    // file (empty for the spectrum's own calibration) and the error text as cause.
    try {
        convert();
    } catch (const std::exception& error) {
        // Only the calibration's own failure costs the spectrum: out of memory (or any error of the machine) ends
        // the conversion as it would anywhere else.
        if (!kvra::calibration::IsCalibrationFailure(std::current_exception())) {
            throw;
        }
        throw UncalibratedSpectrum(calibrator.recalibrationFile, what, error.what());
    }
}

void ConvertToMz(const SpectrumCalibrator& calibrator, const char* what, const std::function<void()>& convert,
                 const std::vector<double>& masses)
{
    Raise(TryConvertToMz(calibrator, what, convert, masses));
}

UncalibratedValues TryConvertToMz(const SpectrumCalibrator& calibrator, const char* what,
                                  const std::function<void()>& convert, const std::vector<double>& masses)
{
    // The callers pass the vector that `convert` fills as `masses`, so the checks below see the
    // converted values.
    try {
        ConvertThroughCalibrator(calibrator, what, convert);
    } catch (UncalibratedSpectrum& failure) {
        return std::move(failure);
    }
    // A value that is no finite number is no m/z. Values below 0 are those of points before the origin of a
    // calibration (a time-of-flight one gives them by its signed root) and are written as they are, unless no point
    // has an m/z above 0: then the calibration gives none at all.
    auto noMz = std::find_if(masses.begin(), masses.end(), [](double mz) { return !std::isfinite(mz); });
    // For {-1, -2}, no value is non-finite and none is above 0, so the first negative one is taken
    // and the cause reads "the m/z of point 1 of 2 is …, below 0, and none is above 0". For {-1,
    // 3} nothing is taken and there is no fault; an empty list gives none either.
    if (noMz == masses.end() && std::none_of(masses.begin(), masses.end(), [](double mz) { return mz > 0.0; })) {
        noMz = std::find_if(masses.begin(), masses.end(), [](double mz) { return mz < 0.0; });
    }
    if (noMz == masses.end()) {
        return std::nullopt;
    }
    std::string cause = "the m/z";
    if (masses.size() > 1) {
        // Point numbers are 1-based; a list of one value names no point.
        cause += " of point " + std::to_string(noMz - masses.begin() + 1) + " of " + std::to_string(masses.size());
    }
    if (std::isnan(*noMz)) {
        cause += " is not a number";
    } else if (std::isinf(*noMz)) {
        cause += " is infinite";
    } else {
        cause += " is " + FormatGeneral(*noMz) + ", below 0" + (masses.size() > 1 ? ", and none is above 0" : "");
    }
    return UncalibratedSpectrum(calibrator.recalibrationFile, what, std::move(cause));
}

void GetSpectrumArrays(const std::shared_ptr<QADO::READ::IMSSpectrumData>& data, std::vector<double>& mz,
                       const SpectrumCalibrator& calibrator)
{
    // Without data the result is an empty mz and no throw.
    mz.clear();
    if (!data) {
        return;
    }
    // Intensities are read only when a transformator exists, just to know whether the calibrated
    // path has anything to convert.
    bool hasIntensities = false;
    if (calibrator.transformator) {
        std::vector<double> intensities;
        data->GetIntensities(intensities);
        hasIntensities = !intensities.empty();
    }
    Raise(CalibratedMasses(*data, hasIntensities, mz, calibrator));
}

std::string EncodeBase64(const void* bytes, std::size_t size)
{
    std::string text;
    AppendBase64(text, bytes, size);
    return text;
}

UncalibratedValues ReadSpectrumPoints(const std::shared_ptr<QADO::READ::IMSSpectrumData>& data, bool recalibrated,
                                      const SpectrumCalibrator& calibrator, std::vector<double>& mz,
                                      std::vector<double>& intensities)
{
    // `data` must be non-null. The intensities are read first so that CalibratedMasses can skip
    // the conversion when there are none; without `recalibrated` the calibrator is not used at
    // all.
    data->GetIntensities(intensities);
    if (recalibrated) {
        // As GetSpectrumArrays, with the intensities just read instead of reading them again.
        return CalibratedMasses(*data, !intensities.empty(), mz, calibrator);
    }
    return OwnMasses(*data, mz);
}

void ThrowCorruptedSpectrum()
{
    // Both FetchSpectrumPoints and EncodePeaksBase64 report a length mismatch through this code 5.
    throw MZXMLException(5, "vecMZ.size() != vecIntensities.size()");
}

namespace {

// The packed bytes live on between spectra (each thread its own): no large buffer is allocated per spectrum.
struct PackedPeakBuffers {
    std::vector<std::uint8_t> pairs;
    std::vector<std::uint8_t> mz;
    std::vector<std::uint8_t> intensities;
    // total and basePeak are those of the last packing on this thread and are reset to 0 at each
    // EncodePeaksBase64 call.
    double total = 0.0;
    std::size_t basePeak = 0;
};

}  // namespace

PackedPeaks PackedPeakBytes()
{
    PackedPeakBuffers& packed = platform::ThreadOwn<PackedPeakBuffers>();
    // Returns the calling thread's buffers as the last EncodePeaksBase64 on it left them; with
    // PeakTexts::Deferred no text is made, and the packed bytes are reached here.
    return {packed.pairs, packed.mz, packed.intensities, packed.total, packed.basePeak};
}

UncalibratedValues EncodePeaksBase64(std::string& pairsText, std::string& mzText, std::string& intensityText,
                                     std::vector<double>& mz, std::vector<double>& intensities, int& pointCount,
                                     const std::shared_ptr<QADO::READ::IMSSpectrumData>& data,
                                     bool keepZeroIntensities, bool recalibrated,
                                     const SpectrumCalibrator& calibrator, int texts)
{
    // Every output is emptied first, so an early return (no data or an uncalibrated spectrum)
    // leaves no texts and a pointCount of 0.
    pairsText.clear();
    mzText.clear();
    intensityText.clear();
    mz.clear();
    intensities.clear();
    pointCount = 0;
    PackedPeakBuffers& packed = platform::ThreadOwn<PackedPeakBuffers>();
    std::vector<std::uint8_t>& pairs = packed.pairs;
    std::vector<std::uint8_t>& mzBytes = packed.mz;
    std::vector<std::uint8_t>& intensityBytes = packed.intensities;
    const bool wantPairs = (texts & PeakTexts::Pairs) != 0;
    const bool wantArrays = (texts & PeakTexts::Arrays) != 0;
    // The buffers asked for keep their size until the packing sets it: a spectrum as long as the one before
    // costs no filling of a new buffer.
    if (!data || !wantPairs) {
        pairs.clear();
    }
    if (!data || !wantArrays) {
        mzBytes.clear();
        intensityBytes.clear();
    }
    packed.total = 0.0;
    packed.basePeak = 0;
    if (!data) {
        return std::nullopt;
    }
    if (UncalibratedValues fault = ReadSpectrumPoints(data, recalibrated, calibrator, mz, intensities)) {
        return fault;
    }
    // Unlike FetchSpectrumPoints, any mismatch is corrupt here, one empty list included, since
    // packing reads intensities at mz's positions.
    if (mz.size() != intensities.size()) {
        ThrowCorruptedSpectrum();
    }
    // GetPrecision64 picks 8-byte doubles or 4-byte floats: 100 kept points give 1600 or 800 pair
    // bytes. intensityBytes is passed every time but is written only together with mzBytes.
    if (GetPrecision64()) {
        pointCount = PackBigEndianPeaks<double>(mz, intensities, keepZeroIntensities, wantPairs ? &pairs : nullptr,
                                                wantArrays ? &mzBytes : nullptr, &intensityBytes, packed.total,
                                                packed.basePeak);
    } else {
        pointCount = PackBigEndianPeaks<float>(mz, intensities, keepZeroIntensities, wantPairs ? &pairs : nullptr,
                                               wantArrays ? &mzBytes : nullptr, &intensityBytes, packed.total,
                                                packed.basePeak);
    }
    // No text is made when every point was dropped (pointCount 0) or when PeakTexts::Deferred is
    // set.
    if (pointCount > 0 && (texts & PeakTexts::Deferred) == 0) {
        if (wantPairs) {
            AppendBase64(pairsText, pairs.data(), pairs.size());
        }
        if (wantArrays) {
            AppendBase64(mzText, mzBytes.data(), mzBytes.size());
            AppendBase64(intensityText, intensityBytes.data(), intensityBytes.size());
        }
    }
    return std::nullopt;
}

int GetPolarityFlag(const QADO::READ::IMSSpectrumParameterPtr& parameter)
{
    std::int32_t polarity = 0;
    if (parameter) {
        parameter->GetPolarity(polarity);
    }
    // Any non-zero polarity becomes 1; a missing parameter, or one that leaves polarity at 0,
    // gives 0.
    return polarity != 0 ? 1 : 0;
}

SpectrumCalibrator FromRecalibrationFile(kvra::calibration::ICalibrationTransformatorPtr transformator,
                                         const kvra::io::CalibratorCbxReader& reader, std::int64_t spectrumNumber)
{
    SpectrumCalibrator result(std::move(transformator));
    result.recalibrationFile = reader.path().string();
    // The number is stored one higher: 0 is recorded as 1.
    result.spectrumNumber = spectrumNumber + 1;
    return result;
}

SpectrumCalibrator ChooseCalibrator(const QADO::READ::IMSSpectrumParameterPtr& parameter,
                                    const CalibratorCbxReaderPtr& reader, const int& spectrumNumber)
{
    SpectrumCalibrator result;
    if (!parameter) {
        return result;
    }
    // The spectrum's own calibration is the default. A recalibration file replaces it only when
    // the reader is open and getCalibrator succeeds for this number and polarity; the file path
    // and shifted number are then recorded with it.
    parameter->GetCalibration(result.transformator);
    if (reader && reader->isOpen()) {
        // Polarity flag 1 selects the reader's eNegative entries, 0 the ePositive ones.
        const auto polarity = GetPolarityFlag(parameter) != 0 ? kvra::io::CalibratorCbxReader::eNegative
                                                              : kvra::io::CalibratorCbxReader::ePositive;
        if (reader->getCalibrator(static_cast<std::uint32_t>(spectrumNumber), polarity, result.transformator)) {
            result = FromRecalibrationFile(std::move(result.transformator), *reader, spectrumNumber);
        }
    }
    return result;
}

MSnHistory& GetMSnHistory()
{
    // There is one history for the whole process, shared by every caller and thread.
    // RebuildMSnHistory rewrites its links but reads chains that must be filled beforehand.
    static MSnHistory history;
    return history;
}

std::uint32_t RebuildMSnHistory(std::uint32_t start, const ConversionData& data)
{
    // Walks forward from `start` while chains keep or grow their length, linking each row where
    // the length rises from the last such row. A row with an empty chain and no positive column-11
    // value ends the walk, and its index is returned. Example: lengths 1, 2, 2, 3, 0 (column 11 at
    // 0) from start 0 give links (0,1), (1,3), (3,4) and return 4.
    MSnHistory& history = GetMSnHistory();
    history.links.clear();
    const auto& chains = history.chains;
    // Entries missing from a short chain table or column count as an empty chain / 0.0.
    const auto chainLength = [&chains](std::uint32_t index) {
        return index < chains.size() ? chains[index].size() : std::size_t{0};
    };
    const auto column11 = [&data](std::uint32_t index) {
        return index < data.column11Values.size() ? data.column11Values[index] : 0.0;
    };

    std::uint32_t s = start;
    std::uint32_t k = start + 1;
    while (k < chains.size()) {
        const std::size_t length = chainLength(k);
        // An empty chain with a positive column-11 value does not stop here; it is measured
        // against the current chain below and is reported as corrupt if that chain is not empty.
        if (length == 0 && column11(k) <= 0.0) {
            break;
        }
        if (length < chainLength(s)) {
            LogThroughGlobal("ERROR: MS(n) history corrupt. Conversion continued...", LogInfo);
            break;
        }
        if (length > chainLength(s)) {
            history.links.emplace_back(s, k);
            s = k;
        }
        ++k;
    }
    // The final link runs to the row that stopped the walk, or to chains.size(), so every call
    // adds at least one link.
    history.links.emplace_back(s, k);
    return k;
}

}  // namespace KVRA::MRV
