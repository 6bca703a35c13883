#include "ScanExport.h"

#include "marovex/WriterCommon.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadohelper/StringHelper.h"

#include <cmath>
#include <cstdio>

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

void WarnOfUnwrittenSpectra(const ConversionData& data, const std::vector<std::size_t>& positions)
{
    if (positions.empty()) {
        return;
    }
    // A long list is cut short; the count still tells how many there are.
    constexpr std::size_t kNamed = 20;
    const std::string numbers = QADO::ListShortened(positions.size(), kNamed, [&](std::size_t i) {
        return std::to_string(static_cast<std::int64_t>(AnalysisIndexOf(data, positions[i])) + 1);
    });
    const bool one = positions.size() == 1;
    LogThroughGlobal(std::string("WARNING: no ") + (data.profile ? "profile" : "line") + " data for spectr" +
                         (one ? "um " : "a ") + numbers + " of " + data.fileName + ": " +
                         (one ? "it is" : "they are") + " not written",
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
    const std::string message = "ERROR: no spectrum to write to " + format + " in " + data.fileName;
    LogThroughGlobal(message, LogError);
    throw MZXMLException(kNoSpectrumToWriteId, message);
}

}  // namespace KVRA::MRV
