#pragma once
// Reader of the calibration text form: header ("V1.0CCalibrator" .. "V3.0CCalibrator", strategy, marker, index
// offset and bounds), the QPX section, and the data section of every family, chosen by the calibration strategy.
// The serialization factory reads stored calibration texts through it. Every malformed text raises; no reader
// returns an empty transformator. Stateless apart from the transformator factory it builds with; all reading
// operations are const and may run on several threads at once.

#include <sstream>
#include <string>

#include "calibration/ICalibrationTransformator.h"
#include "calibration/TransformatorFactories.h"
#include "calibration/transformation/qpx/ICalibrationPolynomialQPX.h"

namespace kvra::calibration::Transformation {

class CalibrationTextReader {
public:
    /// Builds through a new transformator factory.
    CalibrationTextReader();
    /// Builds through `factory`; an empty pointer raises std::invalid_argument.
    explicit CalibrationTextReader(ICalibrationTransformatorFactoryPtr factory);

    /// The transformator of a whole text: family transformator, then the QPX decorator (unless the section is the
    /// one without coefficients and with the Order 0), the index offset, then the index bounds checker (bounds
    /// flag 1). Words after the data section are not read.
    ICalibrationTransformatorPtr DeserializeFromString(const std::string& text) const;
    /// 1, 2 or 3 for "V1.0CCalibrator", "V2.0CCalibrator", "V3.0CCalibrator"; any other word raises.
    int GetStringVersionNumberOfStringPrefix(const std::string& prefix) const;

    /// The data section at the stream's position, read by the reader of `strategy` (1, 2, 3, 4, 6, 7, 9, 10, 12,
    /// 13).
    ICalibrationTransformatorPtr DeserializeFromString(std::istringstream& is, int strategy) const;
    /// One QPX section; `bUse` receives its enabled flag. The section without coefficients and with the Order 0
    /// gives an empty pointer; any other section a polynomial (one of one coefficient is written with the Order 0,
    /// one without coefficients with the Order 4294967295).
    ICalibrationPolynomialQPXPtr DeserializeFromStringQPX(std::istringstream& is, bool& bUse) const;

    // Family readers; each starts at the section's prefix word.
    ICalibrationTransformatorPtr DeserializeFromStringTOF(std::istringstream& is) const;
    /// As the TOF reader; the calibration mode may be written with a fraction ("2.0").
    ICalibrationTransformatorPtr DeserializeFromStringTOFModifiedStream(std::istringstream& is) const;
    /// Temperature-compensated TOF1 constants (strategy 9): a TOF prefix word, then the rest of the current line
    /// (the physical section, then the compensated TOF1 section).
    ICalibrationTransformatorPtr DeserializeFromStringTOFTempComp(std::istringstream& is) const;
    /// Reads the rest of the current line.
    ICalibrationTransformatorPtr DeserializeFromStringTOF2(std::istringstream& is) const;
    /// Reads the rest of the current line after the TOF2 prefix word, which may follow the word
    /// "V1.0CTOF2TemperatureCompensatedCalibrationConstants" (the transformator writes the TOF2 word alone).
    ICalibrationTransformatorPtr DeserializeFromStringTOF2TempComp(std::istringstream& is) const;
    ICalibrationTransformatorPtr DeserializeFromStringLinear(std::istringstream& is) const;
    /// Ion trap.
    ICalibrationTransformatorPtr DeserializeFromStringCorvane(std::istringstream& is) const;
    /// FTMS04 or FTMS15 by the sixth number of the rest of the line (the calibration mode).
    ICalibrationTransformatorPtr DeserializeFromStringFTMS(std::istringstream& is) const;
    ICalibrationTransformatorPtr DeserializeFromStringHEVA(std::istringstream& is) const;
    ICalibrationTransformatorPtr DeserializeFromStringHEVA2(std::istringstream& is) const;
    ICalibrationTransformatorPtr DeserializeFromStringPSD(std::istringstream& is) const;

private:
    ICalibrationTransformatorFactoryPtr m_factory;
};

}  // namespace kvra::calibration::Transformation
