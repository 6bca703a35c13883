#pragma once
// Reader of a DRIM calibration document:
//   <DRIMCalib>
//     <URefFull>..</URefFull> <DRIMCalibrationParentMass>..</DRIMCalibrationParentMass>
//     <DRIMCalibrationConstants>
//       <SPCCalibrationConstants><SPCCalibrationConstant0>..</SPCCalibrationConstant0> .. 4</SPCCalibrationConstants>
//       <OCPCalibrationConstants><OCPCalibrationConstant0>..</OCPCalibrationConstant0> .. 4</OCPCalibrationConstants>
//     </DRIMCalibrationConstants>
//   </DRIMCalib>
// A negative voltage or parent mass means "not known".

#include <string>
#include <string_view>
#include <vector>

namespace KVRA::QADO {

class CXmlDocument;

class CXMLDRIMCalib {
public:
    CXMLDRIMCalib();
    virtual ~CXMLDRIMCalib() = default;

    /// True when the file loaded and all four items (voltage, parent mass, both constant groups) were
    /// read. Items read stay stored even when another one is missing. A value text that is no number
    /// raises std::bad_cast.
    bool Load(const std::string& path);
    /// The same for the bytes of a document read by the caller.
    bool LoadText(std::string_view text);

    bool GetCalibrationParentMass(double& mass) const;
    bool GetURefFull(double& voltage) const;
    /// True and a copy when the group holds all five constants; the output is untouched otherwise.
    bool GetSPCCalibrationConstants(std::vector<double>& constants) const;
    bool GetOCPCalibrationConstants(std::vector<double>& constants) const;

    /// Other names of the two scalar values: the first is the parent mass, the second the voltage.
    bool GetFirstConstant(double& value) const { return GetCalibrationParentMass(value); }
    bool GetSecondConstant(double& value) const { return GetURefFull(value); }

private:
    /// Reads the four items from the loaded document.
    bool Read(CXmlDocument& doc);

    double m_uRefFull = -1.0;
    double m_parentMass = -1.0;
    std::vector<double> m_spc;
    std::vector<double> m_ocp;
    std::vector<std::string> m_spcNames;
    std::vector<std::string> m_ocpNames;
};

}  // namespace KVRA::QADO
