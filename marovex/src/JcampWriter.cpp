// JCAMP-DX 6.00 export: a block of header labels, one page per spectrum with its retention time and its
// (m/z, intensity) peak table, then the end labels.

#include "marovex/ScanRecord.h"
#include "marovex/WriterCommon.h"
#include "marovex/Writers.h"

#include "ScanExport.h"
#include "SpectrumPoints.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace KVRA::MRV {

namespace {

// A label value must stay on its label's line: a line break inside it would start a line of its own, which a
// reader takes for a new label or a data line.
std::string OneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

void WriteLabel(const std::string& label, const std::string& value)
{
    WriteLine("##" + label + "= " + OneLine(value));
}

// A label line whose value is known only once the pages are written: where it stands and what it says.
struct WrittenLabel {
    std::int64_t position = 0;
    std::string text;

    WrittenLabel(const std::string& label, const std::string& value)
        : position(GetOutputPosition()), text("##" + label + "= " + value)
    {
        WriteLine(text);
    }
    /// The line with another value; the bytes after it move with it.
    void Correct(const std::string& label, const std::string& value) const
    {
        ReplaceWrittenText(position, text, "##" + label + "= " + value);
    }
};

// "2010-05-12T10:20:30+02:00" -> "2010/05/12 10:20:30 +02:00"
std::string LongDate(std::string text)
{
    for (const std::size_t position : {std::size_t{4}, std::size_t{7}}) {
        if (position < text.size()) {
            text[position] = '/';
        }
    }
    if (text.size() > 10) {
        text[10] = ' ';
    }
    if (const std::size_t plus = text.find('+'); plus != std::string::npos) {
        text.insert(plus, 1, ' ');
    }
    return text;
}

std::string Title(const ConversionData& data)
{
    if (!data.sampleName.empty()) {
        return data.sampleName;
    }
    if (!data.sampleDescription.empty()) {
        return data.sampleDescription;
    }
    return data.fileName;
}

double RetentionTimeOf(const QADO::READ::IMSSpectrumPtr& spectrum)
{
    double seconds = 0.0;
    if (spectrum) {
        FetchRetentionTime(spectrum->GetSpectrumParameter(), seconds);
    }
    return seconds;
}

// Lines of one page; every point is written, zero intensities included.
void WriteJcampPage(const ScanRecord& record, std::string& table)
{
    if (record.mz.size() != record.intensities.size()) {
        throw MZXMLException(5, "vecMZ.size() != vecIntensities.size()");
    }
    WriteLine("##PAGE= T= " + FormatFixed(record.retentionTime, 6));
    WriteLine("##NPOINTS= " + std::to_string(record.intensities.size()));
    WriteLine("##DATA TABLE= (XY..XY), PEAKS");
    // The data line is handed on in blocks, not pair by pair.
    table.clear();
    for (std::size_t k = 0; k < record.intensities.size(); ++k) {
        AppendFixed(table, record.mz[k], 6);
        table += ',';
        AppendFixed(table, record.intensities[k], 6);
        table += ';';
        if (table.size() >= kTextBlockSize) {
            WriteToOutput(table);
            table.clear();
        }
    }
    table += "\r\n";
    WriteToOutput(table);
}

}  // namespace

void WriteJcampFile(const ConversionData& data)
{
    const QADO::READ::SpectrumList& spectra = data.spectra;
    const std::size_t n = spectra.size();
    // A document without a page is no mass spectrum; say so instead of writing one.
    if (n == 0) {
        ThrowNoSpectrumToWrite(data, "JCAMP-DX");
    }

    const BufferedOutput buffered;
    WriteLabel("TITLE", Title(data));
    WriteLabel("JCAMP-DX", "6.00");
    WriteLabel("DATA TYPE", "MASS SPECTRUM");
    WriteLabel("DATA CLASS", "NTUPLES");
    WriteLabel("ORIGIN", data.operatorFirstName + " " + data.operatorLastName);
    WriteLabel("OWNER", data.contactOrganization);
    WriteLabel("LONGDATE", LongDate(data.acquisitionDateTime));
    WriteLabel("SOURCE REFERENCE", data.fullPath);
    WriteLabel("SAMPLE DESCRIPTION", data.sampleDescription);
    if (data.ClaimsRecalibration()) {
        WriteLabel("DATA PROCESSING", "RECALIBRATION, " + data.recalibrationText1 + " " + data.recalibrationText2 +
                                          ", " + data.recalibrationTime);
    }
    WriteLabel("SPECTROMETER/DATA SYSTEM", data.instrumentModel);
    WriteLabel("NTUPLES", "MASS SPECTRUM");
    WriteLabel("VAR_NAME", "MASS, INTENSITY, RETENTION TIME");
    WriteLabel("SYMBOL", "X, Y, T");
    WriteLabel("VAR_TYPE", "INDEPENDENT, DEPENDENT, INDEPENDENT");
    WriteLabel("VAR_FORM", "AFFN, AFFN, AFFN");
    // The dimension and the first and last retention time are those of the spectra listed; a spectrum that gets
    // no page is taken out of them once the pages are written.
    const WrittenLabel dimension("VAR_DIM", ", , " + std::to_string(n));
    WriteLabel("UNITS", "M/Z, RELATIVE ABUNDANCE, SECONDS");
    const WrittenLabel firstTime("FIRST", FormatFixed(RetentionTimeOf(spectra.front()), 6));
    const WrittenLabel lastTime("LAST", FormatFixed(RetentionTimeOf(spectra.back()), 6));

    const int total = static_cast<int>(n);
    std::vector<std::size_t> unwritten;
    std::vector<double> pageTimes;
    ScanRecord record;
    std::string table;
    for (std::size_t i = 0; i < n; ++i) {
        bool written = false;
        if (spectra[i]) {
            const QADO::READ::IMSSpectrumParameterPtr parameter = spectra[i]->GetSpectrumParameter();
            FetchSpectrumPoints(data, i, parameter, record.mz, record.intensities);
            if (!record.mz.empty() && !record.intensities.empty()) {
                FetchRetentionTime(parameter, record.retentionTime);
                WriteJcampPage(record, table);
                pageTimes.push_back(record.retentionTime);
                written = true;
            }
        }
        if (!written) {
            unwritten.push_back(i);
        }
        if (const ILogMessagePtr& logger = GetGlobalLogger()) {
            LogSpectrumProgress(logger, static_cast<int>(i), total);
        }
    }

    WriteLine("##END NTUPLES= MASS SPECTRUM");
    WriteLine("##END=");
    if (pageTimes.empty()) {
        ThrowNoSpectrumToWrite(data, "JCAMP-DX");
    }
    if (!unwritten.empty()) {
        WarnOfUnwrittenSpectra(data, unwritten);
        // Last line first, so that the positions of the lines before it stay.
        lastTime.Correct("LAST", FormatFixed(pageTimes.back(), 6));
        firstTime.Correct("FIRST", FormatFixed(pageTimes.front(), 6));
        dimension.Correct("VAR_DIM", ", , " + std::to_string(pageTimes.size()));
    }
    FlushOutput();
}

}  // namespace KVRA::MRV
