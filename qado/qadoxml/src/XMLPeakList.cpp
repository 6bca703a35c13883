/*
 * Keeps a peak list in a CXmlDocument whose root is pklist. The header fields are attributes of
 * the root. Each peak is a pk child whose own child elements hold named numbers. Every accessor
 * first calls FindRoot, which resets the cursor and finds the root, so calls may come in any
 * order. A missing root, a failed Load or a failed Save raises a QADO exception instead of
 * returning false.
 */
#include "qadoxml/XMLPeakList.h"

#include "TextValues.h"
#include "qadodef/QADOException.h"

namespace KVRA::QADO {

namespace {

constexpr const char* kSourceFile = "XMLPeakList.cpp";
constexpr std::int32_t kXmlErrorCode = 81;
constexpr std::int32_t kFlushErrorCode = 115;
// The parser's default flags drop whitespace-only text, so the new root starts without children.
constexpr const char* kNewDocument = "<?xml version=\"1.0\"?>\n<pklist>\n</pklist>\n";

std::string FormatPeakValue(const std::string& name, double value)
{
    // "meth" and "type" are written as whole numbers truncated toward zero, so 2.9 gives "2".
    // Every other value gets 16 significant digits with the point shown: 1.5 gives
    // "1.500000000000000".
    if (name == "meth" || name == "type") {
        return XMLTEXT::FormatTruncated(value);
    }
    return XMLTEXT::FormatShowPoint(value, 16);
}

// Converts a non-empty attribute text into the output; an empty text delivers nothing.
template <typename T>
bool Deliver(const std::string& text, T& out, T (*parse)(std::string_view))
{
    // GetAttrib gives empty text for a missing attribute. The result is then false and `out` is
    // left unchanged. Non-empty text that does not parse throws std::bad_cast from `parse`.
    if (text.empty()) {
        return false;
    }
    out = parse(text);
    return true;
}

}  // namespace

// Any mode other than OpenNew is treated as OpenRead.
CXMLPeakList::CXMLPeakList(std::uint32_t openMode) : m_openMode(openMode == OpenNew ? OpenNew : OpenRead)
{
    if (m_openMode == OpenNew) {
        // Only a new list gets the skeleton root and the version attribute. A list opened for
        // reading stays empty until Load.
        m_document.SetDoc(kNewDocument);
        FindRoot("CXMLPeakList");
        m_document.SetAttrib("version", "1.0");
    }
}

void CXMLPeakList::FindRoot(const char* operation)
{
    m_document.ResetPos();
    if (!m_document.FindElem("pklist")) {
        // The message names the operation that found no root.
        throw CQADOXMLException(kXmlErrorCode, kSourceFile, __LINE__, std::string("CXMLPeakList::") + operation);
    }
}

bool CXMLPeakList::Load(const std::string& path)
{
    if (!m_document.Load(path)) {
        // The path, then what is wrong with the file.
        throw CQADOXMLException(kXmlErrorCode, kSourceFile, __LINE__, m_document.GetError());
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

std::string CXMLPeakList::Attribute(const char* operation, const char* attribute)
{
    FindRoot(operation);
    return m_document.GetAttrib(attribute);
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
    // FindRoot has cleared the child position, so counting starts at the first child. Children
    // with other names are skipped.
    while (m_document.FindChildElem("pk")) {
        ++count;
    }
    return true;
}

bool CXMLPeakList::GetCreator(std::string& creator)
{
    creator = Attribute("GetCreator", "creator");
    // A missing attribute and an empty one both give false.
    return !creator.empty();
}

bool CXMLPeakList::GetDateTime(std::string& dateTime)
{
    dateTime = Attribute("GetDateTime", "date");
    return !dateTime.empty();
}

bool CXMLPeakList::GetNumberOfSummedSpectra(std::int32_t& shots)
{
    return Deliver(Attribute("GetNumberOfSummedSpectra", "shots"), shots, XMLTEXT::ParseInt32);
}

bool CXMLPeakList::GetSpectrumID(std::string& id)
{
    id = Attribute("GetSpectrumID", "spectrumid");
    return !id.empty();
}

bool CXMLPeakList::GetParentMass(double& mass)
{
    return Deliver(Attribute("GetParentMass", "parentmass"), mass, XMLTEXT::ParseDouble);
}

bool CXMLPeakList::GetParentCharge(std::int32_t& charge)
{
    return Deliver(Attribute("GetParentCharge", "parentcharge"), charge, XMLTEXT::ParseInt32);
}

bool CXMLPeakList::GetFragmentAllFlag(bool& flag)
{
    return Deliver(Attribute("GetFragmentAllFlag", "fragmentall"), flag, XMLTEXT::ParseFlag);
}

bool CXMLPeakList::GetFragmentNonFlag(bool& flag)
{
    return Deliver(Attribute("GetFragmentNonFlag", "fragmentnone"), flag, XMLTEXT::ParseFlag);
}

bool CXMLPeakList::GetAllPeaks(std::vector<CAttribMap<double>>& peaks)
{
    FindRoot("GetAllPeaks");
    std::vector<CAttribMap<double>> found;
    while (m_document.FindChildElem("pk")) {
        // Entering makes this pk the main position. FindChildElem() with no name then visits every
        // child element of the pk. Text that is not a number throws std::bad_cast.
        m_document.IntoElem();
        CAttribMap<double> peak;
        while (m_document.FindChildElem()) {
            peak.SetValue(m_document.GetChildTagName(),
                          XMLTEXT::ParseDouble(XMLTEXT::Trimmed(m_document.GetChildData())));
        }
        found.push_back(std::move(peak));
        // Going back out makes the pk the child position again, so the next search continues after
        // it.
        m_document.OutOfElem();
    }
    // The peaks are collected locally first, so an exception part way through leaves the caller's
    // vector unchanged. The peaks are appended, not put in place of the vector's contents.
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
    // Written with 8 significant digits: 1234.5 gives "1234.5000".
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
    // The new pk becomes the child position. IntoElem then makes it the main position, so the
    // value elements are added inside it.
    if (!m_document.AddChildElem("pk")) {
        throw CQADOXMLException(kXmlErrorCode, kSourceFile, __LINE__, "CXMLPeakList::AddPeak");
    }
    m_document.IntoElem();
    bool added = true;
    for (const auto& [name, value] : peak) {
        // The call comes before `&& added`, so every value is still tried after one has failed. An
        // empty name makes AddChildElem return false.
        added = m_document.AddChildElem(name, FormatPeakValue(name, value)) && added;
    }
    m_document.OutOfElem();
    return added;
}

bool CXMLPeakList::SetAllPeaks(const std::vector<CAttribMap<double>>& peaks)
{
    FindRoot("SetAllPeaks");
    // Each removal moves the child position to the previous element, or to none, so the next
    // search continues right after the removed pk. For example, with pk1 and pk2 both are found
    // and removed in turn.
    while (m_document.FindChildElem("pk")) {
        m_document.RemoveChildElem();
    }
    for (const CAttribMap<double>& peak : peaks) {
        // AddPeak runs FindRoot again for each peak. The first failure stops the loop: the old
        // peaks are already removed and the earlier new ones stay added.
        if (!AddPeak(peak)) {
            return false;
        }
    }
    return true;
}

}  // namespace KVRA::QADO
