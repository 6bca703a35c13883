// CSV export: one file per spectrum, named after the output path, the spectrum's position and its retention
// time, with a header line and one "m/z,intensity" line per point. The files are a set: they replace earlier
// files only once every spectrum was written.

#include "marovex/WriterCommon.h"
#include "marovex/Writers.h"

#include "OutputFile.h"
#include "ScanExport.h"
#include "SpectrumPoints.h"

#include <string>
#include <vector>

namespace KVRA::MRV {

namespace {

// "<outputPath>_<position, at least five digits>[_<retention time, two decimals>].csv"
std::string CsvFileName(const std::string& outputPath, std::size_t position, bool hasRetentionTime,
                        double retentionTime)
{
    std::string number = std::to_string(position);
    if (number.size() < 5) {
        number.insert(0, 5 - number.size(), '0');
    }
    std::string name = outputPath + "_" + number;
    if (hasRetentionTime) {
        name += '_';
        name += FormatFixed(retentionTime, 2);
    }
    return name + ".csv";
}

}  // namespace

void WriteCsvFiles(const ConversionData& data, const std::function<void()>& beforePlacing)
{
    const QADO::READ::SpectrumList& spectra = data.spectra;
    // Without a spectrum or without a path to name the files after, the export would write nothing at all and
    // still look successful.
    if (spectra.empty()) {
        ThrowNoSpectrumToWrite(data, "CSV");
    }
    if (data.outputPath.empty()) {
        throw MZXMLException(2, data.outputPath);
    }

    const BufferedOutput buffered;
    OutputFileSet files(data.outputPath, data.outputFolder);
    std::vector<double> mz;
    std::vector<double> intensities;
    std::string lines;
    // A spectrum without points of the exported kind gets no file, as it gets no element in the XML formats.
    std::vector<std::size_t> unwritten;
    for (std::size_t i = 0; i < spectra.size(); ++i) {
        if (!spectra[i]) {
            unwritten.push_back(i);
            continue;
        }
        const QADO::READ::IMSSpectrumParameterPtr parameter = spectra[i]->GetSpectrumParameter();
        double retentionTime = 0.0;
        const bool hasRetentionTime = FetchRetentionTime(parameter, retentionTime);
        FetchSpectrumPoints(data, i, parameter, mz, intensities);
        if (mz.empty() || intensities.empty()) {
            unwritten.push_back(i);
            continue;
        }

        // The spectrum's file is the process-wide output while its lines are written.
        files.Begin(CsvFileName(data.outputPath, i, hasRetentionTime, retentionTime));
        WriteLine("\"M/Z\", \"Intensity\"");
        // The lines are handed on in blocks, not line by line.
        lines.clear();
        for (std::size_t k = 0; k < intensities.size(); ++k) {
            AppendFixed(lines, mz[k], 6);
            lines += ',';
            AppendFixed(lines, intensities[k], 6);
            lines += "\r\n";
            if (lines.size() >= kTextBlockSize) {
                WriteToOutput(lines);
                lines.clear();
            }
        }
        WriteToOutput(lines);
        files.End();
    }
    if (unwritten.size() == spectra.size()) {
        ThrowNoSpectrumToWrite(data, "CSV");
    }
    WarnOfUnwrittenSpectra(data, unwritten);
    RequireReadInsideFolder(data.analysisFolder.get(), data.fullPath);
    if (beforePlacing) {
        beforePlacing();
    }
    files.Commit();
}

}  // namespace KVRA::MRV
