/*
 * Holds four byte-sized measurement settings and renders them as text. IsDefined is true only when
 * none of the four equals NotSet. ToString maps each known code to a label through the lookup
 * helpers, prints an unknown code such as 7 as "? (7)" and prints NotSet as "?".
 */
#include "calibration/MeasurementModeInfo.h"

#include <sstream>

namespace kvra::calibration::Transformation {

namespace {

std::string Unnamed(unsigned char value)
{
    return value == MeasurementModeInfo::NotSet ? std::string("?") : "? (" + std::to_string(value) + ")";
}

std::string PolarityText(unsigned char value)
{
    switch (value) {
    case 0: return "+";
    case 1: return "-";
    default: return Unnamed(value);
    }
}

std::string AcquisitionModeText(unsigned char value)
{
    switch (value) {
    case 1: return "TOF linear";
    case 2: return "TOF reflector";
    default: return Unnamed(value);
    }
}

std::string ScanModeText(unsigned char value)
{
    switch (value) {
    case 0: return "MS";
    case 1: return "MS-HiRes";
    case 2: return "MSMS";
    case 3: return "MSMS-HiRes";
    default: return Unnamed(value);
    }
}

}  // namespace

// Arguments come in acquisition, polarity, scan, level order, unlike the member order; swapping
// the first two still compiles because all four are unsigned char.
MeasurementModeInfo::MeasurementModeInfo(unsigned char acquisitionMode, unsigned char polarity,
                                         unsigned char scanMode, unsigned char msmsLevel)
    : m_polarity(polarity), m_acquisitionMode(acquisitionMode), m_scanMode(scanMode), m_msmsLevel(msmsLevel)
{
}

ICloneablePtr MeasurementModeInfo::Clone() const
{
    return std::make_shared<MeasurementModeInfo>(*this);
}

bool MeasurementModeInfo::IsDefined() const
{
    return m_polarity != NotSet && m_acquisitionMode != NotSet && m_scanMode != NotSet && m_msmsLevel != NotSet;
}

std::string MeasurementModeInfo::ToString() const
{
    std::ostringstream out;
    out << "\tMeasurementModeInfo[ Polarity = " << PolarityText(m_polarity)
        << ", AcquisitionMode = " << AcquisitionModeText(m_acquisitionMode)
        << ", ScanMode = " << ScanModeText(m_scanMode)
        << ", MSMSLevel = " << static_cast<unsigned>(m_msmsLevel) << "] " << '\n';
    return out.str();
}

}  // namespace kvra::calibration::Transformation
