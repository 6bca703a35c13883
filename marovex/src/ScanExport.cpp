#include "ScanExport.h"

#include "marovex/PathText.h"
#include "marovex/WriterCommon.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadohelper/StringHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>

namespace KVRA::MRV {

QADO::READ::IMSSpectrumPtr SpectrumAt(const ConversionData& data, std::size_t position)
{
    return position < data.spectra.size() ? data.spectra[position] : nullptr;
}

std::shared_ptr<QADO::READ::IMSSpectrumData> ExportedData(const QADO::READ::IMSSpectrumPtr& spectrum, bool profile)
{
    if (!spectrum) {
        return nullptr;
    }
    if (profile) {
        return spectrum->GetSpectrumRawData();
    }
    return spectrum->GetSpectrumReducedData();
}

double CollisionEnergyOf(const QADO::READ::IMSSpectrumParameterPtr& parameter, std::int32_t parameterId)
{
    double energy = 0.0;
    if (parameter && parameterId > 0) {
        QADO::ParameterValuesReal64 values;
        parameter->GetParameterValues(values);
        values.Find(energy, parameterId);
    }
    return energy;
}

std::string TruncatedEnergyText(double energy)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", std::trunc(energy));
    return text;
}

namespace {

// "spectrum N" or "spectra N, M, ..." of `count` spectra, the i-th of which is at `positionAt(i)` in the analysis
// (named by its number, from 1); a long list is cut short, the count still telling how many there are.
std::string SpectraNamed(std::size_t count, const std::function<std::int64_t(std::size_t)>& positionAt)
{
    constexpr std::size_t kNamed = 20;
    return std::string(count == 1 ? "spectrum " : "spectra ") +
           QADO::ListShortened(count, kNamed, [&](std::size_t i) { return std::to_string(positionAt(i) + 1); });
}

// SpectraNamed of the spectra at the export positions.
std::string SpectraNamed(const ConversionData& data, const std::vector<std::size_t>& positions)
{
    return SpectraNamed(positions.size(), [&](std::size_t i) { return AnalysisIndexOf(data, positions[i]); });
}

// The spectra of both lists (ascending), ascending.
std::vector<std::uint32_t> BothLeftOut(const std::vector<std::uint32_t>& analysis,
                                       const std::vector<std::uint32_t>& own)
{
    std::vector<std::uint32_t> both;
    both.reserve(analysis.size() + own.size());
    std::set_union(analysis.begin(), analysis.end(), own.begin(), own.end(), std::back_inserter(both));
    return both;
}

// Adds `positions` (ascending) to those named already (ascending).
void AddNamed(std::vector<std::uint32_t>& named, const std::vector<std::uint32_t>& positions)
{
    named = BothLeftOut(named, positions);
}

}  // namespace

std::vector<std::uint32_t> SpectraLeftOut(const ConversionData& data)
{
    std::vector<std::uint32_t> leftOut;
    if (data.analysis) {
        data.analysis->GetLeftOutSpectra(leftOut);
        std::sort(leftOut.begin(), leftOut.end());
    }
    return BothLeftOut(leftOut, data.notConverted->Positions());
}

void UpdateSpectraLeftOut(ConversionData& data)
{
    LeftOutSpectraFollowed& followed = data.leftOutFollowed;
    if (!followed.started) {
        followed = {};
    }
    std::vector<std::uint32_t> analysis;
    bool whole = true;
    if (data.analysis) {
        data.analysis->GetLeftOutSpectraSince(followed.analysisMark, analysis, whole);
    }
    const NotConvertedSpectra& own = *data.notConverted;
    if (whole) {
        std::sort(analysis.begin(), analysis.end());
        if (!followed.started || analysis != followed.analysis) {
            // Made anew: the first time, or the analysis was listed again (or cannot tell what changed) and changed.
            followed.analysis = std::move(analysis);
            data.leftOutSpectra = BothLeftOut(followed.analysis, own.Positions());
            followed.notConverted = own.InOrder().size();
            followed.started = true;
            return;
        }
    } else {
        for (const std::uint32_t position : analysis) {
            InsertAscending(followed.analysis, position);
            InsertAscending(data.leftOutSpectra, position);
        }
    }
    for (; followed.notConverted < own.InOrder().size(); ++followed.notConverted) {
        InsertAscending(data.leftOutSpectra, own.InOrder()[followed.notConverted]);
    }
}

QADO::READ::SpectrumList SpectraNotLeftOut(const ConversionData& data)
{
    const std::vector<std::uint32_t> leftOut = SpectraLeftOut(data);
    QADO::READ::SpectrumList kept;
    kept.reserve(data.spectra.size());
    for (std::size_t position = 0; position < data.spectra.size(); ++position) {
        if (!std::binary_search(leftOut.begin(), leftOut.end(),
                                static_cast<std::uint32_t>(AnalysisIndexOf(data, position)))) {
            kept.push_back(data.spectra[position]);
        }
    }
    return kept;
}

void LeaveOutUncalibrated(const ConversionData& data, std::size_t position, const UncalibratedSpectrum& failure)
{
    std::string file =
        failure.RecalibrationFile().empty() ? WithoutTrailingSlashes(data.fullPath) : failure.RecalibrationFile();
    data.notConverted->Add(std::move(file), failure.Why(), static_cast<std::uint32_t>(AnalysisIndexOf(data, position)));
}

namespace {

// "<file>: spectrum 10<why>" of `positions`.
std::string LeftOutText(const QADO::READ::LeftOutSpectra& reason, const std::vector<std::uint32_t>& positions)
{
    return reason.file + ": " +
           SpectraNamed(positions.size(), [&](std::size_t i) { return std::int64_t{positions[i]}; }) + reason.why;
}

// Each of the reasons, in their order.
template <class Visit>
void ForEachReason(const LeftOutReasonList& reasons, Visit visit)
{
    for (const QADO::READ::LeftOutSpectra& reason : reasons.analysis) {
        visit(reason);
    }
    if (reasons.own != nullptr) {
        for (const QADO::READ::LeftOutSpectra& reason : *reasons.own) {
            visit(reason);
        }
    }
}

}  // namespace

LeftOutReasonList LeftOutReasons(QADO::READ::IAcquiredData* analysis,
                                 const std::deque<QADO::READ::LeftOutSpectra>* own)
{
    LeftOutReasonList reasons;
    if (analysis != nullptr && analysis->GetLeftOutSpectraByReason(reasons.analysis) != QADO::Available::Yes) {
        reasons.analysis.clear();
    }
    reasons.own = own;
    return reasons;
}

void NameLeftOutSpectra(const LeftOutReasonList& reasons, LeftOutSpectraNamed& named, const ILogMessagePtr& logger)
{
    ForEachReason(reasons, [&](const QADO::READ::LeftOutSpectra& reason) {
        std::vector<std::uint32_t>& before = named[{reason.file, reason.why}];
        std::vector<std::uint32_t> fresh;
        std::set_difference(reason.positions.begin(), reason.positions.end(), before.begin(), before.end(),
                            std::back_inserter(fresh));
        if (fresh.empty()) {
            return;
        }
        AddNamed(before, fresh);
        if (logger) {
            logger->Log("WARNING: " + LeftOutText(reason, fresh), LogInfo);
        }
    });
}

std::string WhyLeftOut(const LeftOutReasonList& reasons, LeftOutSpectraNamed& named)
{
    std::string why;
    ForEachReason(reasons, [&](const QADO::READ::LeftOutSpectra& reason) {
        why += (why.empty() ? "" : "; ") + LeftOutText(reason, reason.positions);
        AddNamed(named[{reason.file, reason.why}], reason.positions);
    });
    return why;
}

void WarnOfUnwrittenSpectra(const ConversionData& data, const std::vector<std::size_t>& unwritten)
{
    if (unwritten.empty()) {
        return;
    }
    const std::vector<std::uint32_t> leftOut = SpectraLeftOut(data);
    std::vector<std::size_t> positions;
    for (const std::size_t position : unwritten) {
        if (!std::binary_search(leftOut.begin(), leftOut.end(),
                                static_cast<std::uint32_t>(AnalysisIndexOf(data, position)))) {
            positions.push_back(position);
        }
    }
    if (positions.empty()) {
        return;
    }
    const bool one = positions.size() == 1;
    LogThroughGlobal(std::string("WARNING: no ") + (data.profile ? "profile" : "line") + " data for " +
                         SpectraNamed(data, positions) + " of " + AnalysisName(data) + ": " +
                         (one ? "it is" : "they are") + " not written",
                     LogInfo);
}

void UnwrittenSpectra::UpdateLeftOut(ConversionData& data)
{
    if (m_changed) {
        UpdateSpectraLeftOut(data);
        m_changed = false;
    }
}

bool MayNameParent(const ConversionData& data, std::size_t parent, std::size_t position)
{
    const std::int32_t a = AnalysisIndexOf(data, parent);
    const std::int32_t b = AnalysisIndexOf(data, position);
    const std::int64_t first = std::min(a, b);
    const std::int64_t last = std::max(a, b);
    // The first spectrum left out from the earlier of the two on (a spectrum listed but left out where its records
    // were loaded may be the one a writer found).
    const auto from = std::lower_bound(data.leftOutSpectra.begin(), data.leftOutSpectra.end(), first,
                                       [](std::uint32_t leftOut, std::int64_t n) { return leftOut < n; });
    return from == data.leftOutSpectra.end() || *from >= last;
}

void WarnOfUnknownParents(const ConversionData& data, std::vector<std::size_t> positions)
{
    if (positions.empty()) {
        return;
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    const bool one = positions.size() == 1;
    LogThroughGlobal("WARNING: " + SpectraNamed(data, positions) + " of " + AnalysisName(data) +
                         (one ? " follows" : " follow") +
                         " a spectrum that is not converted, which may have been " + (one ? "its" : "their") +
                         " parent: " + (one ? "it is" : "they are") + " written without a parent spectrum",
                     LogInfo);
}

std::int64_t CorrectWrittenCount(std::int64_t tagPosition, std::string_view element, std::string_view name,
                                 std::size_t announced, std::size_t written)
{
    if (announced == written) {
        return 0;
    }
    const std::string before = std::string(name) + "=\"" + std::to_string(announced) + "\"";
    const std::string after = std::string(name) + "=\"" + std::to_string(written) + "\"";
    // "<" + element + " " comes before the attribute.
    ReplaceWrittenText(tagPosition + static_cast<std::int64_t>(element.size()) + 2, before, after);
    return static_cast<std::int64_t>(after.size()) - static_cast<std::int64_t>(before.size());
}

void ThrowNoSpectrumToWrite(const ConversionData& data, const std::string& format)
{
    throw MZXMLException(kNoSpectrumToWriteId, "no spectrum to write to " + format + " in " + AnalysisName(data));
}

}  // namespace KVRA::MRV
