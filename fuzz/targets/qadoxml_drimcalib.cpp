// DRIM calibration documents: loading a file and reading every value back.

#include "fuzz/FuzzTarget.h"
#include "qadoxml/XMLDRIMCalib.h"
#include "qadoxml/XmlDocument.h"

#include <locale>
#include <sstream>
#include <typeinfo>

namespace {

// The classic locale keeps '.' as the decimal point under any global locale. Seventeen significant
// digits let a double read back exactly; 0.1, for example, prints as 0.10000000000000001.
std::string Number(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(17);
    out << value;
    return out.str();
}

// Adds a constant group as the last child of the main element.
void AddGroup(KVRA::QADO::CXmlDocument& document, const std::string& prefix, double first)
{
    // IntoElem makes the new group current, and OutOfElem returns to the parent, so the next group
    // becomes its sibling. For SPC with first 1.5, the five constants are 1.5, 1.75, 2, 2.25 and
    // 2.5.
    document.AddChildElem(prefix + "CalibrationConstants");
    document.IntoElem();
    for (int i = 0; i < 5; ++i) {
        document.AddChildElem(prefix + "CalibrationConstant" + std::to_string(i), Number(first + i * 0.25));
    }
    document.OutOfElem();
}

}  // namespace

MAROVEX_FUZZ_TARGET(qadoxml_drimcalib)(const std::uint8_t* data, std::size_t size)
{
    KVRA::QADO::CXMLDRIMCalib calib;
    try {
        // Only std::bad_cast is caught here; any other exception leaves the target.
        calib.Load(marovex::fuzz::WriteScratchFile(
            "drimcalib.xml", std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const std::bad_cast&) {
        return 0;  // a value text that is no number
    }
    // value and constants are shared by the getters, whose results and return values are ignored.
    double value = 0.0;
    std::vector<double> constants;
    calib.GetCalibrationParentMass(value);
    calib.GetURefFull(value);
    calib.GetSPCCalibrationConstants(constants);
    calib.GetOCPCalibrationConstants(constants);
    return 0;
}

MAROVEX_FUZZ_SEEDS(qadoxml_drimcalib)()
{
    KVRA::QADO::CXmlDocument document;
    document.SetDoc("<?xml version=\"1.0\"?><DRIMCalib/>");
    // FindElem makes DRIMCalib the main element, and the IntoElem that follows descends into
    // DRIMCalibrationConstants, so both groups nest inside it.
    document.FindElem("DRIMCalib");
    document.AddChildElem("URefFull", Number(2000.25));
    document.AddChildElem("DRIMCalibrationParentMass", Number(1500.0));
    document.AddChildElem("DRIMCalibrationConstants");
    document.IntoElem();
    AddGroup(document, "SPC", 1.5);
    AddGroup(document, "OCP", -0.125);
    const std::string text = document.GetDoc();
    using marovex::fuzz::ToBytes;
    // The second seed has only the two scalar values, both -1, and no constant groups.
    return {
        {"complete.xml", ToBytes(text)},
        {"unknown-values.xml", ToBytes("<DRIMCalib><URefFull>-1</URefFull><DRIMCalibrationParentMass>-1"
                                       "</DRIMCalibrationParentMass></DRIMCalib>")},
    };
}
