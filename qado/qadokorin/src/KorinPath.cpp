// Directory names of a KORIN file set.

#include "qadokorin/KorinPath.h"

#include "qadokorin/KorinNames.h"
#include "qadokorin/KorinUtil.h"

#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace KVRA::QADO::KORIN {

namespace {

std::string Trimmed(const std::string& text)
{
    std::string out = text;
    TrimWhitespace(out);
    return out;
}

}  // namespace

std::unique_ptr<KorinPath> KorinPath::Create()
{
    return std::make_unique<KorinPath>();
}

void KorinPath::SetSampleName(const std::string& name)
{
    m_sampleName = Trimmed(name);
}

void KorinPath::SetSampleSuffix(const std::string& suffix)
{
    m_sampleSuffix = Trimmed(suffix);
}

void KorinPath::SetChipNumber(const std::string& chip)
{
    m_chip = Trimmed(chip);
}

void KorinPath::SetSpotNumber(const std::string& spot)
{
    m_spot = Trimmed(spot);
}

void KorinPath::SetSpectrumNumber(const int& number)
{
    m_spectrumNumber = number;
}

void KorinPath::SetBufferType(const int& type)
{
    if (type == 0) {
        m_bufferMark.clear();
    } else if (type == 1) {
        m_bufferMark = 'S';
    } else {
        throw CQADOContentException(18, __FILE__, __LINE__, "KorinPath::SetBufferType");
    }
}

void KorinPath::SetAcquisitionType(const int& type)
{
    m_analysisType = CKOrinUtil::ToAnalysisType(type);
    if (type == kAcquisitionTypeMS) {
        m_mode = "Lin";
    } else if (type == kAcquisitionTypeMSSubMode || type == kAcquisitionTypeDRIMSegment ||
               type == kAcquisitionTypePastedDRIM || type == kAcquisitionTypeHEVA) {
        m_mode = "Ref";
    }
}

void KorinPath::SetParentMass(const double& mass)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::showpoint << std::setprecision(4) << mass;
    m_parentMass = text.str();
}

void KorinPath::SetDRIMFlag()
{
    m_drim = true;
}

void KorinPath::GenerateSpectrumDir(std::string& name) const
{
    switch (m_analysisType) {
    case kAnalysisTypeMS:
    case kAnalysisTypeDRIMSegment:
    case kAnalysisTypeHEVA:
        name = std::to_string(m_spectrumNumber) + m_bufferMark + m_mode;
        return;
    case kAnalysisTypePastedDRIM:
        name = kSpectrumTypeDRIM;
        return;
    default:
        throw CQADOContentException(18, __FILE__, __LINE__, "KorinPath::GenerateSpectrumDir");
    }
}

void KorinPath::GenerateMSMSPart(std::string& part, bool repeatTechnique) const
{
    std::string segment;
    if (m_segmentNumber != 1) {
        segment = '_';
        segment += std::to_string(m_segmentNumber);
    }
    switch (m_analysisType) {
    case kAnalysisTypeMS:
        part.clear();
        return;
    case kAnalysisTypeDRIMSegment:
        part = "/" + m_parentMass + "." + kSpectrumTypeDRIM + segment;
        return;
    case kAnalysisTypePastedDRIM:
        part = "/" + m_parentMass + segment + "." + kSpectrumTypeDRIM;
        return;
    case kAnalysisTypeHEVA:
        part = "/" + m_parentMass + ".HEVA" + segment + (repeatTechnique ? ".HEVA" : "");
        return;
    default:
        throw CQADOContentException(18, __FILE__, __LINE__, "KorinPath::GenerateMSMSPart");
    }
}

void KorinPath::GenerateSamplePart(std::string& part) const
{
    part = m_sampleName;
    if (!m_sampleSuffix.empty()) {
        part += "_" + m_sampleSuffix;
    }
    part += "/" + m_chip + "_" + m_spot + "/" + std::to_string(m_runNumber);
}

void KorinPath::SeekLastRunNumber(const std::string& root)
{
    std::string sample;
    for (GenerateSamplePart(sample); IsExistingDirectory(root + "/" + sample); GenerateSamplePart(sample)) {
        ++m_runNumber;
    }
    if (m_runNumber >= 2) {
        --m_runNumber;
    }
}

void KorinPath::GeneratePath(std::string& path, const std::string& root)
{
    const std::string base = NormalizePath(root);
    SeekLastRunNumber(base);
    const auto compose = [&] {
        std::string sample;
        std::string msms;
        GenerateSamplePart(sample);
        GenerateMSMSPart(msms, m_drim);
        return base + "/" + sample + msms;
    };
    path = compose();
    while (GetPathStatus(path) == kPathIsDirectory) {
        if (m_analysisType == kAnalysisTypeMS) {
            ++m_runNumber;
        } else {
            ++m_segmentNumber;
        }
        path = compose();
    }
}

void KorinPath::GetSpectrumDir(std::string& name)
{
    if (m_drim) {
        name = kSpectrumTypeDRIM;
        return;
    }
    GenerateSpectrumDir(name);
}

}  // namespace KVRA::QADO::KORIN
