#pragma once
// Building a KORIN spectrum's transformator from its calibration constants through the transformator factory
// installed with the data-access layer (InternalTransformatorRegistry::GetCompatibilityFactory).

#include "calibration/ICalibrationTransformator.h"

#include <functional>
#include <vector>

namespace KVRA::QADO::KORIN {

/// The QPX mass correction of a spectrum, as CKOrinUtil::GetQPXCalib reads it.
struct QPXCorrectionSet {
    std::vector<double> coefficients;
    double c0 = -1.0;
    double c2 = -1.0;
    double lowerBound = -1.0;
    double upperBound = -1.0;
    bool use = false;
};

/// Wraps a transformator in the QPX correction decorator (enabled as the set's use flag says) and answers
/// the decorator's transformator face.
using QPXDecorator = std::function<kvra::calibration::ICalibrationTransformatorPtr(
    const kvra::calibration::ICalibrationTransformatorPtr& inner, const QPXCorrectionSet& correction)>;

/// Installs the QPX decorator used by the creators (an empty function removes it) and answers the one it
/// replaces. The program installs the calibration framework's decorator with its calibration factories at
/// start-up; tests may put a double in its place for a while. Until one is installed, a spectrum with a complete
/// QPX set fails with std::runtime_error "QPX correction not available".
QPXDecorator SetQPXDecorator(QPXDecorator decorator);

using kvra::calibration::ICalibrationTransformatorPtr;

/// Each creator asks the installed factory (CQADOFactoryException 1 when none is installed); `qpx` is null
/// when the spectrum has no complete QPX set.
ICalibrationTransformatorPtr CreateTOFTransformator(double delay, double dw, double ml2, double ml1, double ml3,
                                                    const QPXCorrectionSet* qpx);
ICalibrationTransformatorPtr CreateLinearTransformator(double first, double step, const QPXCorrectionSet* qpx);
ICalibrationTransformatorPtr CreateICRTransformator(int count, int calmet, int mode, bool tilt, double frLow,
                                                    double swH, double ml3, double ml2, double ml1);
/// The factory's HEVA form, or its HEVA-with-QPX form when `qpx` is given.
ICalibrationTransformatorPtr CreateHEVATransformator(double delay, double dw, double ml2, double ml1, double ml3,
                                                     double parent, double hevaTime,
                                                     const std::vector<double>& coefficients,
                                                     double calibrationParent, double lowerTime, double upperTime,
                                                     int count, const QPXCorrectionSet* qpx);
ICalibrationTransformatorPtr CreatePSDTransformator(double delay, double dw, double ml2, double ml1, double ml3,
                                                    double refFull, double urefl, double parent,
                                                    double calibrationParent, int count,
                                                    const std::vector<double>& spc, const std::vector<double>& ocp,
                                                    const QPXCorrectionSet* qpx);
/// Always raises std::runtime_error "PsdClassic not supported".
[[noreturn]] void CreatePsdClassicTransformator(const std::vector<double>& coefficients);

}  // namespace KVRA::QADO::KORIN
