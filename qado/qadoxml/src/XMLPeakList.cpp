#include "qadoxml/XMLPeakList.h"

#include "TextValues.h"
#include "qadodef/QADOException.h"

namespace KVRA::QADO {

namespace {

constexpr const char* kSourceFile = "XMLPeakList.cpp";
constexpr std::int32_t kXmlErrorCode = 81;
constexpr std::int32_t kFlushErrorCode = 115;
constexpr const char* kNewDocument = "<?xml version=\"1.0\"?>\n<pklist>\n</pklist>\n";

std::string FormatPeakValue(const std::string& name, double value)
{
    if (name == "meth" || name == "type") {
        return XMLTEXT::FormatTruncated(value);
    }
    return XMLTEXT::FormatShowPoint(value, 16);
}

}  // namespace

CXMLPeakList::CXMLPeakList(std::uint32_t openMode) : m_openMode(openMode == OpenNew ? OpenNew : OpenRead)
{
    if (m_openMode == OpenNew) {
        m_document.SetDoc(kNewDocument);
        FindRoot("CXMLPeakList");
        m_document.SetAttrib("version", "1.0");
    }
}

void CXMLPeakList::FindRoot(const char* operation)
{
    m_document.ResetPos();
    if (!m_document.FindElem("pklist")) {
        throw CQADOXMLException(kXmlErrorCode, kSourceFile, __LINE__, std::string("CXMLPeakList::") + operation);
    }
}

bool CXMLPeakList::Load(const std::string& path)
{
    if (!m_document.Load(path)) {
        throw CQADOXMLException(kXmlErrorCode, kSourceFile, __LINE__, path);
    }
    return true;
}

bool CXMLPeakList::Save(const std::string& path) const
{
    if (!m_document.Save(path)) {
        throw CQADOFileException(kFlushErrorCode, kSourceFile, __LINE__, path, "error flushing xml peak list");
    }
    return true;
}

bool CXMLPeakList::GetText(const char* operation, const char* attribute, std::string& out)
{
    FindRoot(operation);
    out = m_document.GetAttrib(attribute);
    return !out.empty();
}

bool CXMLPeakList::SetText(const char* operation, const char* attribute, const std::string& value)
{
    FindRoot(operation);
    return m_document.SetAttrib(attribute, value);
}

bool CXMLPeakList::GetNumberOfPeaks(std::uint32_t& count)
{
    count = 0;
    FindRoot("GetNumberOfPeaks");
    while (m_document.FindChildElem("pk")) {
        ++count;
    }
    return true;
}

bool CXMLPeakList::GetCreator(std::string& creator)
{
    return GetText("GetCreator", "creator", creator);
}

bool CXMLPeakList::GetDateTime(std::string& dateTime)
{
    return GetText("GetDateTime", "date", dateTime);
}

bool CXMLPeakList::GetNumberOfSummedSpectra(std::int32_t& shots)
{
    std::string text;
    if (!GetText("GetNumberOfSummedSpectra", "shots", text)) {
        return false;
    }
    shots = XMLTEXT::ParseInt32(text);
    return true;
}

bool CXMLPeakList::GetSpectrumID(std::string& id)
{
    return GetText("GetSpectrumID", "spectrumid", id);
}

bool CXMLPeakList::GetParentMass(double& mass)
{
    std::string text;
    if (!GetText("GetParentMass", "parentmass", text)) {
        return false;
    }
    mass = XMLTEXT::ParseDouble(text);
    return true;
}

bool CXMLPeakList::GetParentCharge(std::int32_t& charge)
{
    std::string text;
    if (!GetText("GetParentCharge", "parentcharge", text)) {
        return false;
    }
    charge = XMLTEXT::ParseInt32(text);
    return true;
}

bool CXMLPeakList::GetFragmentAllFlag(bool& flag)
{
    std::string text;
    if (!GetText("GetFragmentAllFlag", "fragmentall", text)) {
        return false;
    }
    flag = XMLTEXT::ParseFlag(text);
    return true;
}

bool CXMLPeakList::GetFragmentNonFlag(bool& flag)
{
    std::string text;
    if (!GetText("GetFragmentNonFlag", "fragmentnone", text)) {
        return false;
    }
    flag = XMLTEXT::ParseFlag(text);
    return true;
}

bool CXMLPeakList::GetAllPeaks(std::vector<CAttribMap<double>>& peaks)
{
    FindRoot("GetAllPeaks");
    std::vector<CAttribMap<double>> found;
    while (m_document.FindChildElem("pk")) {
        m_document.IntoElem();
        CAttribMap<double> peak;
        while (m_document.FindChildElem()) {
            peak.SetValue(m_document.GetChildTagName(),
                          XMLTEXT::ParseDouble(XMLTEXT::TrimWhitespace(m_document.GetChildData())));
        }
        found.push_back(std::move(peak));
        m_document.OutOfElem();
    }
    peaks.insert(peaks.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
}

bool CXMLPeakList::SetCreator(const std::string& creator)
{
    return SetText("SetCreator", "creator", creator);
}

bool CXMLPeakList::SetDateTime(const std::string& dateTime)
{
    return SetText("SetDateTime", "date", dateTime);
}

bool CXMLPeakList::SetNumberOfSummedSpectra(std::int32_t shots)
{
    return SetText("SetNumberOfSummedSpectra", "shots", std::to_string(shots));
}

bool CXMLPeakList::SetSpectrumID(const std::string& id)
{
    return SetText("SetSpectrumID", "spectrumid", id);
}

bool CXMLPeakList::SetParentMass(double mass)
{
    return SetText("SetParentMass", "parentmass", XMLTEXT::FormatShowPoint(mass, 8));
}

bool CXMLPeakList::SetParentCharge(std::int32_t charge)
{
    return SetText("SetParentCharge", "parentcharge", std::to_string(charge));
}

bool CXMLPeakList::SetFragmentAllFlag(bool flag)
{
    return SetText("SetFragmentAllFlag", "fragmentall", flag ? "1" : "0");
}

bool CXMLPeakList::SetFragmentNonFlag(bool flag)
{
    return SetText("SetFragmentNonFlag", "fragmentnone", flag ? "1" : "0");
}

bool CXMLPeakList::AddPeak(const CAttribMap<double>& peak)
{
    FindRoot("AddPeak");
    if (!m_document.AddChildElem("pk")) {
        throw CQADOXMLException(kXmlErrorCode, kSourceFile, __LINE__, "CXMLPeakList::AddPeak");
    }
    m_document.IntoElem();
    bool added = true;
    for (const auto& [name, value] : peak) {
        added = m_document.AddChildElem(name, FormatPeakValue(name, value)) && added;
    }
    m_document.OutOfElem();
    return added;
}

bool CXMLPeakList::SetAllPeaks(const std::vector<CAttribMap<double>>& peaks)
{
    FindRoot("SetAllPeaks");
    while (m_document.FindChildElem("pk")) {
        m_document.RemoveChildElem();
    }
    for (const CAttribMap<double>& peak : peaks) {
        if (!AddPeak(peak)) {
            return false;
        }
    }
    return true;
}

}  // namespace KVRA::QADO
