#pragma once
// The transformator factory interface and the creation functions through which the rest of the system obtains
// the two calibration factories. The serialization factory interface is in ICalibrationTransformatorFactory.h,
// the temperature compensator and its creation function in ICalibrationTemperatureCompensator.h.

#include <cstdint>
#include <memory>
#include <vector>

#include "calibration/ICalibrationConstantsFunctional.h"
#include "calibration/ICalibrationConstantsPhysical.h"
#include "calibration/ICalibrationTemperatureCompensator.h"
#include "calibration/ICalibrationTransformator.h"
#include "calibration/ICalibrationTransformatorFactory.h"
#include "calibration/ICloneable.h"
#include "calibration/vlqlegacy/CCalibPolynomial.h"

namespace kvra::calibration {

class ICalibrationPolynomial;
using ICalibrationPolynomialPtr = std::shared_ptr<ICalibrationPolynomial>;

/// Builds calibration transformators, from constants objects or from plain numbers. Stateless: every operation
/// may run on any thread. Objects are destroyed through ICloneable.
class ICalibrationTransformatorFactory : public virtual ICloneable {
public:
    /// The transformator of the two constants objects, decorated by `polynomial` (PSD or QPX).
    virtual ICalibrationTransformatorPtr createTransformator(ICalibrationConstantsFunctionalPtr functional,
                                                             ICalibrationConstantsPhysicalPtr physical,
                                                             ICalibrationPolynomialPtr polynomial) const = 0;
    /// The family follows the constants' concrete types, the variant their coefficients.
    virtual ICalibrationTransformatorPtr createTransformator(ICalibrationConstantsFunctionalPtr functional,
                                                             ICalibrationConstantsPhysicalPtr physical) const = 0;
    /// Ion trap.
    virtual ICalibrationTransformatorPtr createTransformatorTrap(double beginRawMass,
                                                                 double measurementsPerRawMass) const = 0;
    /// mass = c0 + c1 * index.
    virtual ICalibrationTransformatorPtr createTransformatorLinear(double c0, double c1) const = 0;
    /// FTMS; `size` is not used.
    virtual ICalibrationTransformatorPtr createTransformatorIcr(std::int32_t size, std::int32_t calibrationMode,
                                                                std::int32_t ftmsRawMode, bool quadratic,
                                                                double frequencyLow, double frequencyWidth, double x,
                                                                double y, double z) const = 0;
    virtual ICalibrationTransformatorPtr createTransformatorTof(ICalibrationConstantsFunctionalPtr functional,
                                                                ICalibrationConstantsPhysicalPtr physical) const = 0;
    virtual ICalibrationTransformatorPtr createTransformatorTof(double timeDelay, double timeBase, double c0,
                                                                double c1, double c2) const = 0;
    virtual ICalibrationTransformatorPtr createTransformatorTof2(ICalibrationConstantsFunctionalPtr functional,
                                                                 ICalibrationConstantsPhysicalPtr physical) const = 0;
    /// PSD decorator over the time-of-flight transformator of the first five numbers.
    virtual ICalibrationTransformatorPtr createTransformatorPsd(double timeDelay, double timeBase, double c0,
                                                                double c1, double c2, double uRefFull,
                                                                double uSegment, double parentMass,
                                                                double calibrationMass, std::int32_t minArg,
                                                                std::int32_t maxArg,
                                                                const std::vector<double>& spcCoefficients,
                                                                const std::vector<double>& ocpCoefficients) const = 0;
    /// HEVA1; `time` is both the correction time and the HEVA time.
    virtual ICalibrationTransformatorPtr createTransformatorHeva(double timeDelay, double timeBase, double c0,
                                                                 double c1, double c2, double parentMass, double time,
                                                                 const std::vector<double>& hevaCoefficients,
                                                                 double calibrationParentMass,
                                                                 double lowerCalibrationTime,
                                                                 double upperCalibrationTime, std::int32_t lowerIndex,
                                                                 std::int32_t upperIndex) const = 0;
    /// HEVA2; `time` is both the correction time and the HEVA time.
    virtual ICalibrationTransformatorPtr createTransformatorHeva2(
        double timeDelay, double timeBase, double c0, double c1, double c2,
        const std::vector<vlqlegacy::CCalibPolynomial>& parentPolynomials,
        const vlqlegacy::CCalibPolynomial& globalPolynomial, const std::vector<double>& vc0Coefficients,
        std::int32_t interpolationMode, double measuredParentMass, double time, std::int32_t lowerIndex,
        std::int32_t upperIndex) const = 0;
    /// QPX decorator over the HEVA1 transformator of the first thirteen values.
    virtual ICalibrationTransformatorPtr createTransformatorPolynomial(
        double timeDelay, double timeBase, double c0, double c1, double c2, double parentMass, double time,
        const std::vector<double>& hevaCoefficients, double calibrationParentMass, double lowerCalibrationTime,
        double upperCalibrationTime, std::int32_t lowerIndex, std::int32_t upperIndex,
        const std::vector<double>& qpxCoefficients, double qpxC0, double qpxC2, double qpxMinimumMass,
        double qpxMaximumMass, bool enabled) const = 0;
};

/// A new transformator factory.
ICalibrationTransformatorFactoryPtr createCalibrationTransformatorFactory();
/// A new serialization factory.
ICalibrationTransformatorFactorySerializationPtr createCalibrationTransformatorFactorySerialization();

}  // namespace kvra::calibration
