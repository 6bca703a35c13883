#include "ScanExport.h"

#include "marovex/WriterCommon.h"
#include "qadodef/ParameterValueCollection.h"

#include <cmath>
#include <cstdio>

namespace KVRA::MRV {

QADO::READ::IMSSpectrumPtr SpectrumAt(const ConversionData& data, std::size_t position)
{
    return position < data.spectra.size() ? data.spectra[position] : nullptr;
}

std::int32_t AnalysisIndexOf(const ConversionData& data, std::size_t position)
{
    return position < data.spectrumIndices.size() ? data.spectrumIndices[position]
                                                  : static_cast<std::int32_t>(position);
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

void ThrowNoSpectrumToWrite(const ConversionData& data, const std::string& format)
{
    const std::string message = "ERROR: no spectrum to write to " + format + " in " + data.fileName;
    LogThroughGlobal(message, LogError);
    throw MZXMLException(kNoSpectrumToWriteId, message);
}

}  // namespace KVRA::MRV
