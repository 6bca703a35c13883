/*
 * Writes one spectrum element of the mzML document: its descriptive terms, a single scan, the
 * precursor list and the two encoded binary arrays. It then records the spectrum in the shared
 * document state returned by GetMzMLState. That state links spectra to one another: writtenIds
 * maps a list position to the id written there, and lastPositionByPrecursorCount holds, for each
 * precursor count, the position written last. Spectra must therefore be written in list order, and
 * RecordWrittenSpectrum must run after each element. PrecursorResolver picks each precursor's
 * source spectrum either from the enhanced MS/MS records or from those last positions.
 */
#include "marovex/LogMessage.h"
#include "marovex/MzMLWriter.h"
#include "MzMLElements.h"
#include "ScanExport.h"
#include "marovex/WriterCommon.h"
#include "marovex/WriterDescriptions.h"

#include "qadohelper/FormatDetection.h"
#include "qadoxml/XmlDocument.h"

#include <numeric>
#include <optional>

namespace KVRA::MRV {

namespace {

using QADO::CXmlDocument;
using mzml::Close;
using mzml::OpenWith;
using mzml::OpenWithCount;

// True when the pair's first value is neither -1 nor 0. The resolver's starting key {-1, -1} and a
// first value of 0 both end the chain.
bool KeyNamesSpectrum(const Int32Pair& key)
{
    return key.first != -1 && key.first != 0;
}

// Collision energy is written only when it is positive, with six fixed decimals from FormatFixed.
// The dissociation term is always written and comes from GetActivationAccession, which falls back
// to a generic term for unknown codes.
void WriteActivation(CXmlDocument& document, const ControlledVocabulary& ms, const ControlledVocabulary& units,
                     const MzMLSpectrumInfo& info)
{
    document.AddElem("activation");
    WriteOpenTag(document);
    if (info.collisionEnergy > 0.0) {
        WriteCvParamWithUnit(document, ms, units, "MS:1000045", "UO:0000266", FormatFixed(info.collisionEnergy, 6));
    }
    WriteCvParamNoValue(document, ms, GetActivationAccession(info.activationCode));
    Close(document, "activation");
}

// Resolves the spectra the precursors of one spectrum come from, as positions in the document's list.
class PrecursorResolver {
public:
    PrecursorResolver(const ConversionData& conversion, const MzMLSpectrumInfo& info)
        : m_conversion(conversion), m_info(info)
    {
        const auto position = static_cast<std::size_t>(info.position);
        // Without enhanced records, or with a position outside msmsIndices, the candidates stay
        // empty and the key stays {-1, -1}, so ResolveEnhanced yields nothing.
        if (!conversion.useEnhancedMSMS || position >= conversion.msmsIndices.size()) {
            return;
        }
        const std::int32_t group = conversion.msmsIndices[position];
        // Candidates are every entry q whose group equals this spectrum's, paired with
        // msmsPairsB[q]; this can include the spectrum itself. For example, if position 5 is in
        // group 3 and entry 4 is too, the candidates are (B[4], 4) and (B[5], 5).
        for (std::size_t q = 0; q < conversion.msmsIndices.size() && q < conversion.msmsPairsB.size(); ++q) {
            if (conversion.msmsIndices[q] == group) {
                m_candidates.emplace_back(conversion.msmsPairsB[q], static_cast<std::int32_t>(q));
            }
        }
        if (position < conversion.msmsPairsA.size()) {
            m_key = conversion.msmsPairsA[position];
        }
    }

    // Precursor t of n (first precursor first, as the parent masses are stored).
    std::optional<std::int32_t> Resolve(std::size_t t)
    {
        // In enhanced mode t is not used and each call advances the chain one step. Calls must
        // therefore come once per precursor in the order t = 0, 1, ..., as WritePrecursors makes
        // them.
        return m_conversion.useEnhancedMSMS ? ResolveEnhanced() : ResolveByLevel(t);
    }

private:
    // Walks the enhanced MS/MS chain one precursor up per call.
    std::optional<std::int32_t> ResolveEnhanced()
    {
        if (!KeyNamesSpectrum(m_key)) {
            return std::nullopt;
        }
        // The first candidate whose B pair equals the current key is the answer, and its own A
        // pair becomes the key for the next call. When q lies outside precursorMasses or
        // msmsPairsA the key is kept, so the next call finds the same q again.
        for (const auto& [key, q] : m_candidates) {
            if (key == m_key) {
                const auto uq = static_cast<std::size_t>(q);
                if (uq < m_conversion.precursorMasses.size() && uq < m_conversion.msmsPairsA.size()) {
                    m_key = m_conversion.msmsPairsA[uq];
                }
                return q;
            }
        }
        return std::nullopt;
    }

    // Without enhanced records the m/z selected for precursor t was taken from the last spectrum written
    // with t precursors of its own (the last MS1 spectrum for the first precursor).
    std::optional<std::int32_t> ResolveByLevel(std::size_t t) const
    {
        auto& state = GetMzMLState();
        const auto& last = state.lastPositionByPrecursorCount;
        // A level that is beyond the table, has no position yet (-1), or is this spectrum itself
        // gives no parent and is not noted. Only a candidate that MayNameParent rejects adds this
        // position to withoutParent, once per rejected precursor. Example: an MS2 spectrum at
        // position 7 with last[0] = 4 gets reference 4 if allowed.
        if (t < last.size() && last[t] >= 0 && last[t] != m_info.position) {
            if (MayNameParent(m_conversion, static_cast<std::size_t>(last[t]),
                              static_cast<std::size_t>(m_info.position))) {
                return last[t];
            }
            state.withoutParent.push_back(static_cast<std::size_t>(m_info.position));
        }
        return std::nullopt;
    }

    const ConversionData& m_conversion;
    const MzMLSpectrumInfo& m_info;
    std::vector<std::pair<Int32Pair, std::int32_t>> m_candidates;
    Int32Pair m_key{-1, -1};
};

void WritePrecursors(CXmlDocument& document, const ControlledVocabulary& ms, const ControlledVocabulary& units,
                     const MzMLSpectrumInfo& info, const ConversionData& conversion)
{
    auto& state = GetMzMLState();
    const std::size_t n = info.parentMasses.size();
    // Spectra without parent masses get no precursorList, except for the activation code 16 case
    // below.
    if (n == 0) {
        if (info.activationCode == 16) {
            // Activation code 16 without parent masses: an activation, but no precursor spectrum.
            OpenWithCount(document, "precursorList", 1);
            document.AddElem("precursor");
            WriteOpenTag(document);
            WriteActivation(document, ms, units, info);
            Close(document, "precursor");
            Close(document, "precursorList");
        }
        return;
    }

    OpenWithCount(document, "precursorList", n);
    PrecursorResolver resolver(conversion, info);
    for (std::size_t t = 0; t < n; ++t) {
        // In enhanced mode the parent masses are read from the end: with masses {m1, m2},
        // precursor 0 takes m2 and precursor 1 takes m1. Otherwise index t is used directly.
        const double precursorMz = conversion.useEnhancedMSMS ? info.parentMasses[n - 1 - t] : info.parentMasses[t];
        const std::optional<std::int32_t> reference = resolver.Resolve(t);
        // inList only checks that the reference is a position in the document's list. The
        // spectrumRef attribute also needs a nonempty id at that position, which
        // RecordWrittenSpectrum sets only for spectra already written. A parent later in the list,
        // or one left out, therefore gets no reference.
        const bool inList =
            reference && *reference >= 0 && static_cast<std::size_t>(*reference) < state.spectrumList.size();

        document.AddElem("precursor");
        if (inList && static_cast<std::size_t>(*reference) < state.writtenIds.size() &&
            !state.writtenIds[static_cast<std::size_t>(*reference)].empty()) {
            document.AddAttrib("spectrumRef", state.writtenIds[static_cast<std::size_t>(*reference)]);
        }
        WriteOpenTag(document);

        OpenWithCount(document, "selectedIonList", 1);
        document.AddElem("selectedIon");
        WriteOpenTag(document);
        WriteCvParamWithUnit(document, ms, ms, "MS:1000744", "MS:1000040", FormatDouble(precursorMz));
        if (inList) {
            const auto& spectrum = state.spectrumList[static_cast<std::size_t>(*reference)];
            // The intensity stays "-1.0" unless GetPrecursorValues sets it from the referenced
            // spectrum's reduced data; an empty list entry passes nullptr.
            std::string intensity = "-1.0";
            GetPrecursorValues(intensity, precursorMz, spectrum ? spectrum->GetSpectrumReducedData() : nullptr);
            WriteCvParam(document, ms, "MS:1001141", intensity);
        }
        Close(document, "selectedIon");
        Close(document, "selectedIonList");

        // Every precursor of the spectrum repeats the same activation, taken from this spectrum's
        // info.
        WriteActivation(document, ms, units, info);
        Close(document, "precursor");
    }
    Close(document, "precursorList");
}

void WriteBinaryArray(CXmlDocument& document, const ControlledVocabulary& ms, const std::string& text,
                      const char* arrayAccession, const char* unitAccession)
{
    // encodedLength is the character count of the encoded text, which is then written as it
    // stands. The binary tag is opened without a newline so that the text follows it directly.
    OpenWith(document, "binaryDataArray", {{"encodedLength", std::to_string(text.size())}});
    WriteCvParamNoValue(document, ms, "MS:1000574");
    WriteCvParamWithUnit(document, ms, ms, arrayAccession, unitAccession, "");
    // The precision term follows GetPrecision64, the same setting WriteSpectra passes to the
    // encoder.
    WriteCvParamNoValue(document, ms, GetPrecision64() ? "MS:1000523" : "MS:1000521");
    document.AddElem("binary");
    WriteOpenTagNoNewline(document);
    WriteToOutput(text);
    Close(document, "binary");
    Close(document, "binaryDataArray");
}

// Remembers what later spectra refer to: the id at the position and the last spectrum of its level.
void RecordWrittenSpectrum(const MzMLSpectrumInfo& info, const std::string& id)
{
    auto& state = GetMzMLState();
    // The count is raised only here, after the element was opened with the old value as its index,
    // so indices run 0, 1, 2 and so on.
    ++state.spectraWritten;
    const auto position = static_cast<std::size_t>(info.position);
    // Positions skipped along the way keep empty ids, which WritePrecursors treats as not written.
    if (state.writtenIds.size() <= position) {
        state.writtenIds.resize(position + 1);
    }
    state.writtenIds[position] = id;

    const std::size_t n = info.parentMasses.size();
    if (n == 0 && info.activationCode == 16) {
        return;  // fragments of every ion are no precursor spectrum
    }
    // The table grows with -1, meaning no spectrum of that precursor count yet. For example, the
    // first spectrum with one precursor, at position 9, turns an empty table into {-1, 9}.
    if (state.lastPositionByPrecursorCount.size() <= n) {
        state.lastPositionByPrecursorCount.resize(n + 1, -1);
    }
    state.lastPositionByPrecursorCount[n] = info.position;
}

}  // namespace

bool UsesFileSpectrumIds(const ConversionData& data)
{
    // A file set keeps one spectrum per source file; with more than one spectrum in the document the
    // "file=" id would no longer name a spectrum alone.
    return data.analysisKind == QADO::kFormatKorin && data.spectra.size() <= 1;
}

std::string GetMzMLSpectrumId(const ConversionData& data, std::int32_t ordinal)
{
    // Otherwise the id is "scan=" plus the caller's ordinal; for example, ordinal 3 gives
    // "scan=3".
    return UsesFileSpectrumIds(data) ? std::string("file=sourceFile") : "scan=" + std::to_string(ordinal);
}

void WriteMzMLSpectrum(CXmlDocument& document, const ControlledVocabulary& ms, const ControlledVocabulary& units,
                       const std::shared_ptr<QADO::READ::IMSSpectrumData>& data, MzMLSpectrumInfo& info,
                       const ConversionData& conversion)
{
    // Progress is logged before the null check, so a spectrum without data is still counted in the
    // progress but gets no element and is not recorded.
    if (const auto& logger = GetGlobalLogger()) {
        LogSpectrumProgress(logger, info.ordinal, conversion.spectrumCount);
    }
    if (!data) {
        return;
    }
    std::string mzText;
    std::string intensityText;
    EncodeMzMLBinaryArray(mzText, intensityText, info.mz, info.intensities, data, conversion.useRecalibratedSpectra,
                          info);
    WriteMzMLSpectrumElement(document, ms, units, info, SummarizeMzMLArrays(info), conversion, mzText, intensityText);
}

MzMLArraySummary SummarizeMzMLArrays(const MzMLSpectrumInfo& info)
{
    MzMLArraySummary summary;
    summary.points = info.mz.size();
    // The total is a plain sum, 0.0 for an empty spectrum.
    summary.totalIntensity = std::accumulate(info.intensities.begin(), info.intensities.end(), 0.0);
    FindBasePeak(summary.basePeakMz, summary.basePeakIntensity, info.mz, info.intensities);
    summary.hasMz = !info.mz.empty();
    if (summary.hasMz) {
        // Lowest and highest are taken as the first and last values: {150.2, 310.7, 980.1} gives
        // 150.2 and 980.1. When there are no points they stay unset, and the element then omits
        // both terms.
        summary.lowestMz = info.mz.front();
        summary.highestMz = info.mz.back();
    }
    return summary;
}

void WriteMzMLSpectrumElement(CXmlDocument& document, const ControlledVocabulary& ms, const ControlledVocabulary& units,
                              const MzMLSpectrumInfo& info, const MzMLArraySummary& arrays,
                              const ConversionData& conversion, const std::string& mzText,
                              const std::string& intensityText)
{
    // index is the count of spectra written before this one, so it starts at zero and has no gaps
    // where spectra were left out. defaultArrayLength is the number of m/z points.
    const std::string id = GetMzMLSpectrumId(conversion, info.ordinal);
    OpenWith(document, "spectrum",
             {{"index", std::to_string(GetMzMLState().spectraWritten)},
              {"id", id},
              {"defaultArrayLength", std::to_string(arrays.points)}});

    // Polarity 0 and polarity 1 each give one term; any other value writes no polarity term.
    if (info.polarity == 0) {
        WriteCvParamNoValue(document, ms, "MS:1000130");
    } else if (info.polarity == 1) {
        WriteCvParamNoValue(document, ms, "MS:1000129");
    }
    // Level 1 or below gives the first term and any higher level the second. FillSpectrumInfo sets
    // the level to the parent count plus one, or plus two for activation code 16.
    WriteCvParamNoValue(document, ms, info.msLevel <= 1 ? "MS:1000579" : "MS:1000580");
    WriteCvParamNoValue(document, ms, conversion.profile ? "MS:1000128" : "MS:1000127");
    WriteCvParam(document, ms, "MS:1000285", FormatDouble(arrays.totalIntensity));

    // The base peak terms are written only when FindBasePeak produced text for them.
    if (!arrays.basePeakMz.empty()) {
        WriteCvParamWithUnit(document, ms, ms, "MS:1000504", "MS:1000040", arrays.basePeakMz);
    }
    if (!arrays.basePeakIntensity.empty()) {
        WriteCvParamWithUnit(document, ms, ms, "MS:1000505", "MS:1000131", arrays.basePeakIntensity);
    }
    WriteCvParam(document, ms, "MS:1000511", std::to_string(info.msLevel));
    if (arrays.hasMz) {
        // The values are stored ascending.
        WriteCvParamWithUnit(document, ms, ms, "MS:1000527", "MS:1000040", FormatDouble(arrays.highestMz));
        WriteCvParamWithUnit(document, ms, ms, "MS:1000528", "MS:1000040", FormatDouble(arrays.lowestMz));
    }

    OpenWithCount(document, "scanList", 1);
    WriteCvParamNoValue(document, ms, "MS:1000795");
    // The scan refers to the one instrument configuration, whose id is "instrument".
    OpenWith(document, "scan", {{"instrumentConfigurationRef", "instrument"}});
    if (info.hasRetentionTime) {
        WriteCvParamWithUnit(document, ms, units, "MS:1000016", "UO:0000031", FormatMinutes(info.retentionTime));
    }
    Close(document, "scan");
    Close(document, "scanList");

    WritePrecursors(document, ms, units, info, conversion);

    // The list always holds exactly two arrays: m/z first, then intensities.
    OpenWithCount(document, "binaryDataArrayList", 2);
    WriteBinaryArray(document, ms, mzText, "MS:1000514", "MS:1000040");
    WriteBinaryArray(document, ms, intensityText, "MS:1000515", "MS:1000131");
    Close(document, "binaryDataArrayList");
    Close(document, "spectrum");

    // Recorded last, so the next spectrum's index is one higher and later precursors can refer to
    // this id.
    RecordWrittenSpectrum(info, id);
}

}  // namespace KVRA::MRV
