/*
 * Reads a DRIM calibration document into members. It reads a reference voltage and a parent mass,
 * which are direct children of the root, and two groups of five numbered constants, which sit
 * inside a constants element. Each of the four reads starts again from the top of the document
 * with ResetPos, so they do not depend on one another. Read runs all four and stores whatever it
 * finds. The getters hand out a value only when it passes their check. Text that is not a number
 * throws std::bad_cast out of Read.
 */
#include "qadoxml/XMLDRIMCalib.h"

#include "TextValues.h"
#include "qadoxml/XmlDocument.h"

namespace KVRA::QADO {

namespace {

constexpr const char* kRoot = "DRIMCalib";
constexpr const char* kConstants = "DRIMCalibrationConstants";
constexpr std::size_t kConstantCount = 5;

std::vector<std::string> ConstantNames(const std::string& prefix)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kConstantCount; ++i) {
        // Builds prefix plus index, from 0 to 4, for example "SPCCalibrationConstant0".
        names.push_back(prefix + std::to_string(i));
    }
    return names;
}

double ReadNumber(const std::string& text)
{
    return XMLTEXT::ParseDouble(XMLTEXT::Trimmed(text));
}

bool ReadValue(CXmlDocument& doc, const char* name, double& value)
{
    doc.ResetPos();
    if (!doc.FindElem(kRoot) || !doc.FindChildElem(name)) {
        return false;
    }
    value = ReadNumber(doc.GetChildData());
    return true;
}

// Constants are searched forward from the previous match, so they must stand in name order.
bool ReadGroup(CXmlDocument& doc, const char* group, const std::vector<std::string>& names,
               std::vector<double>& values)
{
    doc.ResetPos();
    // After the first IntoElem the constants element is the main position, so FindChildElem(group)
    // searches its children. The second IntoElem then makes the group the main position, so the
    // loop searches the group's children.
    if (!doc.FindElem(kRoot) || !doc.FindChildElem(kConstants) || !doc.IntoElem() || !doc.FindChildElem(group)) {
        return false;
    }
    doc.IntoElem();
    values.clear();
    values.reserve(names.size());
    for (const std::string& name : names) {
        // The child position is not reset between names, so each search continues after the
        // previous match. A missing constant is not pushed, and the size check then fails. The
        // vector keeps the values that were found.
        if (doc.FindChildElem(name)) {
            values.push_back(ReadNumber(doc.GetChildData()));
        }
    }
    return values.size() == names.size();
}

}  // namespace

CXMLDRIMCalib::CXMLDRIMCalib()
    : m_spcNames(ConstantNames("SPCCalibrationConstant")), m_ocpNames(ConstantNames("OCPCalibrationConstant"))
{
}

bool CXMLDRIMCalib::Load(const std::string& path)
{
    CXmlDocument doc;
    return doc.Load(path) && Read(doc);
}

bool CXMLDRIMCalib::LoadText(std::string_view text)
{
    CXmlDocument doc;
    return doc.LoadBytes(text) && Read(doc);
}

bool CXMLDRIMCalib::Read(CXmlDocument& doc)
{
    // The four results are stored in locals before they are combined, so every read runs and
    // stores its value even when an earlier one fails.
    const bool voltage = ReadValue(doc, "URefFull", m_uRefFull);
    const bool parentMass = ReadValue(doc, "DRIMCalibrationParentMass", m_parentMass);
    const bool spc = ReadGroup(doc, "SPCCalibrationConstants", m_spcNames, m_spc);
    const bool ocp = ReadGroup(doc, "OCPCalibrationConstants", m_ocpNames, m_ocp);
    return voltage && parentMass && spc && ocp;
}

bool CXMLDRIMCalib::GetCalibrationParentMass(double& mass) const
{
    if (m_parentMass < 0.0) {
        return false;
    }
    mass = m_parentMass;
    return true;
}

bool CXMLDRIMCalib::GetURefFull(double& voltage) const
{
    if (m_uRefFull < 0.0) {
        return false;
    }
    voltage = m_uRefFull;
    return true;
}

bool CXMLDRIMCalib::GetSPCCalibrationConstants(std::vector<double>& constants) const
{
    // Rejects a group that was read only in part: its vector is shorter than the list of names.
    if (m_spc.size() != m_spcNames.size()) {
        return false;
    }
    constants = m_spc;
    return true;
}

bool CXMLDRIMCalib::GetOCPCalibrationConstants(std::vector<double>& constants) const
{
    if (m_ocp.size() != m_ocpNames.size()) {
        return false;
    }
    constants = m_ocp;
    return true;
}

}  // namespace KVRA::QADO
