#pragma once
// Peak list of a processed spectrum kept as a small XML document:
//   <pklist version="1.0" creator=".." date=".." shots=".." spectrumid=".." parentmass=".."
//           parentcharge=".." fragmentall="0|1" fragmentnone="0|1">
//     <pk><mass>..</mass><meth>..</meth>...</pk>   one "pk" per peak, one child per named value
//   </pklist>
// Every getter and setter works on the root "pklist"; a document without it raises CQADOXMLException 81
// with "CXMLPeakList::<operation>". Attribute and value texts that do not convert raise std::bad_cast.

#include "qadoxml/AttribMap.h"
#include "qadoxml/XmlDocument.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KVRA::QADO {

class CXMLPeakList {
public:
    static constexpr std::uint32_t OpenRead = 1;  ///< filled by Load
    static constexpr std::uint32_t OpenNew = 2;   ///< starts an empty peak list

    /// Any mode other than OpenNew behaves as OpenRead.
    explicit CXMLPeakList(std::uint32_t openMode);
    virtual ~CXMLPeakList() = default;
    CXMLPeakList(const CXMLPeakList&) = delete;
    CXMLPeakList& operator=(const CXMLPeakList&) = delete;
    CXMLPeakList(CXMLPeakList&&) noexcept = default;
    CXMLPeakList& operator=(CXMLPeakList&&) noexcept = default;

    /// Replaces the document by the file's. Unreadable, malformed or larger than CXmlDocument::kMaxLoadBytes:
    /// CQADOXMLException 81 whose message is the path followed by what is wrong with the file.
    bool Load(const std::string& path);
    /// Writes the document. Failure: CQADOFileException 115 "error flushing xml peak list" (file = path).
    bool Save(const std::string& path) const;

    bool GetNumberOfPeaks(std::uint32_t& count);
    bool GetCreator(std::string& creator);
    bool GetDateTime(std::string& dateTime);
    bool GetNumberOfSummedSpectra(std::int32_t& shots);
    bool GetSpectrumID(std::string& id);
    bool GetParentMass(double& mass);
    bool GetParentCharge(std::int32_t& charge);
    bool GetFragmentAllFlag(bool& flag);
    bool GetFragmentNonFlag(bool& flag);
    /// Appends one map per "pk" element in document order (the vector is not cleared first).
    bool GetAllPeaks(std::vector<CAttribMap<double>>& peaks);

    bool SetCreator(const std::string& creator);
    bool SetDateTime(const std::string& dateTime);
    bool SetNumberOfSummedSpectra(std::int32_t shots);
    bool SetSpectrumID(const std::string& id);
    /// Written with 8 significant digits, decimal point always shown ("500.00000").
    bool SetParentMass(double mass);
    bool SetParentCharge(std::int32_t charge);
    bool SetFragmentAllFlag(bool flag);
    bool SetFragmentNonFlag(bool flag);
    /// Appends a "pk" element; values named "meth" and "type" are written as integers (truncated toward
    /// zero), all others with 16 significant digits and the decimal point shown.
    bool AddPeak(const CAttribMap<double>& peak);
    /// Removes every "pk" element, then adds the given peaks in order.
    bool SetAllPeaks(const std::vector<CAttribMap<double>>& peaks);

    /// The document text as it would be saved.
    std::string GetDocumentText() const { return m_document.GetDoc(); }

private:
    void FindRoot(const char* operation);
    std::string Attribute(const char* operation, const char* attribute);
    bool SetText(const char* operation, const char* attribute, const std::string& value);

    std::uint32_t m_openMode;
    CXmlDocument m_document;
};

}  // namespace KVRA::QADO
